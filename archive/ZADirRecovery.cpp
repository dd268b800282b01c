// The rebuild of a catalogue from the local headers, for an archive whose central directory is
// missing or damaged: a forward scan for local header signatures, each entry taken as far as the
// stream holds it, sizes from zip64 fields and data descriptors.
#include <algorithm>
#include <cstring>

#include "archive/ZADirManager.h"
#include "archive/ZADirReading.h"
#include "archive/ZAExcept.h"
#include "archive/ZipArchiver.h"
#include "platform/CodePage.h"

namespace folio {

namespace {

constexpr std::int64_t kScanChunk = 65535;
// A local header with a longer extra field is taken for a chance hit of its signature.
constexpr std::uint16_t kMaxRecoveredExtra = 260;
// Signature, CRC-32 and two 64-bit sizes.
constexpr std::int64_t kZip64DescriptorSize = 24;
// The highest version needed to extract that the format has defined (6.3).
constexpr std::uint16_t kHighestZipVersion = 63;

// A version needed to extract that a writer would record: a defined version, with the host in
// the high byte as some writers put it (at most the highest host the format names).
bool KnownVersion(std::uint16_t version) { return (version & 0xFF) <= kHighestZipVersion && (version >> 8) <= 19; }

// A compression method the format defines (0 to 20, and the numbered ones from 93 on).
bool KnownMethod(std::uint16_t method) { return method <= 20 || (method >= 93 && method <= 99); }

// A name a writer would store: no control characters, and UTF-8 where the flag says so.
bool DecodableName(const AnsiString& name, std::uint16_t flags) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return (flags & kZipFlagUtf8Name) == 0 || IsValidUtf8(name);
}

// The archive extra data record, which may stand between the last entry and the directory.
constexpr std::uint32_t kZipArchiveExtraDataSignature = 0x08064B50;

// What may follow an entry's data: another local header, a data descriptor, the archive extra
// data record, the central directory, an end record (zip64 or not).
bool IsRecordSignature(std::uint32_t signature) {
    return signature == kZipLocalHeaderSignature || signature == kZipDataDescriptorSignature ||
           signature == kZipArchiveExtraDataSignature || signature == kZipCentralDirSignature ||
           signature == kZipCentralDirEndSignature || signature == kZip64CentralDirEndSignature;
}

// The offset of a rebuilt entry's local header: in the 32-bit field when it fits, else in the
// zip64 field with the 32-bit one all ones.
void SetRecoveredOffset(TDirItem& item, std::int64_t h) {
    if (static_cast<std::uint64_t>(h) < kNoZip32Value) {
        item.CentralDir.relOffsetLH = static_cast<std::uint32_t>(h);
    } else {
        item.CentralDir.relOffsetLH = kNoZip32Value;
        item.Zip64ExtInfo.relOffsetLH = static_cast<std::uint64_t>(h);
    }
}

}  // namespace

void TZADirManager::RecoverDirectory(bool endRecordSeen) {
    CDir.Clear();
    if (Spanning()) throw EZAException(neSpannedRebuild, nullptr);
    FRecovered = true;
    ScanLocalHeaders(endRecordSeen);
    CentralDirOffset = FStreamSize;
}

// A local header found by the rebuild, with the parts of it that lie inside the stream.
struct TZADirManager::LocalEntry {
    std::int64_t Position = 0;
    TZAZipLocalHeader Header;
    AnsiString Name;                  // empty when the stream holds fewer bytes than its length
    std::vector<std::uint8_t> Extra;  // empty when cut off by the end of the stream
    std::uint64_t CompSize = 0;       // the zip64 value where the 32-bit field is all ones
    // Values of the data descriptor (bit 3), when one was found.
    bool Described = false;
    bool DescribedZip64 = false;
    std::uint32_t DescribedCrc = 0;
    std::uint64_t DescribedCompSize = 0;
    std::uint64_t DescribedUncompSize = 0;
};

