// Byte streams: the abstract TStream, an in-memory stream and a file stream opened with the
// platform's 16-bit file-mode words. Streams are used from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"

namespace folio {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (fewer at the end of the stream or
    // on a short device read). Raises EReadError only for an OS failure.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes up to count bytes; returns how many were written (fewer when the device is full).
    // Raises EWriteError for any other OS failure (a stream opened for reading only, say).
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position; returns the new position. Raises EStreamError when the OS refuses or
    // the position would be negative. A position beyond the end is allowed.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    virtual std::int64_t Size();
    // Grows or cuts the stream. Raises EStreamError when the stream cannot change size.
    virtual void SetSize(std::int64_t newSize);
    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Reads exactly count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* buffer, std::int64_t count);
    // Writes exactly count bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies count bytes from source's position (count 0: the whole source from its start).
    // Returns the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A stream held in memory; grows on write, and a gap left by seeking beyond the end is filled
// with zeros. Memory() may be null while the stream is empty. Running out of memory makes Write
// return 0 (WriteBuffer then raises EWriteError) and SetSize raise EStreamError.
class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;

    void Clear();
    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    void LoadFromFile(const String& fileName);  // raises EFOpenError / EReadError
    void SaveToFile(const String& fileName);    // raises EFCreateError / EWriteError
    void SaveToStream(TStream& destination);

private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

// File-mode words. The low nibble is the access, the next one the sharing; fmCreate creates or
// truncates. Sharing is advisory only on this platform, except that a file being run cannot be
// opened for writing (the OS refuses with ETXTBSY), which callers rely on.
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
inline constexpr std::uint16_t fmCreate = 0xFF00;

// A file opened through the OS. The path may use "\" or "/" (see ToHostPath). The handle is
// closed on exec and when the stream is destroyed. Read and Write loop over short transfers and
// interrupted calls, so any count may be given.
// An open descriptor handed to a TFileStream, which then owns it.
struct TAdoptedHandle {
    int fd;
};

class TFileStream : public TStream {
public:
    // fmCreate (all of 0xFF00 set) creates or truncates, read and write; otherwise the low nibble
    // is the access (0 read, 1 write, 2 both) and the file must exist. A folder is refused
    // (EISDIR), and so is writing to the running program (ETXTBSY).
    // Raises EFOpenError (open) or EFCreateError (fmCreate) naming the file and the OS reason:
    // "Cannot open file \"<name as given>\". <reason>".
    TFileStream(const String& fileName, std::uint16_t mode);
    // Takes over a descriptor opened elsewhere (closed with the stream); fileName names it.
    TFileStream(const String& fileName, TAdoptedHandle handle) : fileName_(fileName), fd_(handle.fd) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t newSize) override;

    // Forces written data to the device (fsync). Raises EWriteError on failure; a device that
    // cannot be flushed (a terminal, /dev/null) is not a failure.
    void Flush();
    const String& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    String fileName_;
    int fd_ = -1;
};

}  // namespace folio
