#include "archive/ZADirManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "archive/ZADirReading.h"
#include "archive/ZAExcept.h"
#include "archive/ZipArchiver.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/ProgramImage.h"

namespace folio {

namespace {

constexpr std::int64_t kEndRecordWindow = 65600;
constexpr std::int64_t kStubSearchChunk = 10000;
constexpr std::int64_t kDirectoryChunk = 65536;

// A directory that claims more than the stream can hold is damaged.
[[noreturn]] void ThrowDamaged() { throw EZAException(neDirectoryDamaged, nullptr); }

// The strict UTF-8 test for names: at least one byte >= 0x80 and nothing but well-formed sequences.
bool IsUtf8Name(const AnsiString& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    bool high = false;
    auto cont = [&](std::size_t i, std::uint8_t lo, std::uint8_t hi) { return i < n && p[i] >= lo && p[i] <= hi; };
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(i + 1, 0x80, 0xBF)) return false;
            i += 2;
        } else if (b == 0xE0) {
            if (!cont(i + 1, 0xA0, 0xBF) || !cont(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if (b >= 0xE1 && b <= 0xEF) {
            if (!cont(i + 1, 0x80, 0xBF) || !cont(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if (b == 0xF0) {
            if (!cont(i + 1, 0x90, 0xBF) || !cont(i + 2, 0x80, 0xBF) || !cont(i + 3, 0x80, 0xBF)) {
                return false;
            }
            i += 4;
        } else if (b >= 0xF1 && b <= 0xF3) {
            if (!cont(i + 1, 0x80, 0xBF) || !cont(i + 2, 0x80, 0xBF) || !cont(i + 3, 0x80, 0xBF)) {
                return false;
            }
            i += 4;
        } else if (b == 0xF4) {
            if (!cont(i + 1, 0x80, 0x8F) || !cont(i + 2, 0x80, 0xBF) || !cont(i + 3, 0x80, 0xBF)) {
                return false;
            }
            i += 4;
        } else {
            return false;
        }
    }
    return high;
}

}  // namespace

void ReadZip64Values(const TZAZipCentralDir& cd, const std::uint8_t* data, std::size_t n, TZAZip64ExtendedInfo& z) {
    std::size_t off = 0;
    if (cd.unCompSize == kNoZip32Value && off + 8 <= n) {
        z.uncompSize = GetLE64(data + off);
        off += 8;
    }
    if (cd.compSize == kNoZip32Value && off + 8 <= n) {
        z.compSize = GetLE64(data + off);
        off += 8;
    }
    if (cd.relOffsetLH == kNoZip32Value && off + 8 <= n) {
        z.relOffsetLH = GetLE64(data + off);
        off += 8;
    }
    if (cd.diskNumberStart == kNoZip16Value && off + 2 <= n) {
        z.diskNumberStart = GetLE16(data + off);
        off += 2;
    }
}

bool FindZip64Values(const TZAZipCentralDir& cd, const std::vector<std::uint8_t>& extra, TZAZip64ExtendedInfo& z) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = GetLE16(&extra[at]);
        const std::size_t n = std::min<std::size_t>(GetLE16(&extra[at + 2]), extra.size() - at - 4);
        if (id == kExtraZip64) {
            ReadZip64Values(cd, &extra[at + 4], n, z);
            return true;
        }
        at += 4 + n;
    }
    return false;
}

// Sequential reader of the central directory in 64 KiB chunks: one OS read serves hundreds of
// records. A read past the end of the stream raises the platform's read error.
class TZADirManager::Reader {
public:
    Reader(TStream* stream, std::int64_t position) { Reset(stream, position); }

    void Reset(TStream* stream, std::int64_t position) {
        stream_ = stream;
        size_ = stream->Size();
        pos_ = position;
        bufPos_ = 0;
        buf_.clear();
    }
    std::int64_t Position() const { return pos_; }
    std::int64_t Remaining() const { return size_ - pos_; }
    // Holds one record's raw name; kept across records so that its storage is reused.
    AnsiString& NameBytes() { return nameBytes_; }

    void ReadBuffer(void* out, std::int64_t count) {
        if (count < 0 || count > Remaining()) ThrowReadError();
        auto* dst = static_cast<std::uint8_t*>(out);
        while (count > 0) {
            if (pos_ < bufPos_ || pos_ >= bufPos_ + static_cast<std::int64_t>(buf_.size())) Fill();
            const std::int64_t offset = pos_ - bufPos_;
            const std::int64_t take = std::min<std::int64_t>(count, static_cast<std::int64_t>(buf_.size()) - offset);
            std::memcpy(dst, buf_.data() + offset, static_cast<std::size_t>(take));
            dst += take;
            pos_ += take;
            count -= take;
        }
    }

private:
    void Fill() {
        const std::int64_t want = std::min<std::int64_t>(kDirectoryChunk, size_ - pos_);
        buf_.resize(static_cast<std::size_t>(want));
        stream_->SetPosition(pos_);
        const std::int64_t got = stream_->Read(buf_.data(), want);
        if (got <= 0) ThrowReadError();
        buf_.resize(static_cast<std::size_t>(got));
        bufPos_ = pos_;
    }

    TStream* stream_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;
    std::int64_t bufPos_ = 0;
    std::vector<std::uint8_t> buf_;
    AnsiString nameBytes_;
};

// ---- TUnicodeExtendedInfo ----

bool TUnicodeExtendedInfo::Load(const std::uint8_t* Data, std::size_t Size) {
    TMemoryStream stream;
    if (Size > 0) stream.WriteBuffer(Data, static_cast<std::int64_t>(Size));
    return LoadFromStream(stream);
}

bool TUnicodeExtendedInfo::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    std::uint8_t word[4];
    if (Stream.Read(word, 4) != 4) return false;
    FAdditionalSignature = GetLE32(word);
    if (FAdditionalSignature != kSignature) return false;
    std::int32_t length = 0;
    if (Stream.Read(word, 4) == 4) length = static_cast<std::int32_t>(GetLE32(word));
    FName.clear();
    if (length <= 0) return true;
    // A name cut short by the field keeps the whole code units that are there.
    const std::int64_t available = Stream.Size() - Stream.Position();
    const std::int64_t bytes = std::min<std::int64_t>(2 * static_cast<std::int64_t>(length), available);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(std::max<std::int64_t>(bytes, 0)));
    if (!raw.empty()) Stream.ReadBuffer(raw.data(), static_cast<std::int64_t>(raw.size()));
    FName.reserve(raw.size() / 2);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) FName.push_back(static_cast<char16_t>(GetLE16(&raw[i])));
    return true;
}

