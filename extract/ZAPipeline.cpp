// The per-entry extraction pipeline: positions the archive stream at an entry's local header,
// checks the password against the encryption header, decrypts and inflates the data in blocks,
// writes the output, reports progress and verifies size and CRC-32 against the central directory.
// An AES entry takes another form of five steps (marked A-E below, bodies in ZAAesEntries.cpp).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/ZipArchiver.h"
#include "crypto/Crc32.h"
#include "crypto/PkzipClassic.h"

namespace folio {

namespace {

constexpr std::int32_t kBlockSize = 0x100000;        // archive bytes read per block; deflate output buffer
constexpr std::int32_t kInputSpare = 2;              // room for the synthetic zlib header
constexpr std::int32_t kStoredPiece = 0xFFFF;        // stored data is copied in pieces of this size
constexpr std::int64_t kEmptyEntryProgressMax = 2;

bool IsAesAlgorithm(TZACryptoAlgorithm algorithm) {
    return algorithm == caAES_128 || algorithm == caAES_192 || algorithm == caAES_256;
}

// The inflater of one entry; inflateEnd runs on every way out.
class TInflater {
public:
    TInflater() { std::memset(&stream_, 0, sizeof stream_); }
    ~TInflater() {
        if (initialised_) inflateEnd(&stream_);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    bool Init() {
        initialised_ = inflateInit2(&stream_, MAX_WBITS) == Z_OK;
        return initialised_;
    }
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_;
    bool initialised_ = false;
};

}  // namespace

// Working state of one DecodeItem call; everything in it is released when the entry is done.
struct TZABaseArchiver::TZADecodeState {
    TStream* Source = nullptr;   // the archive stream; replaced when a block crosses into the next volume
    TStream* Dest = nullptr;
    TDirItem* Item = nullptr;
    TZAZipLocalHeader LocalHeader;
    bool Encrypted = false;
    bool Aes = false;
    std::int64_t DataSize = 0;      // compressed bytes of this entry still counted as data
    std::int64_t ExpectedSize = 0;  // uncompressed size beside the data size (progress maximum)
    std::int64_t OutputLimit = 0;   // the uncompressed size the final size check compares with
    std::int64_t Consumed = 0;      // archive bytes decoded so far
    std::int64_t Produced = 0;      // output bytes written so far
    bool Overflow = false;          // the data would have produced more than OutputLimit
    bool PasswordRejected = false;  // the password check failed and decoding went on regardless
    std::uint32_t Crc = 0xFFFFFFFFu;
    TZAVolumeNumberInfo Volume;
    std::vector<std::uint8_t> Input;      // the largest block + kInputSpare bytes, reused for every block
    std::unique_ptr<std::uint8_t[]> Output;  // the deflate output buffer (kBlockSize bytes), made on first use
    TZAPkzipClassicKeys Keys;
    TInflater Inflater;
    std::unique_ptr<TZACryptoTransform> Transform;  // an AES entry's, made in step A
};

namespace {

// Volume that holds the entry and the archive's last volume, as the directory records them.
void EntryVolumes(const TDirItem& item, const TZADirManager& dm, TZAVolumeNumberInfo& volume) {
    const auto number = static_cast<std::int32_t>(item.DiskNumber(dm.FZip64));
    std::int32_t last = dm.CentralDirEnd.diskNumber;
    if (dm.CentralDirEnd.diskNumber == kNoZip16Value) {
        last = dm.FZip64 ? static_cast<std::int32_t>(dm.Zip64CentralDirEndLocator.totalNumberOfDisks) - 1 : 0;
    }
    volume.SetVolumeNumber(number);
    volume.LastVolumeNumber = last;
}

std::int64_t DeclaredUncompressedSize(const TDirItem& item) {
    return static_cast<std::int64_t>(item.UncompressedSize());
}

}  // namespace

void TZABaseArchiver::ExtractItemToStream(std::int32_t Index, TStream& Dest) {
    TZADirArray& dir = DMHandle->CDir;
    if (Index < 0 || Index >= dir.Count()) throw EZAException(neEntryIndex, this);
    TDirItem& item = *dir.GetItemPtr(Index);

    TZAVolumeNumberInfo volume;
    EntryVolumes(item, *DMHandle, volume);
    OpenVolume(volume);

    const auto offset = static_cast<std::int64_t>(item.LocalHeaderOffset());
    FCompressedStream->SetPosition(offset);
    if (!DecodeItem(*FCompressedStream, Dest, item) && !FProgressCancel && !FExtractCorruptedFiles && !FSkipFile) {
        throw EZAException(neBadItem, FDecodeFailure, this);
    }
}

bool TZABaseArchiver::DecodeItem(TStream& Source, TStream& Dest, TDirItem& Item) {
    TZADecodeState state;
    state.Source = &Source;
    state.Dest = &Dest;
    state.Item = &Item;
    state.Encrypted = Item.IsEncrypted();
    // Step A: an AES entry prepares its transform, which the state frees on every way out.
    state.Aes = state.Encrypted && Item.CentralDir.extractVersion < kStrongEncryptionVersion &&
                IsAesAlgorithm(Item.ZAEncryptionAlgorithm);
    if (state.Aes) state.Transform = PrepareAesTransform(Item);
    EntryVolumes(Item, *DMHandle, state.Volume);

    std::uint8_t header[TZAZipLocalHeader::kSize];
    Source.ReadBuffer(header, sizeof header);
    state.LocalHeader = TZAZipLocalHeader::Decode(header);
    Source.Seek(static_cast<std::int64_t>(state.LocalHeader.nameLength) + state.LocalHeader.extraLength,
                TSeekOrigin::soCurrent);

    state.Crc = 0xFFFFFFFFu;
    state.DataSize = static_cast<std::int64_t>(Item.CompressedSize());
    // The progress maximum follows the compressed-size field's choice, not its own.
    state.ExpectedSize = static_cast<std::int64_t>(Item.CentralDir.compSize == kNoZip32Value
                                                       ? Item.Zip64ExtInfo.uncompSize
                                                       : Item.CentralDir.unCompSize);
    if (FSpanningMode == smNone) {
        const std::int64_t position = Source.Position();
        if (position + state.DataSize > DMHandle->CentralDirOffset) state.DataSize = DMHandle->CentralDirOffset - position;
    }
    FProgressMax = state.ExpectedSize == 0 ? kEmptyEntryProgressMax : state.ExpectedSize;
    // The sizes above come from the zip64 field whenever the compressed size is all ones, while
    // the size check takes each field on its own; output is bounded by what that check expects.
    state.OutputLimit = DeclaredUncompressedSize(Item);

    FSkipFile = false;
    FDecodeFailure = TZAErrorDetail::None;
    bool result = false;
    switch (Item.CompressionMethod) {
        case kZipMethodStored:
        case kZipMethodDeflated: result = DecodeItemData(state); break;
        case kZipMethodDeflate64: throw EZAException(neDeflate64, TZAErrorDetail::UnsupportedMethod, nullptr);
        default: return DecodeFailed(state, TZAErrorDetail::UnsupportedMethod);
    }
    if (!result) return false;
    if (state.Produced != DeclaredUncompressedSize(Item)) return DecodeFailed(state, TZAErrorDetail::Size);
    if (Item.CentralDir.extractVersion >= kStrongEncryptionVersion) return true;
    // Step E: an AES entry is verified by its authentication code instead.
    if (state.Aes) {
        return AesEntryIsIntact(*state.Transform, *state.Source, Item, state.Crc) ||
               DecodeFailed(state, TZAErrorDetail::AuthenticationCode);
    }
    return (state.Crc ^ 0xFFFFFFFFu) == Item.CentralDir.crc32 || DecodeFailed(state, TZAErrorDetail::Crc32);
}

bool TZABaseArchiver::DecodeFailed(const TZADecodeState& State, TZAErrorDetail Check) {
    // Data decoded with a password that failed its check is garbage; the password is the cause.
    FDecodeFailure = State.PasswordRejected ? TZAErrorDetail::WrongPassword : Check;
    return false;
}

bool TZABaseArchiver::DecodeItemData(TZADecodeState& State) {
    FSkipFile = false;
    TStream& source = *State.Source;
    // Step B: an AES entry's data shrinks by the transform's start and end blocks.
    if (State.Encrypted) State.DataSize -= State.Aes ? AesStorageOverhead(*State.Transform) : kPkzipHeaderSize;

    if (State.Encrypted) {
        const std::int64_t headerStart = source.Position();
        bool wrong;
        do {
            source.SetPosition(headerStart);
            // Step C: an AES entry checks its password verifier here.
            if (State.Aes) {
                wrong = !AesPasswordIsRight(*State.Transform, source);
            } else {
                wrong = FPassword.empty() ||
                        !CheckPkzipHeader(source, FPassword, State.LocalHeader.genPurposeFlag,
                                          State.LocalHeader.lastModTime, State.LocalHeader.crc32, State.Keys);
            }
            if (FSuppressPasswordEvent) {
                if (!State.Aes && FPassword.empty()) {
                    CheckPkzipHeader(source, FPassword, State.LocalHeader.genPurposeFlag,
                                     State.LocalHeader.lastModTime, State.LocalHeader.crc32, State.Keys);
                }
                State.PasswordRejected = wrong;
                break;
            }
            if (wrong) {
                DoPassword(State.Item->Name, FPassword, FSkipFile);
                if (State.Aes) RenewAesKeys(*State.Transform);
            }
        } while (wrong && !FSkipFile);
        if (FSkipFile) return false;
    }

    // A block never holds more than the entry's data, so small entries get a small buffer.
    const std::int64_t largestBlock = std::clamp<std::int64_t>(State.DataSize, 0, kBlockSize);
    State.Input.assign(static_cast<std::size_t>(largestBlock) + kInputSpare, 0);
    if (!State.Inflater.Init()) return false;

    State.Consumed = 0;
    State.Produced = 0;
    while (State.Consumed < State.DataSize) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockSize, State.DataSize - State.Consumed));
        if (!ReadDataBlock(State, n)) return DecodeFailed(State, TZAErrorDetail::TruncatedData);
        if (!DecodeDataBlock(State, n)) return DecodeFailed(State, TZAErrorDetail::InflateData);
        State.Consumed += n;
        if (State.Overflow) return DecodeFailed(State, TZAErrorDetail::Size);
        if (FProgressCancel) break;
    }
    return true;
}

