#include "extract/ZAEntryDecoder.h"

#include <algorithm>
#include <limits>

#include "archive/ZADirManager.h"
#include "archive/ZAZipConsts.h"
#include "crypto/Crc32.h"
#include "crypto/PkzipClassic.h"

namespace folio {

namespace {

constexpr std::int32_t kBlockSize = 0x100000;  // archive bytes read per block; inflate output block
constexpr std::int32_t kStoredPiece = 0xFFFF;  // stored data is copied in pieces of this size
constexpr std::int64_t kEmptyEntryProgressMax = 2;
constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();

bool IsAesAlgorithm(TZACryptoAlgorithm algorithm) {
    return algorithm == caAES_128 || algorithm == caAES_192 || algorithm == caAES_256;
}

// A size from the archive as a stream offset: one beyond what an offset can hold stands for the
// largest offset, which no archive reaches.
std::int64_t AsOffset(std::uint64_t size) {
    return size > static_cast<std::uint64_t>(kLargestOffset) ? kLargestOffset : static_cast<std::int64_t>(size);
}

// a - b, or the smallest offset when that does not fit (a size that cannot be met anyway).
std::int64_t CheckedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return std::numeric_limits<std::int64_t>::min();
    return difference;
}

// ---- the PKWARE cipher stage ----

class TZAPkzipStage final : public TZACipherStage {
public:
    explicit TZAPkzipStage(const TZAZipLocalHeader& header) : header_(header) {}

    std::int64_t Overhead() const override { return kPkzipHeaderSize; }
    bool CheckPassword(TStream& Source, const AnsiString& Password) override {
        // No password is asked for before the header is read.
        return !Password.empty() && Check(Source, Password);
    }
    void AcceptUnchecked(TStream& Source, const AnsiString& Password) override {
        // A non-empty password has read the header and made its keys in the check already.
        if (Password.empty()) Check(Source, Password);
    }
    void Decrypt(std::uint8_t* Block, std::int32_t Count) override { PkzipDecryptBuffer(Block, Count, keys_); }
    bool VerifiesEntry() const override { return false; }
    bool VerifyTail(TStream&, std::uint32_t) override { return true; }

private:
    bool Check(TStream& source, const AnsiString& password) {
        return CheckPkzipHeader(source, password, header_.genPurposeFlag, header_.lastModTime, header_.crc32, keys_);
    }

    TZAZipLocalHeader header_;
    TZAPkzipClassicKeys keys_;
};

// The PKWARE stage of an entry decrypted ahead: its header passed the check silently under the
// password that stands (the decoder takes the data only while it does, and nothing runs between
// taking it and the check), so the check passes again as it would; the data needs nothing more.
class TZADecryptedAheadStage final : public TZACipherStage {
public:
    std::int64_t Overhead() const override { return kPkzipHeaderSize; }
    bool CheckPassword(TStream& Source, const AnsiString&) override {
        Source.Seek(kPkzipHeaderSize, TSeekOrigin::soCurrent);
        return true;
    }
    void AcceptUnchecked(TStream&, const AnsiString&) override {}
    void Decrypt(std::uint8_t*, std::int32_t) override {}
    bool VerifiesEntry() const override { return false; }
    bool VerifyTail(TStream&, std::uint32_t) override { return true; }
};

}  // namespace

bool DecodesWithPkzipStage(const TDirItem& Item) {
    if (!Item.IsEncrypted()) return false;
    return Item.CentralDir.extractVersion >= kStrongEncryptionVersion || !IsAesAlgorithm(Item.ZAEncryptionAlgorithm);
}

std::unique_ptr<TZACipherStage> MakePkzipStage(const TZAZipLocalHeader& Header) {
    return std::make_unique<TZAPkzipStage>(Header);
}

std::unique_ptr<TZACipherStage> MakeDecryptedAheadStage() { return std::make_unique<TZADecryptedAheadStage>(); }

// ---- input ----

void TZAEntryInput::Start(TStream& Source, const TZAVolumeNumberInfo& Volume, bool MultiVolume) {
    stream_ = &Source;
    volume_ = Volume;
    multiVolume_ = MultiVolume;
    Release();
}

void TZAEntryInput::Serve(std::vector<std::uint8_t> Data) {
    served_ = std::move(Data);
    servedAt_ = 0;
    serving_ = true;
}

void TZAEntryInput::Release() noexcept {
    served_ = {};
    servedAt_ = 0;
    serving_ = false;
}

std::uint8_t* TZAEntryInput::Next(TZADecodeHost& Host, std::uint8_t* Buffer, std::int32_t Count) {
    if (!serving_) return Read(Host, Buffer, Count) ? Buffer : nullptr;
    if (served_.size() - servedAt_ < static_cast<std::size_t>(Count)) return nullptr;
    std::uint8_t* block = served_.data() + servedAt_;
    servedAt_ += static_cast<std::size_t>(Count);
    return block;
}

