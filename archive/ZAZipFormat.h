// The ZIP directory records as the archiver keeps them in memory, with decoders from their
// little-endian on-disk form. Every decoder reads exactly the record's fixed size from a buffer the
// caller has checked to hold it; nothing here touches a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/ZAZipConsts.h"

namespace folio {

inline std::uint16_t GetLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}

// End of central directory record (22 bytes on disk, then the archive comment).
struct TZAZipCentralDirEnd {
    static constexpr int kSize = 22;
    std::uint32_t signature = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t startDiskNumber = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t entriesCentralDir = 0;
    std::uint32_t centralDirSize = 0;
    std::uint32_t offsetStartDir = 0;
    std::uint16_t commentLength = 0;

    static TZAZipCentralDirEnd Decode(const std::uint8_t* p);
};

// Zip64 end of central directory locator (20 bytes, directly before the end record).
struct TZAZip64CentralDirEndLocator {
    static constexpr int kSize = 20;
    std::uint32_t signature = 0;
    std::uint32_t startDiskNumber = 0;
    std::uint64_t offsetStartDirEnd = 0;
    std::uint32_t totalNumberOfDisks = 0;

    static TZAZip64CentralDirEndLocator Decode(const std::uint8_t* p);
};

// Zip64 end of central directory record (the fixed 56 bytes; the extensible sector is not read).
struct TZAZip64CentralDirEnd {
    static constexpr int kSize = 56;
    std::uint32_t signature = 0;
    std::uint64_t centralDirEndSize = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeededToExtract = 0;
    std::uint32_t diskNumber = 0;
    std::uint32_t startDiskNumber = 0;
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t entriesCentralDir = 0;
    std::uint64_t centralDirSize = 0;
    std::uint64_t offsetStartDir = 0;

    static TZAZip64CentralDirEnd Decode(const std::uint8_t* p);
};

// Central directory file header (46 bytes, then name, extra field and comment).
struct TZAZipCentralDir {
    static constexpr int kSize = 46;
    std::uint32_t signature = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t extractVersion = 0;
    std::uint16_t genPurposeFlag = 0;
    std::uint16_t compMethod = 0;
    std::uint16_t lastModTime = 0;
    std::uint16_t lastModDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttr = 0;
    std::uint32_t externalAttr = 0;
    std::uint32_t relOffsetLH = 0;

    static TZAZipCentralDir Decode(const std::uint8_t* p);
};

// Local file header (30 bytes, then name and extra field).
struct TZAZipLocalHeader {
    static constexpr int kSize = 30;
    std::uint32_t signature = 0;
    std::uint16_t extractVersion = 0;
    std::uint16_t genPurposeFlag = 0;
    std::uint16_t compMethod = 0;
    std::uint16_t lastModTime = 0;
    std::uint16_t lastModDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    static TZAZipLocalHeader Decode(const std::uint8_t* p);
};

// Data descriptor with its signature (16 bytes).
struct TZAZipDataDescriptor {
    static constexpr int kSize = 16;
    std::uint32_t signature = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;

    static TZAZipDataDescriptor Decode(const std::uint8_t* p);
};

// One extra-field block; the entry owns its data.
struct TZAExtraFieldDataBlock {
    std::uint16_t headerID = 0;
    std::uint16_t dataSize = 0;
    std::vector<std::uint8_t> pData;  // dataSize bytes (empty when the block had none)
};

// The 64-bit values of an entry's zip64 extended information field.
struct TZAZip64ExtendedInfo {
    std::uint64_t uncompSize = 0;
    std::uint64_t compSize = 0;
    std::uint64_t relOffsetLH = 0;
    std::uint32_t diskNumberStart = 0;
};

// Modification times in extra-field blocks, as seconds since 1970 (UTC).
// The time of an extended-timestamp ("UT") block when its flags say it holds one.
std::optional<std::int64_t> ExtendedTimestampModTime(const std::vector<std::uint8_t>& data);
// The last-write time of an NTFS block's times attribute (tag 1), rounded down to the second.
std::optional<std::int64_t> NtfsModTime(const std::vector<std::uint8_t>& data);

}  // namespace folio
