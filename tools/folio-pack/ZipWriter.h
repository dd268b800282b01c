// A small ZIP writer for book archives: folders stored, files deflated at the best level and,
// under a password, encrypted with the traditional PKWARE cipher. Names are UTF-8 with flag bit 11.
// The writer appends to a stream that may already hold a program image; every offset it records
// is the absolute position in that stream, so the archive needs no stub-size correction.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio::pack {

// Raised when an entry cannot be written as asked (too large, name too long, source changed).
class EZipWriteError : public Exception {
    using Exception::Exception;
};

class TZipWriter {
public:
    // Writes to out from its current position on. out must stay alive until Finish returns.
    // An empty password writes the files unencrypted.
    TZipWriter(TStream& out, AnsiString password);
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // A folder entry; name uses "/" and ends with "/". dosDateTime is a local DOS date-time.
    void AddFolder(const String& name, std::uint32_t dosDateTime);
    // A file entry read from source (from its current position to its end), deflated and, with a
    // password, encrypted. The source is read twice (checksum first, because the encryption header
    // carries it); a source that changes in between raises EZipWriteError. Stream errors of source
    // or out travel to the caller.
    void AddFile(const String& name, TStream& source, std::uint32_t dosDateTime);
    // Writes the central directory and the end record. No entry may be added afterwards. The end
    // record announces an archive comment of commentLength bytes, which the caller writes right
    // after it (a signature can only be made once everything before it is written).
    void Finish(std::uint16_t commentLength = 0);

    std::size_t EntryCount() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;  // UTF-8
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t dosDateTime = 0;
        std::uint32_t crc = 0;
        std::uint64_t packedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t externalAttr = 0;
        std::uint64_t headerOffset = 0;
    };

    void WriteLocalHeader(const Entry& entry);
    void WriteCentralRecord(const Entry& entry);
    // Deflates source into out (encrypting when there is a password); returns the packed size,
    // the encryption header included. Sets crcSeen and sizeSeen from the bytes actually read.
    std::uint64_t WriteData(TStream& source, const Entry& entry, std::uint32_t& crcSeen, std::uint64_t& sizeSeen);
    std::uint64_t Position();
    static std::string CheckedName(const String& name);

    TStream& out_;
    AnsiString password_;
    std::vector<Entry> entries_;
    bool finished_ = false;
};

}  // namespace folio::pack
