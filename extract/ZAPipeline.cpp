// The per-entry extraction pipeline: positions the archive stream at an entry's local header and
// pumps the entry through the archiver's entry decoder (extract/ZAEntryDecoder.h). TZADecoding is
// the archiver's side of the decoder: the password and its event, progress, the disk-full event
// and the volumes, all of which stay members of the archiver, and the batch's read-ahead.
#include <algorithm>
#include <memory>
#include <vector>

#include "archive/ZADirManager.h"
#include "crypto/AESCryptoTransform.h"
#include "extract/ZAEntryDecoder.h"
#include "extract/ZAReadAhead.h"

namespace folio {

namespace {

// Every transform the pipeline makes is of AE version 2, so an entry is judged by its
// authentication code alone, whichever version its extra field records.
constexpr std::uint16_t kPipelineAesVersion = 2;

// Volume that holds the entry and the archive's last volume, as the directory records them.
TZAVolumeNumberInfo EntryVolume(const TDirItem& item, const TZADirManager& dm) {
    TZAVolumeNumberInfo volume;
    std::int32_t last = dm.CentralDirEnd.diskNumber;
    if (dm.CentralDirEnd.diskNumber == kNoZip16Value) {
        last = dm.FZip64 ? static_cast<std::int32_t>(dm.Zip64CentralDirEndLocator.totalNumberOfDisks) - 1 : 0;
    }
    volume.SetVolumeNumber(static_cast<std::int32_t>(item.DiskNumber(dm.FZip64)));
    volume.LastVolumeNumber = last;
    return volume;
}

}  // namespace

class TZABaseArchiver::TZADecoding final : public TZADecodeHost {
public:
    explicit TZADecoding(TZABaseArchiver& archiver) : archiver_(archiver), decoder_(*this) {}

    // The decoder for the next entry; a fresh one while the kept one is busy (an event handler
    // that extracts from within an extraction).
    class TLease {
    public:
        explicit TLease(TZADecoding& decoding) : decoding_(decoding) {
            if (decoding_.busy_) spare_ = std::make_unique<TZAEntryDecoder>(decoding_);
            else decoding_.busy_ = true;
        }
        ~TLease() {
            Decoder().Close();
            if (!spare_) decoding_.busy_ = false;
        }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TZAEntryDecoder& Decoder() { return spare_ ? *spare_ : decoding_.decoder_; }

    private:
        TZADecoding& decoding_;
        std::unique_ptr<TZAEntryDecoder> spare_;
    };

    const AnsiString& Password() const override { return archiver_.FPassword; }
    bool PasswordEventSuppressed() const override { return archiver_.FSuppressPasswordEvent; }
    bool AskPassword(const TDirItem& Item) override {
        archiver_.DoPassword(Item.Name, archiver_.FPassword, archiver_.FSkipFile);
        return archiver_.FSkipFile;
    }
    void SetProgressMaximum(std::int64_t Maximum) override { archiver_.FProgressMax = Maximum; }
    bool Progress(const TDirItem& Item, std::int64_t Done) override {
        archiver_.FProgress = Done;
        return archiver_.ReportDecodeProgress(Item);
    }
    bool RetryAfterDiskFull() override {
        bool cancel = true;
        archiver_.DoDiskFull(-1, archiver_.FFileName, cancel);
        if (cancel) archiver_.FProgressCancel = true;
        return !cancel;
    }
    TStream& OpenVolume(const TZAVolumeNumberInfo& Volume) override {
        archiver_.OpenVolume(Volume);
        return *archiver_.FCompressedStream;
    }
    bool Cancelled() const override { return archiver_.FProgressCancel; }
    std::unique_ptr<TZACryptoTransform> CreateAesTransform(std::int32_t StrengthBits) override {
        return archiver_.CreateAesTransform(StrengthBits, kPipelineAesVersion, archiver_.FCompressionMethod);
    }
    bool SingleVolume() const override { return archiver_.FSpanningMode == smNone; }
    std::int64_t CentralDirOffset() const override { return archiver_.DMHandle->CentralDirOffset; }
    bool TakeDecryptedAhead(const TDirItem& Item, const TStream& Source, std::int64_t DataStart, std::int64_t DataSize,
                            std::vector<std::uint8_t>& Plain) override {
        if (!readAhead_.Take(Item, Source, DataStart, DataSize, archiver_.FPassword, Plain)) return false;
        ++decodedAhead_;
        return true;
    }