void TZADirManager::ScanLocalHeaders(bool endRecordSeen) {
    std::int64_t h = FindLocalHeader(0);
    if (h < 0) throw EZAException(neNoLocalHeaders, nullptr);
    // An entry whose data is not followed by a record is taken only as the last one (the
    // directory after it overwritten): one that more entries follow was a chance hit.
    int unconfirmed = -1;
    while (h >= 0) {
        const int before = CDir.Count();
        bool confirmed = true;
        h = FindLocalHeader(RecoverEntry(h, endRecordSeen, confirmed));
        if (CDir.Count() == before) continue;
        if (unconfirmed >= 0) {
            CDir.DeleteItem(unconfirmed);
            for (auto& defect : FDefects)
                if (defect.first > unconfirmed) --defect.first;
        }
        unconfirmed = confirmed ? -1 : CDir.Count() - 1;
    }
    // Signatures alone, with nothing that makes an entry, are not an archive.
    if (CDir.Count() == 0) throw EZAException(neNoLocalHeaders, nullptr);
}

std::int64_t TZADirManager::RecoverEntry(std::int64_t h, bool endRecordSeen, bool& confirmed) {
    LocalEntry entry;
    if (!ReadLocalEntry(h, entry)) return h + 4;
    const std::uint64_t dataStart =
        static_cast<std::uint64_t>(h) + TZAZipLocalHeader::kSize + entry.Header.nameLength + entry.Header.extraLength;
    // Data the header's own sizes place inside the stream is followed by what follows an entry's
    // data. Bytes that merely look like a header (in a program before the archive) rarely are;
    // one whose data holds no local header may still be the last entry of a damaged directory,
    // which the scan decides once it knows whether more entries follow.
    const bool sized = (entry.Header.genPurposeFlag & kZipFlagDataDescriptor) == 0;
    const std::uint64_t declaredEnd = SaturatingAdd(dataStart, entry.CompSize);
    if (sized && declaredEnd <= static_cast<std::uint64_t>(FStreamSize) && !FollowedByRecord(declaredEnd)) {
        const std::int64_t inside = FindLocalHeader(static_cast<std::int64_t>(dataStart));
        if (inside >= 0 && static_cast<std::uint64_t>(inside) < declaredEnd) return h + 4;
        confirmed = false;
    }
    if (!AppendRecoveredEntry(entry, endRecordSeen)) return h + 4;
    const TDirItem& item = *CDir.GetItemPtr(CDir.Count() - 1);
    // A header inside the data of this entry belongs to that data (a stored archive inside this
    // one), not to this archive; data that runs past the end proves nothing, so the scan then
    // goes on at the next byte.
    const std::uint64_t dataEnd = SaturatingAdd(dataStart, item.CompressedSize());
    if (dataEnd <= static_cast<std::uint64_t>(FStreamSize)) return static_cast<std::int64_t>(dataEnd);
    return h + 4;
}

bool TZADirManager::FollowedByRecord(std::uint64_t at) {
    const auto left = static_cast<std::uint64_t>(FStreamSize) - at;
    // The stream may end with the entry, or inside the signature after it (a cut download).
    std::uint8_t bytes[4] = {};
    const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(left, sizeof bytes));
    if (n > 0 && PeekAt(FHeaderSearch, static_cast<std::int64_t>(at), bytes, n) != n) return false;
    if (n < 4) return std::memcmp(bytes, "PK", static_cast<std::size_t>(std::min<std::int64_t>(n, 2))) == 0;
    return IsRecordSignature(GetLE32(bytes));
}