// ---- TZADirManager: set-up ----

TZADirManager::TZADirManager(TStream* Stream, bool bCreate, TZABaseArchiver* Arc)
    : FCompressedStream(Stream), FCreate(bCreate), FArc(Arc) {
    ResetCentralDir();
}

void TZADirManager::SetStream(TStream* Stream) {
    FCompressedStream = Stream;
    ResetCaches();
}

void TZADirManager::RefreshStreamSize() { FStreamSize = FCompressedStream != nullptr ? FCompressedStream->Size() : 0; }

void TZADirManager::ResetCaches() {
    RefreshStreamSize();
    FStubSearch = ChunkCache();
    FHeaderSearch = ChunkCache();
    FDescriptorSearch = ChunkCache();
    FDescriptorFrom = -1;
    FDescriptorHit = -1;
}

void TZADirManager::ResetCentralDir() {
    CDir.Clear();
    CDir.SetCount(0);
    CentralDirEnd = TZAZipCentralDirEnd();
    CentralDirEnd.signature = kZipCentralDirEndSignature;
}

bool TZADirManager::OpenCorrupted() const { return FArc == nullptr || FArc->FOpenCorruptedArchives; }
bool TZADirManager::OemFileNames() const { return FArc == nullptr || FArc->FOptions.OEMFileNames; }
bool TZADirManager::Spanning() const { return FArc != nullptr && FArc->FSpanningMode != smNone; }

