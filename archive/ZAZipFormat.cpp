#include "archive/ZAZipFormat.h"

namespace folio {

TZAZipCentralDirEnd TZAZipCentralDirEnd::Decode(const std::uint8_t* p) {
    TZAZipCentralDirEnd r;
    r.signature = GetLE32(p);
    r.diskNumber = GetLE16(p + 4);
    r.startDiskNumber = GetLE16(p + 6);
    r.entriesOnDisk = GetLE16(p + 8);
    r.entriesCentralDir = GetLE16(p + 10);
    r.centralDirSize = GetLE32(p + 12);
    r.offsetStartDir = GetLE32(p + 16);
    r.commentLength = GetLE16(p + 20);
    return r;
}

TZAZip64CentralDirEndLocator TZAZip64CentralDirEndLocator::Decode(const std::uint8_t* p) {
    TZAZip64CentralDirEndLocator r;
    r.signature = GetLE32(p);
    r.startDiskNumber = GetLE32(p + 4);
    r.offsetStartDirEnd = GetLE64(p + 8);
    r.totalNumberOfDisks = GetLE32(p + 16);
    return r;
}

TZAZip64CentralDirEnd TZAZip64CentralDirEnd::Decode(const std::uint8_t* p) {
    TZAZip64CentralDirEnd r;
    r.signature = GetLE32(p);
    r.centralDirEndSize = GetLE64(p + 4);
    r.versionMadeBy = GetLE16(p + 12);
    r.versionNeededToExtract = GetLE16(p + 14);
    r.diskNumber = GetLE32(p + 16);
    r.startDiskNumber = GetLE32(p + 20);
    r.entriesOnDisk = GetLE64(p + 24);
    r.entriesCentralDir = GetLE64(p + 32);
    r.centralDirSize = GetLE64(p + 40);
    r.offsetStartDir = GetLE64(p + 48);
    return r;
}

// Values stay as stored: a compSize of 0xFFFFFFFF comes back as that marker, with no look into the
// zip64 field.
TZAZipCentralDir TZAZipCentralDir::Decode(const std::uint8_t* p) {
    TZAZipCentralDir r;
    r.signature = GetLE32(p);
    r.versionMadeBy = GetLE16(p + 4);
    r.extractVersion = GetLE16(p + 6);
    r.genPurposeFlag = GetLE16(p + 8);
    r.compMethod = GetLE16(p + 10);
    r.lastModTime = GetLE16(p + 12);
    r.lastModDate = GetLE16(p + 14);
    r.crc32 = GetLE32(p + 16);
    r.compSize = GetLE32(p + 20);
    r.unCompSize = GetLE32(p + 24);
    r.nameLength = GetLE16(p + 28);
    r.extraLength = GetLE16(p + 30);
    r.commentLength = GetLE16(p + 32);
    r.diskNumberStart = GetLE16(p + 34);
    r.internalAttr = GetLE16(p + 36);
    r.externalAttr = GetLE32(p + 38);
    r.relOffsetLH = GetLE32(p + 42);
    return r;
}

// Without a versionMadeBy field, everything from extractVersion on sits two bytes earlier than in
// the central header: nameLength is at 26 here, at 28 there.
TZAZipLocalHeader TZAZipLocalHeader::Decode(const std::uint8_t* p) {
    TZAZipLocalHeader r;
    r.signature = GetLE32(p);
    r.extractVersion = GetLE16(p + 4);
    r.genPurposeFlag = GetLE16(p + 6);
    r.compMethod = GetLE16(p + 8);
    r.lastModTime = GetLE16(p + 10);
    r.lastModDate = GetLE16(p + 12);
    r.crc32 = GetLE32(p + 14);
    r.compSize = GetLE32(p + 18);
    r.unCompSize = GetLE32(p + 22);
    r.nameLength = GetLE16(p + 26);
    r.extraLength = GetLE16(p + 28);
    return r;
}

// p must point at the signature; in a descriptor stored without one, each field would be read four
// bytes too far on.
TZAZipDataDescriptor TZAZipDataDescriptor::Decode(const std::uint8_t* p) {
    TZAZipDataDescriptor r;
    r.signature = GetLE32(p);
    r.crc32 = GetLE32(p + 4);
    r.compSize = GetLE32(p + 8);
    r.unCompSize = GetLE32(p + 12);
    return r;
}

std::optional<std::int64_t> ExtendedTimestampModTime(const TZAExtraData& data) {
    constexpr std::uint8_t kHasModTime = 0x01;
    if (data.size() < 5 || (data[0] & kHasModTime) == 0) return std::nullopt;
    // The signed cast keeps times before 1970: bytes FF FF FF FF give -1, not 4294967295.
    return static_cast<std::int32_t>(GetLE32(data.data() + 1));
}

std::optional<std::int64_t> NtfsModTime(const TZAExtraData& data) {
    constexpr std::uint16_t kTimesTag = 0x0001;
    constexpr std::int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    std::size_t at = 4;  // reserved
    while (at + 4 <= data.size()) {
        const std::uint16_t tag = GetLE16(data.data() + at);
        const std::uint16_t size = GetLE16(data.data() + at + 2);
        at += 4;
        if (size > data.size() - at) return std::nullopt;
        if (tag == kTimesTag && size >= 24) {
            const std::uint64_t ticks = GetLE64(data.data() + at);
            if (ticks == 0) return std::nullopt;  // no time recorded
            return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
        }
        at += size;
    }
    return std::nullopt;
}

}  // namespace folio
