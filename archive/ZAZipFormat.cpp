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

TZAZipDataDescriptor TZAZipDataDescriptor::Decode(const std::uint8_t* p) {
    TZAZipDataDescriptor r;
    r.signature = GetLE32(p);
    r.crc32 = GetLE32(p + 4);
    r.compSize = GetLE32(p + 8);
    r.unCompSize = GetLE32(p + 12);
    return r;
}

}  // namespace folio