bool TZADirManager::ReadLocalEntry(std::int64_t h, LocalEntry& entry) {
    const std::int64_t size = FStreamSize;
    std::uint8_t buf[TZAZipLocalHeader::kSize];
    if (PeekAt(FHeaderSearch, h, buf, sizeof buf) != TZAZipLocalHeader::kSize) ThrowReadError();
    entry.Position = h;
    entry.Header = TZAZipLocalHeader::Decode(buf);
    const TZAZipLocalHeader& lh = entry.Header;
    if (lh.extraLength > kMaxRecoveredExtra) return false;
    if (!KnownVersion(lh.extractVersion) || !KnownMethod(lh.compMethod)) return false;

    // An extra field cut off by the end of the stream is left out, as a cut-off name is.
    const std::int64_t namePos = h + TZAZipLocalHeader::kSize;
    const std::int64_t extraPos = namePos + lh.nameLength;
    if (lh.extraLength > 0 && size - extraPos >= lh.extraLength) {
        entry.Extra.resize(lh.extraLength);
        if (PeekAt(FHeaderSearch, extraPos, entry.Extra.data(), lh.extraLength) != lh.extraLength) ThrowReadError();
    }
    entry.CompSize = lh.compSize;
    if (lh.compSize == kNoZip32Value || lh.unCompSize == kNoZip32Value) {
        TZAZipCentralDir fields;
        fields.compSize = lh.compSize;
        fields.unCompSize = lh.unCompSize;
        TZAZip64ExtendedInfo values;
        if (FindZip64Values(fields, entry.Extra, values) && lh.compSize == kNoZip32Value)
            entry.CompSize = values.compSize;
    }
    // Every entry names itself with a name a writer would store. One whose data runs past the
    // end of the stream is an entry cut off (a download cut short): it stays, so that its loss
    // is seen by name.
    if (lh.nameLength == 0 || size - namePos < lh.nameLength) return false;
    entry.Name.assign(lh.nameLength, '\0');
    if (PeekAt(FHeaderSearch, namePos, entry.Name.data(), lh.nameLength) != lh.nameLength) ThrowReadError();
    return DecodableName(entry.Name, lh.genPurposeFlag);
}

bool TZADirManager::AppendRecoveredEntry(const LocalEntry& entry, bool endRecordSeen) {
    const TZAZipLocalHeader& lh = entry.Header;
    const int i = CDir.Count();
    CDir.SetCount(i + 1);
    TDirItem* item = CDir.GetItemPtr(i);
    TZAZipCentralDir& cd = item->CentralDir;
    cd.signature = lh.signature;
    cd.versionMadeBy = lh.extractVersion;
    cd.extractVersion = lh.extractVersion;
    cd.genPurposeFlag = lh.genPurposeFlag;
    cd.compMethod = lh.compMethod;
    cd.lastModTime = lh.lastModTime;
    cd.lastModDate = lh.lastModDate;
    cd.crc32 = lh.crc32;
    cd.compSize = lh.compSize;
    cd.unCompSize = lh.unCompSize;
    cd.nameLength = lh.nameLength;
    cd.extraLength = lh.extraLength;
    item->CompressionMethod = lh.compMethod;
    if ((lh.genPurposeFlag & kZipFlagEncrypted) != 0 && lh.extractVersion < kStrongEncryptionVersion) {
        item->ZAEncryptionAlgorithm = caPkzipClassic;
    }

    String name;
    if (!entry.Name.empty()) {
        AnsiString head = entry.Name.substr(0, entry.Name.find('\0'));
        if ((lh.genPurposeFlag & kZipFlagUtf8Name) != 0) {
            // The flag says UTF-8 (DecodableName has checked that it is), so the name does not
            // depend on the system's ANSI code page: read as 1252 it would come out garbled.
            name = Utf8ToString(head);
        } else {
            if (OemFileNames() && endRecordSeen) OemToAnsiInPlace(head);
            name = AnsiToString(head);
        }
    }
    try {
        CDir.SetItemName(i, name);
        if (!entry.Extra.empty()) ParseExtraField(i, entry.Extra);
    } catch (const EZAException&) {
        // A name the index cannot take (a Unicode name field that repeats an earlier one) does
        // not make the catalogue invalid: the header is left out.
        CDir.SetCount(i);
        return false;
    }

    item = CDir.GetItemPtr(i);
    SetRecoveredOffset(*item, entry.Position);
    if ((lh.genPurposeFlag & kZipFlagDataDescriptor) != 0) {
        LocalEntry described;
        if (!FindDataDescriptor(entry.Position, item->bHugeFile, described)) {
            // The sizes and the CRC-32 are lost with the descriptor: the entry was cut off.
            MarkDefect(i, TZAErrorDetail::TruncatedData);
        } else {
            item = CDir.GetItemPtr(i);
            item->CentralDir.crc32 = described.DescribedCrc;
            if (described.DescribedZip64) {
                item->CentralDir.compSize = kNoZip32Value;
                item->CentralDir.unCompSize = kNoZip32Value;
                item->Zip64ExtInfo.compSize = described.DescribedCompSize;
                item->Zip64ExtInfo.uncompSize = described.DescribedUncompSize;
            } else {
                item->CentralDir.compSize = static_cast<std::uint32_t>(described.DescribedCompSize);
                item->CentralDir.unCompSize = static_cast<std::uint32_t>(described.DescribedUncompSize);
            }
        }
    }
    // Only the name tells a folder: an empty file is a file.
    const String& stored = item->Name;
    const bool folder = !stored.empty() && (stored.back() == u'/' || stored.back() == u'\\');
    item->CentralDir.externalAttr = folder ? kDosDirectoryAttribute : kDosArchiveAttribute;
    return true;
}

