// Helpers of the archive tests beside the shared ones (tests/support): little-endian byte
// writers and a small builder of hand-made ZIP files whose every field a test can set.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ZADirManager.h"
#include "platform/Strings.h"
#include "tests/support/TestSupport.h"

namespace folio::archive_test {

inline void Put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline void Put64(std::string& s, std::uint64_t v) {
    Put32(s, static_cast<std::uint32_t>(v));
    Put32(s, static_cast<std::uint32_t>(v >> 32));
}
inline void Set16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Set32(std::string& s, std::size_t at, std::uint32_t v) {
    Set16(s, at, v & 0xFFFF);
    Set16(s, at + 2, v >> 16);
}
inline std::uint32_t Get32(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
inline std::uint16_t Get16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

inline std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One entry of a hand-made archive; stored (method 0) unless said otherwise.
struct Entry {
    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t version = 20;
    std::uint32_t externalAttr = 0x20;
    std::string centralExtra;
    std::string localExtra;
    std::string comment;
    // Overrides of the central record's 32-bit sizes and offset (when not ~0ull).
    std::uint64_t centralCompSize = ~0ull;
    std::uint64_t centralUncompSize = ~0ull;
    std::uint64_t centralOffset = ~0ull;
    std::uint16_t diskNumberStart = 0;
};

inline Entry MakeEntry(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// Layout of what Build produced, for assertions.
struct Built {
    std::string bytes;
    std::vector<std::uint32_t> localOffsets;  // absolute position of each local header
    std::uint32_t centralStart = 0;           // absolute position of the directory
    std::uint32_t endRecord = 0;              // absolute position of the end record
};

// Writes prefix, the entries' local headers and data, the central directory and the end record.
// Offsets are recorded relative to the archive start (after prefix) unless absolute is set.
inline Built BuildZip(const std::vector<Entry>& entries, const std::string& prefix = std::string(),
                      bool absolute = false, const std::string& archiveComment = std::string()) {
    Built out;
    out.bytes = prefix;
    const std::uint32_t base = absolute ? 0 : static_cast<std::uint32_t>(prefix.size());
    for (const Entry& e : entries) {
        out.localOffsets.push_back(static_cast<std::uint32_t>(out.bytes.size()));
        std::string& s = out.bytes;
        Put32(s, 0x04034B50);
        Put16(s, e.version);
        Put16(s, e.flags);
        Put16(s, e.method);
        Put16(s, 0x6000);  // time
        Put16(s, 0x5A21);  // date
        Put32(s, Crc(e.data));
        Put32(s, static_cast<std::uint32_t>(e.data.size()));
        Put32(s, static_cast<std::uint32_t>(e.data.size()));
        Put16(s, static_cast<std::uint32_t>(e.name.size()));
        Put16(s, static_cast<std::uint32_t>(e.localExtra.size()));
        s += e.name;
        s += e.localExtra;
        s += e.data;
    }
    out.centralStart = static_cast<std::uint32_t>(out.bytes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string& s = out.bytes;
        Put32(s, 0x02014B50);
        Put16(s, 0x031E);
        Put16(s, e.version);
        Put16(s, e.flags);
        Put16(s, e.method);
        Put16(s, 0x6000);
        Put16(s, 0x5A21);
        Put32(s, Crc(e.data));
        Put32(s, e.centralCompSize != ~0ull ? static_cast<std::uint32_t>(e.centralCompSize)
                                            : static_cast<std::uint32_t>(e.data.size()));
        Put32(s, e.centralUncompSize != ~0ull ? static_cast<std::uint32_t>(e.centralUncompSize)
                                              : static_cast<std::uint32_t>(e.data.size()));
        Put16(s, static_cast<std::uint32_t>(e.name.size()));
        Put16(s, static_cast<std::uint32_t>(e.centralExtra.size()));
        Put16(s, static_cast<std::uint32_t>(e.comment.size()));
        Put16(s, e.diskNumberStart);
        Put16(s, 0);
        Put32(s, e.externalAttr);
        Put32(s, e.centralOffset != ~0ull ? static_cast<std::uint32_t>(e.centralOffset) : out.localOffsets[i] - base);
        s += e.name;
        s += e.centralExtra;
        s += e.comment;
    }
    const std::uint32_t dirSize = static_cast<std::uint32_t>(out.bytes.size()) - out.centralStart;
    out.endRecord = static_cast<std::uint32_t>(out.bytes.size());
    std::string& s = out.bytes;
    Put32(s, 0x06054B50);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, static_cast<std::uint32_t>(entries.size()));
    Put16(s, static_cast<std::uint32_t>(entries.size()));
    Put32(s, dirSize);
    Put32(s, out.centralStart - base);
    Put16(s, static_cast<std::uint32_t>(archiveComment.size()));
    s += archiveComment;
    return out;
}

// An extra-field block: header ID, data size, data.
inline std::string ExtraBlock(std::uint16_t id, const std::string& data) {
    std::string s;
    Put16(s, id);
    Put16(s, static_cast<std::uint32_t>(data.size()));
    return s + data;
}

}  // namespace folio::archive_test