bool TZABaseArchiver::ReadDataBlock(TZADecodeState& State, std::int32_t Count) {
    std::int64_t arrived = State.Source->Read(State.Input.data(), Count);
    // Only a multi-volume archive continues on another volume; in a single file a short read
    // means the data is cut off.
    while (arrived < Count && FSpanningMode != smNone) {
        State.Volume.SetVolumeNumber(State.Volume.VolumeNumber() + 1);
        OpenVolume(State.Volume);
        State.Source = FCompressedStream.get();
        State.Source->SetPosition(0);
        arrived += State.Source->Read(State.Input.data() + arrived, Count - arrived);
        if (State.Source->Position() == 0) break;
    }
    return arrived == Count;
}

bool TZABaseArchiver::DecodeDataBlock(TZADecodeState& State, std::int32_t Count) {
    if (Count <= 0) return false;
    std::uint8_t* input = State.Input.data();
    // Step D: an AES entry decrypts the block through its transform here.
    if (State.Aes) DecryptAesBlock(*State.Transform, input, Count);
    else if (State.Encrypted) PkzipDecryptBuffer(input, Count, State.Keys);

    // Writes output bytes, never beyond the declared size: an entry that would produce more is
    // corrupt, and what fits stays written.
    auto emit = [&](const std::uint8_t* bytes, std::int64_t length) -> bool {
        const std::int64_t room = State.OutputLimit - State.Produced;
        if (length > room) {
            State.Overflow = true;
            length = std::max<std::int64_t>(room, 0);
        }
        State.Crc = Crc32Update(State.Crc, bytes, static_cast<std::size_t>(length));
        State.Produced += length;
        if (length > 0 && !WriteOutputBlock(*State.Dest, bytes, static_cast<std::int32_t>(length))) return false;
        return !State.Overflow;
    };

    if (State.Item->CompressionMethod == kZipMethodStored) {
        for (std::int32_t walked = 0; walked < Count;) {
            const std::int32_t piece = std::min(kStoredPiece, Count - walked);
            FProgress = State.Consumed + walked + piece;
            if (!ReportDecodeProgress(*State.Item)) break;
            if (!emit(input + walked, piece)) break;
            walked += piece;
        }
        return true;
    }

    z_stream& z = State.Inflater.Stream();
    std::uint32_t available = static_cast<std::uint32_t>(Count);
    if (State.Consumed == 0) {
        // Raw deflate data gets a zlib header so that the wrapped inflater accepts it; the stream
        // then ends without its Adler-32 trailer, which the Z_BUF_ERROR rule below accepts.
        std::memmove(input + kInputSpare, input, static_cast<std::size_t>(Count));
        input[0] = 0x78;
        input[1] = 0x01;
        available += kInputSpare;
    }
    z.next_in = input;
    z.avail_in = available;
    if (!State.Output) State.Output.reset(new std::uint8_t[kBlockSize]);
    for (;;) {
        z.next_out = State.Output.get();
        z.avail_out = static_cast<uInt>(kBlockSize);
        FProgress = State.Produced;
        if (!ReportDecodeProgress(*State.Item)) break;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc < 0) {
            if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
            return false;
        }
        const std::int64_t produced = static_cast<std::int64_t>(kBlockSize - z.avail_out);
        if (!emit(State.Output.get(), produced)) break;
        if ((z.avail_out > 0 && z.avail_in == 0) || rc == Z_STREAM_END) break;
    }
    return true;
}

bool TZABaseArchiver::WriteOutputBlock(TStream& Dest, const std::uint8_t* Buffer, std::int32_t Count) {
    const std::int64_t start = Dest.Position();
    for (;;) {
        if (Dest.Write(Buffer, Count) == Count) return true;
        bool cancel = true;
        DoDiskFull(-1, FFileName, cancel);
        if (cancel) {
            FProgressCancel = true;
            return false;
        }
        Dest.SetPosition(start);
    }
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

}  // namespace folio