    // ---- the batch's read-ahead ----
    void StartBatch() {
        readAhead_.Clear();
        batch_ = !archiver_.FReadAheadOff;
        previous_ = -1;
        streak_ = 0;
        groupLimit_ = kFirstGroup;
        decodedAhead_ = 0;
    }
    void StopBatch() noexcept {
        readAhead_.Clear();
        batch_ = false;
    }
    void BeforeBatchEntry(std::int32_t Index);
    std::int32_t DecodedAhead() const { return decodedAhead_; }

private:
    // Reading ahead starts once the batch has taken this many entries in a row that it could have
    // read ahead; a batch that passes over such entries (a name filter in a handler, another
    // process's share) would mostly waste what it read.
    static constexpr std::int32_t kTakenInARow = 2;
    // Catalogue entries looked at after the one to be decoded.
    static constexpr std::int32_t kLookAheadWindow = 128;
    // Entries of the first group read ahead; each group taken whole doubles the next one, up to
    // TZAPkzipReadAhead::kMaxEntries, and one the batch passed over in part, or of which nothing
    // was kept, starts again from here.
    static constexpr std::size_t kFirstGroup = 4;

    // Whether catalogue entry Index is one the batch would decode that may be read ahead.
    bool Suits(std::int32_t Index) const {
        const TDirItem& item = *archiver_.DMHandle->CDir.GetItemPtr(Index);
        return item.Tagged && TZAPkzipReadAhead::Suits(item) &&
               archiver_.DMHandle->EntryDefect(Index) == TZAErrorDetail::None;
    }