std::int64_t TZADirManager::ReadAt(std::int64_t pos, void* buffer, std::int64_t count) {
    if (pos < 0 || count <= 0) return 0;
    FCompressedStream->SetPosition(pos);
    std::int64_t total = 0;
    auto* dst = static_cast<std::uint8_t*>(buffer);
    while (total < count) {
        const std::int64_t got = FCompressedStream->Read(dst + total, count - total);
        if (got <= 0) break;
        total += got;
    }
    return total;
}

// ---- end record ----

bool TZADirManager::HasCentralDirEnd() {
    std::int64_t position = -1;
    const bool found = FindCentralDirEnd(CentralDirEnd, position);
    return OpenCorrupted() || found;
}

bool TZADirManager::FindCentralDirEnd(TZAZipCentralDirEnd& Record, std::int64_t& Position, std::uint32_t Signature) {
    Position = -1;
    ArchiveComment.clear();
    Record = TZAZipCentralDirEnd();
    RefreshStreamSize();
    const std::int64_t size = FStreamSize;
    // A signed Windows book has its signature after the archive: the search ends before it.
    const std::int64_t searchEnd = std::min(size, EndBeforeSignature(*FCompressedStream));
    const std::int64_t window = std::min(searchEnd, kEndRecordWindow);
    if (window < 4) return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(window));
    FCompressedStream->SetPosition(searchEnd - window);
    FCompressedStream->ReadBuffer(buf.data(), window);
    const std::uint8_t s0 = Signature & 0xFF, s1 = (Signature >> 8) & 0xFF, s2 = (Signature >> 16) & 0xFF,
                       s3 = (Signature >> 24) & 0xFF;
    for (std::int64_t i = window - 1; i >= 3; --i) {
        if (buf[i] != s3 || buf[i - 1] != s2 || buf[i - 2] != s1 || buf[i - 3] != s0) continue;
        const std::int64_t index = i - 3;
        if (window - index < TZAZipCentralDirEnd::kSize) continue;
        const TZAZipCentralDirEnd candidate = TZAZipCentralDirEnd::Decode(&buf[index]);
        const std::int64_t p = searchEnd - window + index;
        if (IsValidCentralDirEnd(candidate, p, searchEnd)) {
            Position = p;
            Record = candidate;
            const auto* comment = reinterpret_cast<const char*>(&buf[index + TZAZipCentralDirEnd::kSize]);
            ArchiveComment.assign(comment, candidate.commentLength);
            return true;
        }
        Record = candidate;
    }
    return false;
}

bool TZADirManager::IsValidCentralDirEnd(const TZAZipCentralDirEnd& r, std::int64_t p, std::int64_t streamSize) const {
    const std::uint64_t end = static_cast<std::uint64_t>(p) + 22;
    const std::uint64_t size = static_cast<std::uint64_t>(streamSize);
    if (end > size) return false;
    if (r.startDiskNumber > r.diskNumber || r.entriesOnDisk > r.entriesCentralDir) return false;
    if (r.centralDirSize != kNoZip32Value && !(r.centralDirSize < end)) return false;
    if (!(r.startDiskNumber < r.diskNumber || r.offsetStartDir == kNoZip32Value)) {
        if (!(r.offsetStartDir < end - r.centralDirSize)) return false;
    }
    return r.commentLength <= size - end;
}

bool TZADirManager::ReadZip64Locator(std::int64_t& p) {
    if (p <= TZAZip64CentralDirEndLocator::kSize) return false;
    std::uint8_t buf[TZAZip64CentralDirEndLocator::kSize];
    FCompressedStream->SetPosition(p - TZAZip64CentralDirEndLocator::kSize);
    FCompressedStream->ReadBuffer(buf, sizeof buf);
    Zip64CentralDirEndLocator = TZAZip64CentralDirEndLocator::Decode(buf);
    if (Zip64CentralDirEndLocator.signature != kZip64CentralDirEndLocatorSignature) return false;
    p -= TZAZip64CentralDirEndLocator::kSize;
    return true;
}