bool TZAEntryInput::Read(TZADecodeHost& Host, std::uint8_t* Buffer, std::int32_t Count) {
    std::int64_t arrived = stream_->Read(Buffer, Count);
    // Only a multi-volume archive continues on another volume; in a single file a short read
    // means the data is cut off.
    while (arrived < Count && multiVolume_) {
        volume_.SetVolumeNumber(volume_.VolumeNumber() + 1);
        stream_ = &Host.OpenVolume(volume_);
        stream_->SetPosition(0);
        arrived += stream_->Read(Buffer + arrived, Count - arrived);
        if (stream_->Position() == 0) break;
    }
    return arrived == Count;
}

// ---- sink ----

void TZACheckedSink::Start(TStream& Dest, std::uint64_t Limit) {
    dest_ = &Dest;
    // A declared size no offset can hold admits nothing, as no output can ever match it.
    limit_ = Limit > static_cast<std::uint64_t>(kLargestOffset) ? -1 : static_cast<std::int64_t>(Limit);
    produced_ = 0;
    crc_ = 0xFFFFFFFFu;
    overflow_ = false;
}

bool TZACheckedSink::Write(TZADecodeHost& Host, const std::uint8_t* Bytes, std::int64_t Length) {
    // Never beyond the declared size: an entry that would produce more is corrupt, and what fits
    // stays written.
    const std::int64_t room = limit_ - produced_;
    if (Length > room) {
        overflow_ = true;
        Length = std::max<std::int64_t>(room, 0);
    }
    crc_ = Crc32Update(crc_, Bytes, static_cast<std::size_t>(Length));
    produced_ += Length;
    if (Length > 0 && !WriteAll(Host, Bytes, static_cast<std::int32_t>(Length))) return false;
    return !overflow_;
}

bool TZACheckedSink::WriteAll(TZADecodeHost& Host, const std::uint8_t* Bytes, std::int32_t Count) {
    const std::int64_t start = dest_->Position();
    for (;;) {
        if (dest_->Write(Bytes, Count) == Count) return true;
        if (!Host.RetryAfterDiskFull()) return false;
        dest_->SetPosition(start);
    }
}

// ---- the decoder ----

TZAEntryDecoder::TZAEntryDecoder(TZADecodeHost& Host) : host_(Host), inflater_(MakeInflater()) {}

TZAEntryDecoder::~TZAEntryDecoder() = default;

bool TZAEntryDecoder::Open(TStream& Source, TStream& Dest, const TDirItem& Item, const TZAVolumeNumberInfo& Volume) {
    item_ = &Item;
    failure_ = TZAErrorDetail::None;
    passwordRejected_ = false;
    stopped_ = false;
    consumed_ = 0;
    dataSize_ = 0;
    cipher_.reset();
    // The marks the directory reader put on the entry (EntryDefect) were checked by
    // ExtractItemToStream (ZAPipeline.cpp) before the decoder was opened.

    const bool pkware = DecodesWithPkzipStage(Item);
    if (Item.IsEncrypted() && !pkware) cipher_ = MakeAesStage(host_, Item);

    std::uint8_t raw[TZAZipLocalHeader::kSize];
    Source.ReadBuffer(raw, sizeof raw);
    header_ = TZAZipLocalHeader::Decode(raw);
    // Without its signature the bytes there are not the entry's header: its lengths, and with them
    // the start of the data, are not to be trusted.
    if (header_.signature != kZipLocalHeaderSignature) return Fail(TZAErrorDetail::LocalHeader);
    Source.Seek(static_cast<std::int64_t>(header_.nameLength) + header_.extraLength, TSeekOrigin::soCurrent);
    if (pkware) cipher_ = MakePkzipStage(header_);

    // A single-file archive's data ends at the central directory at the latest.
    dataSize_ = AsOffset(Item.CompressedSize());
    if (host_.SingleVolume())
        dataSize_ = std::min(dataSize_, CheckedDifference(host_.CentralDirOffset(), Source.Position()));
    const auto expected = static_cast<std::int64_t>(Item.UncompressedSize());
    host_.SetProgressMaximum(expected == 0 ? kEmptyEntryProgressMax : expected);
    sink_.Start(Dest, Item.UncompressedSize());

    switch (Item.CompressionMethod) {
        case kZipMethodStored:
        case kZipMethodDeflated: break;
        case kZipMethodDeflate64: throw EZAException(neDeflate64, TZAErrorDetail::UnsupportedMethod, nullptr);
        default: return Fail(TZAErrorDetail::UnsupportedMethod);
    }
    // Data declared to run past the end of the archive file is cut off, however absurd its size.
    if (host_.SingleVolume() && Item.CompressedSize() > static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                            CheckedDifference(Source.Size(), Source.Position()), 0))) {
        return Fail(TZAErrorDetail::TruncatedData);
    }
    if (cipher_) dataSize_ = CheckedDifference(dataSize_, cipher_->Overhead());
    input_.Start(Source, Volume, !host_.SingleVolume());
    std::vector<std::uint8_t> decryptedAhead;
    if (pkware && host_.TakeDecryptedAhead(Item, Source, Source.Position(), dataSize_, decryptedAhead)) {
        cipher_ = MakeDecryptedAheadStage();
        input_.Serve(std::move(decryptedAhead));
    }
    // A block never holds more than the entry's data, so small entries need only a small buffer.
    const auto largestBlock = static_cast<std::size_t>(std::clamp<std::int64_t>(dataSize_, 0, kBlockSize));
    if (in_.size() < largestBlock) in_.resize(largestBlock);
    if (Item.CompressionMethod == kZipMethodDeflated) inflater_->Reset();
    return true;
}