    TZABaseArchiver& archiver_;
    TZAEntryDecoder decoder_;
    bool busy_ = false;
    TZAPkzipReadAhead readAhead_;
    bool batch_ = false;                    // a batch is in progress and may read ahead
    std::int32_t previous_ = -1;            // the entry the batch decoded last
    std::int32_t streak_ = 0;               // entries taken in a row with none that suits passed over before them
    std::size_t groupLimit_ = kFirstGroup;  // entries the next group may hold
    std::int32_t decodedAhead_ = 0;
};

void TZABaseArchiver::TZADecoding::BeforeBatchEntry(std::int32_t Index) {
    if (!batch_ || archiver_.FSpanningMode != smNone || !archiver_.FCompressedStream) return;
    bool passedOver = false;
    for (std::int32_t i = previous_ + 1; i < Index && !passedOver; ++i) passedOver = Suits(i);
    streak_ = passedOver ? 0 : streak_ + 1;
    previous_ = Index;
    const TZADirArray& dir = archiver_.DMHandle->CDir;
    const TDirItem& item = *dir.GetItemPtr(Index);
    if (streak_ < kTakenInARow || readAhead_.Holds(item) || !Suits(Index)) return;
    // Entries still held were passed over (or their password did not stand when their turn came).
    if (!readAhead_.Empty()) groupLimit_ = kFirstGroup;
    std::vector<const TDirItem*> group{&item};
    const std::int32_t end = std::min(dir.Count(), Index + 1 + kLookAheadWindow);
    for (std::int32_t i = Index + 1; i < end && group.size() < groupLimit_; ++i) {
        if (Suits(i)) group.push_back(dir.GetItemPtr(i));
    }
    if (group.size() < 2) return;  // one entry alone decrypts as fast on the normal way
    readAhead_.Load(*archiver_.FCompressedStream, CentralDirOffset(), archiver_.FPassword, group);
    // A group of which nothing was kept (the password stands for none of them) does not grow.
    groupLimit_ = readAhead_.Empty() ? kFirstGroup : std::min(2 * groupLimit_, TZAPkzipReadAhead::kMaxEntries);
}

void TZABaseArchiver::TZADecodingDeleter::operator()(TZADecoding* Decoding) const { delete Decoding; }

void TZABaseArchiver::StartReadAhead() {
    if (!FDecoding) FDecoding.reset(new TZADecoding(*this));
    FDecoding->StartBatch();
}

void TZABaseArchiver::ReadAhead(std::int32_t Index) {
    if (FDecoding) FDecoding->BeforeBatchEntry(Index);
}

void TZABaseArchiver::StopReadAhead() noexcept {
    if (FDecoding) FDecoding->StopBatch();
}

std::int32_t TZABaseArchiver::EntriesDecodedAhead() const { return FDecoding ? FDecoding->DecodedAhead() : 0; }

void TZABaseArchiver::ExtractItemToStream(std::int32_t Index, TStream& Dest) {
    TZADirArray& dir = DMHandle->CDir;
    if (Index < 0 || Index >= dir.Count()) throw EZAException(neEntryIndex, this);
    // An entry the directory reader found unsound (its data overlaps another entry's, or was
    // cut off) is refused before anything is read or written.
    if (const TZAErrorDetail defect = DMHandle->EntryDefect(Index); defect != TZAErrorDetail::None) {
        throw EZAException(neBadItem, defect, this);
    }
    TDirItem& item = *dir.GetItemPtr(Index);

    const TZAVolumeNumberInfo volume = EntryVolume(item, *DMHandle);
    OpenVolume(volume);
    FCompressedStream->SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
    FPasswordUnanswered = false;
    if (DecodeEntry(*FCompressedStream, Dest, item, volume) || FProgressCancel) return;
    // Skipped because nobody could give the password: a failure of the entry, not a choice.
    if (FSkipFile && FPasswordUnanswered) throw EZAException(neBadItem, TZAErrorDetail::WrongPassword, this);
    if (!FExtractCorruptedFiles && !FSkipFile) throw EZAException(neBadItem, FDecodeFailure, this);
}

bool TZABaseArchiver::DecodeItem(TStream& Source, TStream& Dest, TDirItem& Item) {
    return DecodeEntry(Source, Dest, Item, EntryVolume(Item, *DMHandle));
}

bool TZABaseArchiver::DecodeEntry(TStream& Source, TStream& Dest, const TDirItem& Item,
                                  const TZAVolumeNumberInfo& Volume) {
    if (!FDecoding) FDecoding.reset(new TZADecoding(*this));
    TZADecoding::TLease lease(*FDecoding);
    TZAEntryDecoder& decoder = lease.Decoder();
    FSkipFile = false;
    bool ok = decoder.Open(Source, Dest, Item, Volume) && decoder.CheckPassword();
    while (ok && decoder.HasData()) ok = decoder.DecodeBlock();
    ok = ok && decoder.Finish();
    FDecodeFailure = decoder.Failure();
    return ok;
}

bool TZABaseArchiver::ReportDecodeProgress(const TDirItem& Item) {
    if (!FProgressEnabled) return true;
    const double fraction = static_cast<double>(FProgress) / static_cast<double>(FProgressMax);
    DoFileProgress(Item.Name, fraction * 100.0, Item.Operation, ppProcess, FProgressCancel);
    if (FProgressCancel) return false;
    const double overall = (fraction + FProcessedFileNo) / FProcessedFileCount * 100.0;
    DoOverallProgress(overall, Item.Operation, ppProcess, FProgressCancel);
    return !FProgressCancel;
}

std::unique_ptr<TZACryptoTransform> TZABaseArchiver::CreateAesTransform(std::int32_t Strength, std::uint16_t Version,
                                                                        std::uint16_t ActualCompMethod) {
    return std::make_unique<TAESCryptoTransform>(Strength, Version, ActualCompMethod);
}

}  // namespace folio