bool TZADirManager::ReadZip64CentralDirEnd(std::int64_t& p) {
    if (p <= TZAZip64CentralDirEnd::kSize) return false;
    // Where the locator says; behind a program whose length the writer did not add to the
    // offsets, the record stands that length later, directly before the locator (p).
    const std::uint64_t recorded = Zip64CentralDirEndLocator.offsetStartDirEnd;
    const std::uint64_t beforeLocator = static_cast<std::uint64_t>(p) - TZAZip64CentralDirEnd::kSize;
    FZip64Shift = 0;
    if (!ReadZip64CentralDirEndAt(recorded)) {
        if (recorded >= beforeLocator || !ReadZip64CentralDirEndAt(beforeLocator)) return false;
        FZip64Shift = static_cast<std::int64_t>(beforeLocator - recorded);
    }
    p -= TZAZip64CentralDirEnd::kSize;
    return true;
}

bool TZADirManager::ReadZip64CentralDirEndAt(std::uint64_t at) {
    // An offset outside the stream means there is no record there.
    if (FStreamSize < TZAZip64CentralDirEnd::kSize ||
        at > static_cast<std::uint64_t>(FStreamSize - TZAZip64CentralDirEnd::kSize)) {
        return false;
    }
    std::uint8_t buf[TZAZip64CentralDirEnd::kSize];
    if (ReadAt(static_cast<std::int64_t>(at), buf, sizeof buf) != TZAZip64CentralDirEnd::kSize) return false;
    const TZAZip64CentralDirEnd record = TZAZip64CentralDirEnd::Decode(buf);
    if (record.signature != kZip64CentralDirEndSignature) return false;
    Zip64CentralDirEnd = record;
    return true;
}

// ---- LoadDir ----

void TZADirManager::LoadDir() {
    ResetCentralDir();
    StubSize = 0;
    CentralDirOffset = 0;
    FRecovered = false;
    FZip64Shift = 0;
    FDefects.clear();
    ResetCaches();
    ReadCatalogue();
    MarkOverlaps();
    SettleDefects();
}

void TZADirManager::ReadCatalogue() {
    TZAZipCentralDirEnd record;
    std::int64_t p = -1;
    if (!FindCentralDirEnd(record, p)) {
        RecoverDirectory(record.signature == kZipCentralDirEndSignature);
        return;
    }
    CentralDirEnd = record;
    FZip64 = ReadZip64Locator(p);
    if (FZip64 && !ReadZip64CentralDirEnd(p)) throw EZAException(neZip64EndMissing, nullptr);
    if (!FZip64 && CentralDirEnd.entriesCentralDir == kNoZip16Value) {
        RecoverDirectory(true);
        return;
    }

    std::uint32_t startDisk = CentralDirEnd.startDiskNumber;
    if (startDisk == kNoZip16Value) startDisk = FZip64 ? Zip64CentralDirEnd.startDiskNumber : 0;
    std::uint32_t lastDisk = CentralDirEnd.diskNumber;
    if (lastDisk == kNoZip16Value) lastDisk = FZip64 ? Zip64CentralDirEndLocator.totalNumberOfDisks - 1 : 0;
    TZAVolumeNumberInfo volume;
    volume.LastVolumeNumber = static_cast<std::int32_t>(lastDisk);
    volume.SetVolumeNumber(static_cast<std::int32_t>(startDisk));

    if (Spanning()) OpenDirVolume(volume);
    try {
        // Outside spanning the directory is found from the end record's own position, which is
        // right whether the recorded offsets are relative to the archive or absolute in the file.
        std::uint64_t dirSize = FZip64 ? Zip64CentralDirEnd.centralDirSize : CentralDirEnd.centralDirSize;
        std::uint64_t recorded = FZip64 ? Zip64CentralDirEnd.offsetStartDir : CentralDirEnd.offsetStartDir;
        std::uint64_t count = FZip64 ? Zip64CentralDirEnd.entriesCentralDir : CentralDirEnd.entriesCentralDir;
        std::int64_t start = 0;
        if (Spanning()) {
            if (recorded > static_cast<std::uint64_t>(FStreamSize)) ThrowDamaged();
            start = static_cast<std::int64_t>(recorded);
        } else {
            if (dirSize > static_cast<std::uint64_t>(p)) ThrowDamaged();
            start = p - static_cast<std::int64_t>(dirSize);
        }
        ReadEntries(start, count, volume);
    } catch (const Exception&) {
        if (!OpenCorrupted()) throw;
        RecoverDirectory(true);
        return;
    }
    if (!OpenCorrupted() && !Spanning()) CheckCompressedSizes();
    if (lastDisk == 0) ComputeStubSize(p);
    // The zip64 record stood as far past its recorded place as the program in front of the
    // archive is long: every recorded offset is short by that length.
    if (lastDisk == 0 && FZip64Shift > 0) {
        StubSize = FZip64Shift;
        ApplyStubOffset();
        return;
    }
    if (!OffsetsAreAbsolute()) ApplyStubOffset();
}