bool TZAEntryDecoder::CheckPassword() {
    if (!cipher_) return true;
    TStream& source = input_.Stream();
    const std::int64_t headerStart = source.Position();
    for (;;) {
        source.SetPosition(headerStart);
        const bool right = cipher_->CheckPassword(source, host_.Password());
        if (host_.PasswordEventSuppressed()) {
            if (!right) cipher_->AcceptUnchecked(source, host_.Password());
            passwordRejected_ = !right;
            return true;
        }
        if (right) return true;
        if (host_.AskPassword(*item_)) return false;
    }
}

bool TZAEntryDecoder::HasData() const { return !stopped_ && consumed_ < dataSize_; }

bool TZAEntryDecoder::DecodeBlock() {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockSize, dataSize_ - consumed_));
    std::uint8_t* block = input_.Next(host_, in_.data(), count);
    if (!block) return Fail(TZAErrorDetail::TruncatedData);
    if (cipher_) cipher_->Decrypt(block, count);
    const bool decoded =
        item_->CompressionMethod == kZipMethodStored ? DecodeStored(block, count) : DecodeDeflated(block, count);
    if (!decoded) return Fail(TZAErrorDetail::InflateData);
    consumed_ += count;
    if (sink_.Overflowed()) return Fail(TZAErrorDetail::Size);
    // A cancel ends the data here; the checks after it still run.
    stopped_ = host_.Cancelled();
    return true;
}

bool TZAEntryDecoder::DecodeStored(const std::uint8_t* Block, std::int32_t Count) {
    // Progress is reported piece by piece, and the pieces it lets through (up to the first that
    // passes the declared size) reach the sink as one write: a write call per piece cost as much
    // as the copying itself.
    const std::int64_t room = sink_.Room();
    std::int32_t passed = 0;
    while (passed < Count && (passed == 0 || passed <= room)) {
        const std::int32_t piece = std::min(kStoredPiece, Count - passed);
        if (!host_.Progress(*item_, consumed_ + passed + piece)) break;
        passed += piece;
    }
    if (passed > 0) sink_.Write(host_, Block, passed);
    return true;
}

bool TZAEntryDecoder::DecodeDeflated(const std::uint8_t* Block, std::int32_t Count) {
    if (out_.empty()) out_.resize(kBlockSize);
    inflater_->SetInput(Block, static_cast<std::uint32_t>(Count));
    // Every full output block is followed by a progress report, also when the stream ended with it.
    bool ended = false;
    for (;;) {
        if (!host_.Progress(*item_, sink_.Produced()) || ended) break;
        std::uint32_t produced = 0;
        const TZAInflater::TResult result = inflater_->Inflate(out_.data(), kBlockSize, produced);
        if (result == TZAInflater::TResult::Damaged) return false;
        if (result == TZAInflater::TResult::Starved) return inflater_->InputLeft() == 0;
        if (!sink_.Write(host_, out_.data(), produced)) break;
        const bool full = produced == static_cast<std::uint32_t>(kBlockSize);
        if (result == TZAInflater::TResult::StreamEnd) {
            if (!full) break;
            ended = true;
        } else if (!full && inflater_->InputLeft() == 0) {
            break;
        }
    }
    return true;
}

bool TZAEntryDecoder::Finish() {
    const TDirItem& item = *item_;
    if (static_cast<std::uint64_t>(sink_.Produced()) != item.UncompressedSize()) return Fail(TZAErrorDetail::Size);
    if (item.CentralDir.extractVersion >= kStrongEncryptionVersion) return true;
    if (cipher_ && cipher_->VerifiesEntry()) {
        return cipher_->VerifyTail(input_.Stream(), sink_.Crc()) || Fail(TZAErrorDetail::AuthenticationCode);
    }
    return sink_.Crc() == item.CentralDir.crc32 || Fail(TZAErrorDetail::Crc32);
}

void TZAEntryDecoder::Close() {
    cipher_.reset();
    input_.Release();
    item_ = nullptr;
}

bool TZAEntryDecoder::Fail(TZAErrorDetail Check) {
    // Data decoded with a password that failed its check is garbage; the password is the cause.
    failure_ = passwordRejected_ ? TZAErrorDetail::WrongPassword : Check;
    return false;
}

}  // namespace folio