std::int64_t TZADirManager::FindLocalHeader(std::int64_t start) {
    const std::int64_t hit = SearchForward(FHeaderSearch, start, kZipLocalHeaderSignature, kScanChunk);
    if (hit < 0 || FStreamSize - hit < TZAZipLocalHeader::kSize) return -1;
    return hit;
}

bool TZADirManager::FindDataDescriptor(std::int64_t start, bool zip64, LocalEntry& entry) {
    // The first hit at or after an earlier start is also the first one after a later start that
    // does not pass it, so a walk over many entries searches the stream once.
    std::int64_t hit;
    if (FDescriptorFrom >= 0 && start >= FDescriptorFrom && (FDescriptorHit < 0 || FDescriptorHit >= start)) {
        hit = FDescriptorHit;
    } else {
        hit = SearchForward(FDescriptorSearch, start, kZipDataDescriptorSignature, kScanChunk);
        FDescriptorFrom = start;
        FDescriptorHit = hit;
    }
    const std::int64_t length = zip64 ? kZip64DescriptorSize : TZAZipDataDescriptor::kSize;
    if (hit < 0 || FStreamSize - hit < length) return false;
    std::uint8_t buf[kZip64DescriptorSize];
    if (PeekAt(FDescriptorSearch, hit, buf, length) != length) return false;
    entry.Described = true;
    entry.DescribedZip64 = zip64;
    entry.DescribedCrc = GetLE32(buf + 4);
    entry.DescribedCompSize = zip64 ? GetLE64(buf + 8) : GetLE32(buf + 8);
    entry.DescribedUncompSize = zip64 ? GetLE64(buf + 16) : GetLE32(buf + 12);
    return true;
}

std::int64_t TZADirManager::SearchForward(ChunkCache& cache, std::int64_t start, std::uint32_t signature,
                                          std::int64_t chunkSize) {
    const std::int64_t size = FStreamSize;
    const std::uint8_t s0 = signature & 0xFF, s1 = (signature >> 8) & 0xFF, s2 = (signature >> 16) & 0xFF,
                       s3 = (signature >> 24) & 0xFF;
    std::int64_t a = std::max<std::int64_t>(start, 0);
    while (a + 4 <= size) {
        const std::int64_t cacheEnd = cache.Pos + static_cast<std::int64_t>(cache.Bytes.size());
        if (cache.Pos < 0 || a < cache.Pos || a + 4 > cacheEnd) {
            const std::int64_t want = std::min(chunkSize, size - a);
            cache.Bytes.resize(static_cast<std::size_t>(want));
            const std::int64_t got = ReadAt(a, cache.Bytes.data(), want);
            cache.Bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            cache.Pos = a;
            if (got < 4) return -1;
        }
        const std::uint8_t* b = cache.Bytes.data();
        const std::int64_t n = static_cast<std::int64_t>(cache.Bytes.size());
        for (std::int64_t k = a - cache.Pos; k + 4 <= n; ++k) {
            if (b[k] == s0 && b[k + 1] == s1 && b[k + 2] == s2 && b[k + 3] == s3) return cache.Pos + k;
        }
        // Positions whose four bytes reach past this chunk are examined with the next one.
        a = cache.Pos + n - 3;
    }
    return -1;
}

std::int64_t TZADirManager::PeekAt(const ChunkCache& cache, std::int64_t pos, void* buffer, std::int64_t count) {
    const std::int64_t cacheEnd = cache.Pos + static_cast<std::int64_t>(cache.Bytes.size());
    if (cache.Pos >= 0 && pos >= cache.Pos && pos + count <= cacheEnd) {
        std::memcpy(buffer, cache.Bytes.data() + (pos - cache.Pos), static_cast<std::size_t>(count));
        return count;
    }
    return ReadAt(pos, buffer, count);
}

}  // namespace folio