void TZADirManager::ReadEntries(std::int64_t start, std::uint64_t count, TZAVolumeNumberInfo& volume) {
    const std::int64_t size = FStreamSize;
    // Every record takes at least 46 bytes, so the stream bounds the count before anything is
    // allocated for it; on one volume the records must fit between start and the stream's end.
    const std::uint64_t fits = static_cast<std::uint64_t>(size - start) / TZAZipCentralDir::kSize;
    if (!Spanning() && count > fits) ThrowDamaged();
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max() / 2)) ThrowDamaged();
    const int total = static_cast<int>(count);
    if (!Spanning()) CDir.SetCount(total);
    Reader reader(FCompressedStream, start);
    for (int i = 0; i < total; ++i) {
        if (Spanning()) {
            if (reader.Remaining() < TZAZipCentralDir::kSize) {
                volume.SetVolumeNumber(volume.VolumeNumber() + 1);
                OpenDirVolume(volume);
                reader.Reset(FCompressedStream, 0);
            }
            CDir.SetCount(i + 1);
        }
        if (i == 0) CentralDirOffset = reader.Position();
        ReadEntry(reader, i);
    }
}

void TZADirManager::ReadEntry(Reader& reader, int i) {
    std::uint8_t record[TZAZipCentralDir::kSize];
    if (reader.Remaining() < TZAZipCentralDir::kSize) ThrowDamaged();
    reader.ReadBuffer(record, sizeof record);
    TDirItem* item = CDir.GetItemPtr(i);
    item->CentralDir = TZAZipCentralDir::Decode(record);
    const TZAZipCentralDir cd = item->CentralDir;
    // Name, extra field and comment must lie inside the stream; lengths that run past its end
    // mark a damaged directory, not a short read to be reported as a stream error.
    if (reader.Remaining() < static_cast<std::int64_t>(cd.nameLength) + cd.extraLength + cd.commentLength) {
        ThrowDamaged();
    }
    if ((cd.genPurposeFlag & kZipFlagEncrypted) != 0 && cd.extractVersion < kStrongEncryptionVersion) {
        item->ZAEncryptionAlgorithm = caPkzipClassic;
    }
    item->CompressionMethod = cd.compMethod;

    String name;
    if (cd.nameLength > 0) {
        AnsiString& raw = reader.NameBytes();
        raw.resize(cd.nameLength);
        reader.ReadBuffer(raw.data(), cd.nameLength);
        name = DecodeName(raw, OemFileNames() && (cd.genPurposeFlag & kZipFlagUtf8Name) == 0);
    }
    CDir.SetItemName(i, name);

    if (cd.extraLength > 0) {
        std::vector<std::uint8_t> extra(cd.extraLength);
        reader.ReadBuffer(extra.data(), cd.extraLength);
        ParseExtraField(i, extra);
    }
    if (cd.commentLength > 0) {
        AnsiString comment(cd.commentLength, '\0');
        reader.ReadBuffer(comment.data(), cd.commentLength);
        CDir.GetItemPtr(i)->Comment = comment;
    }
}

String TZADirManager::DecodeName(const AnsiString& raw, bool applyOem) const {
    // Every code page in use keeps 0x00-0x7F as ASCII, so a pure ASCII name reads the same
    // through any conversion; it is widened directly.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return String(raw.begin(), raw.end());
    }
    AnsiString bytes = raw;
    if (applyOem) {
        // The conversion sees the name up to its first zero byte, as a C string would.
        const std::size_t zero = bytes.find('\0');
        AnsiString head = bytes.substr(0, zero);
        OemToAnsiInPlace(head);
        bytes = zero == AnsiString::npos ? head : head + bytes.substr(zero);
    }
    if (IsUtf8Name(bytes)) return Utf8ToString(bytes);
    return AnsiToString(bytes);
}

void TZADirManager::ParseExtraField(int i, const std::vector<std::uint8_t>& extra) {
    TDirItem* item = CDir.GetItemPtr(i);
    item->bHugeFile = false;
    const std::size_t length = extra.size();
    std::size_t consumed = 0;
    while (consumed + 4 <= length) {
        TZAExtraFieldDataBlock block;
        block.headerID = GetLE16(&extra[consumed]);
        block.dataSize = GetLE16(&extra[consumed + 2]);
        consumed += 4;
        if (block.dataSize > length - consumed) block.dataSize = static_cast<std::uint16_t>(length - consumed);
        block.pData.assign(extra.begin() + static_cast<std::ptrdiff_t>(consumed),
                           extra.begin() + static_cast<std::ptrdiff_t>(consumed + block.dataSize));
        consumed += block.dataSize;

        const std::uint8_t* data = block.pData.data();
        const std::size_t n = block.dataSize;
        const TZAZipCentralDir& cd = item->CentralDir;
        if (block.headerID == kExtraZip64) {
            ReadZip64Values(cd, data, n, item->Zip64ExtInfo);
            item->bHugeFile = true;
        } else if (block.headerID == kExtraUnicodeName) {
            TUnicodeExtendedInfo info;
            if (info.Load(data, n)) {
                CDir.SetItemName(i, info.Name());
                item = CDir.GetItemPtr(i);
            }
        } else if (block.headerID == kExtraAes && cd.extractVersion < kStrongEncryptionVersion && n >= 7) {
            switch (data[4]) {
                case 1: item->ZAEncryptionAlgorithm = caAES_128; break;
                case 2: item->ZAEncryptionAlgorithm = caAES_192; break;
                case 3: item->ZAEncryptionAlgorithm = caAES_256; break;
                default: break;
            }
            item->CompressionMethod = GetLE16(data + 5);
        }
        item->ExtraFields.push_back(std::move(block));
    }
}

// ---- where the archive starts ----

void TZADirManager::ComputeStubSize(std::int64_t p) {
    if (CentralDirEnd.entriesCentralDir == 0 || CDir.Count() == 0) {
        StubSize = p;
        return;
    }
    const TDirItem* first = CDir.GetItemPtr(0);
    std::uint64_t start = first->LocalHeaderOffset();
    const std::uint64_t size = static_cast<std::uint64_t>(FStreamSize);
    while (start < size) {
        const std::int64_t q = FindSignatureForward(static_cast<std::int64_t>(start), kZipLocalHeaderSignature);
        if (q < 0) return;
        if (IsMatchingLocalHeader(q)) {
            StubSize = q;
            return;
        }
        start = static_cast<std::uint64_t>(q) + 1;
    }
}

std::int64_t TZADirManager::FindSignatureForward(std::int64_t start, std::uint32_t signature) {
    return SearchForward(FStubSearch, start, signature, kStubSearchChunk);
}

bool TZADirManager::IsMatchingLocalHeader(std::int64_t q) {
    const std::int64_t size = FStreamSize;
    if (size - q < TZAZipLocalHeader::kSize) return false;
    std::uint8_t buf[TZAZipLocalHeader::kSize];
    if (PeekAt(FStubSearch, q, buf, sizeof buf) != TZAZipLocalHeader::kSize) return false;
    const TZAZipLocalHeader lh = TZAZipLocalHeader::Decode(buf);
    // The name must be there in full; its bytes are not compared.
    if (size - q - TZAZipLocalHeader::kSize < lh.nameLength) return false;
    if (lh.signature != kZipLocalHeaderSignature) return false;
    if (q == 0) return true;
    const TZAZipCentralDir& f = CDir.GetItemPtr(0)->CentralDir;
    // A streamed entry (flag bit 3) has zeros where its CRC-32 and sizes go, and a zip64 one all
    // ones where a size is in its zip64 field: those fields hold nothing to compare.
    const bool described = (lh.genPurposeFlag & kZipFlagDataDescriptor) != 0;
    auto same = [described](std::uint32_t local, std::uint32_t central) {
        return local == central || local == kNoZip32Value || (described && local == 0);
    };
    return lh.extractVersion == f.extractVersion && lh.compMethod == f.compMethod && lh.lastModTime == f.lastModTime &&
           lh.lastModDate == f.lastModDate && (lh.crc32 == f.crc32 || (described && lh.crc32 == 0)) &&
           same(lh.compSize, f.compSize) && same(lh.unCompSize, f.unCompSize);
}

bool TZADirManager::OffsetsAreAbsolute() {
    for (int i = 0; i < CDir.Count(); ++i) {
        const TDirItem& item = *CDir.GetItemPtr(i);
        if (item.CentralDir.compSize == 0) continue;
        const std::uint64_t recorded = item.LocalHeaderOffset();
        const auto stub = static_cast<std::uint64_t>(StubSize);
        if (recorded < stub) return false;
        // An offset at or past the archive's start is absolute only when the entry's header stands
        // there. Behind a short program, an archive that begins with folders or empty files has its
        // first entry with data recorded past the program's length although nothing was added.
        if (stub == 0 || IsEntryHeaderAt(item, recorded)) return true;
        return !IsEntryHeaderAt(item, SaturatingAdd(recorded, stub));
    }
    return true;
}

bool TZADirManager::IsEntryHeaderAt(const TDirItem& item, std::uint64_t q) {
    if (q >= static_cast<std::uint64_t>(FStreamSize) ||
        static_cast<std::uint64_t>(FStreamSize) - q < TZAZipLocalHeader::kSize) {
        return false;
    }
    std::uint8_t buf[TZAZipLocalHeader::kSize];
    if (PeekAt(FStubSearch, static_cast<std::int64_t>(q), buf, sizeof buf) != TZAZipLocalHeader::kSize) return false;
    const TZAZipLocalHeader lh = TZAZipLocalHeader::Decode(buf);
    const TZAZipCentralDir& cd = item.CentralDir;
    return lh.signature == kZipLocalHeaderSignature && lh.nameLength == cd.nameLength &&
           lh.compMethod == cd.compMethod &&
           (lh.genPurposeFlag & kZipFlagEncrypted) == (cd.genPurposeFlag & kZipFlagEncrypted);
}

void TZADirManager::ApplyStubOffset() {
    const auto stub = static_cast<std::uint64_t>(StubSize);
    for (int i = 0; i < CDir.Count(); ++i) {
        TDirItem& item = *CDir.GetItemPtr(i);
        if (item.IsDirectory()) continue;
        // A zip64 offset moves in its own field; a 32-bit one that would no longer fit moves
        // there too, rather than wrap around.
        const std::uint64_t moved = SaturatingAdd(item.LocalHeaderOffset(), stub);
        if (item.CentralDir.relOffsetLH != kNoZip32Value && moved < kNoZip32Value) {
            item.CentralDir.relOffsetLH = static_cast<std::uint32_t>(moved);
        } else {
            item.CentralDir.relOffsetLH = kNoZip32Value;
            item.Zip64ExtInfo.relOffsetLH = moved;
        }
    }
}

void TZADirManager::CheckCompressedSizes() {
    std::uint64_t sum = 0;
    for (int i = 0; i < CDir.Count(); ++i) {
        const TDirItem* item = CDir.GetItemPtr(i);
        const std::uint64_t size = item->CompressedSize();
        // Saturate: 64-bit sizes from a hostile zip64 field must not wrap around.
        sum = size > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                     : sum + size;
    }
    if (static_cast<std::uint64_t>(FStreamSize) < sum) throw EZAException(neDirectoryDamaged, nullptr);
}

// ---- entries that are refused ----

TZAErrorDetail TZADirManager::EntryDefect(int Index) const {
    const auto at = std::lower_bound(FDefects.begin(), FDefects.end(), std::make_pair(Index, TZAErrorDetail::None));
    return at != FDefects.end() && at->first == Index ? at->second : TZAErrorDetail::None;
}

void TZADirManager::MarkDefect(int Index, TZAErrorDetail Detail) { FDefects.emplace_back(Index, Detail); }

void TZADirManager::SettleDefects() {
    // In index order, each entry once, with the defect marked last. A hostile directory can mark
    // every entry, so this must not cost more than a sort.
    std::stable_sort(FDefects.begin(), FDefects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FDefects.size(); ++k) {
        if (k + 1 < FDefects.size() && FDefects[k + 1].first == FDefects[k].first) continue;
        FDefects[kept++] = FDefects[k];
    }
    FDefects.resize(kept);
}

TZADirManager::TExtent TZADirManager::ExtentOf(int Index) const {
    const TDirItem& item = *CDir.GetItemPtr(Index);
    const std::uint64_t start = item.LocalHeaderOffset();
    return {item.DiskNumber(FZip64), start, SaturatingAdd(start, item.CompressedSize())};
}

void TZADirManager::MarkOverlaps() {
    // Entries without data take no room and overlap nothing.
    auto hasData = [this](int i) { return CDir.GetItemPtr(i)->CompressedSize() != 0; };
    auto before = [](const TExtent& a, const TExtent& b) {
        return a.Disk != b.Disk ? a.Disk < b.Disk : a.Start < b.Start;
    };
    // The entries with data in start order: directory order in archives that keep their entries
    // in file order, else sorted.
    std::vector<int> order;
    for (int i = 0; i < CDir.Count(); ++i)
        if (hasData(i)) order.push_back(i);
    auto startsBefore = [&](int a, int b) { return before(ExtentOf(a), ExtentOf(b)); };
    if (!std::is_sorted(order.begin(), order.end(), startsBefore))
        std::stable_sort(order.begin(), order.end(), startsBefore);
    // In start order, an extent overlaps another exactly when it starts before the furthest end
    // of those before it on its disk, or ends after the start of the one that follows it.
    std::optional<std::pair<int, TExtent>> previous;  // the entry before, not yet decided
    bool previousStartsInside = false;
    std::uint64_t furthest = 0;
    auto visit = [&](int index) {
        const TExtent e = ExtentOf(index);
        bool startsInside = false;
        if (previous) {
            const TExtent& p = previous->second;
            const bool sameDisk = p.Disk == e.Disk;
            if (previousStartsInside || (sameDisk && e.Start < p.End))
                MarkDefect(previous->first, TZAErrorDetail::Overlap);
            furthest = sameDisk ? std::max(furthest, p.End) : 0;
            startsInside = sameDisk && e.Start < furthest;
        }
        previous.emplace(index, e);
        previousStartsInside = startsInside;
    };
    for (const int index : order) visit(index);
    if (previous && previousStartsInside) MarkDefect(previous->first, TZAErrorDetail::Overlap);
}

// ---- volumes ----

void TZADirManager::OpenDirVolume(const TZAVolumeNumberInfo& descriptor) {
    if (FIsCustomStream || FArc == nullptr) return;
    FArc->OpenVolume(descriptor);
    SetStream(FArc->FCompressedStream.get());
}

}  // namespace folio