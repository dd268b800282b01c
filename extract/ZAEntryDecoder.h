// The decoder of one entry's data, as a chain of small stages: the entry's input (exactly its
// data, continuing on the next volume where a volume ends), an optional cipher stage (PKWARE or
// AES), an inflate stage (raw deflate) or a stored copy, and a checked sink (CRC-32, the output
// bound, progress and the disk-full retry). The archiver owns one decoder and runs every entry
// through it, so its buffers and its inflater are made once and reused from entry to entry.
//
// The decoder knows the archiver only through TZADecodeHost: the password and its event, progress,
// the disk-full event and the volumes. One decoder serves one archiver on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

// What the decoder asks of the archiver it works for.
class TZADecodeHost {
public:
    virtual ~TZADecodeHost() = default;
    // The archiver's password as it stands now (the password event may change it).
    virtual const AnsiString& Password() const = 0;
    // Whether the password event is suppressed: the entry is decoded whatever the check says.
    virtual bool PasswordEventSuppressed() const = 0;
    // Runs the password event for the entry; true when the entry is to be skipped.
    virtual bool AskPassword(const TDirItem& Item) = 0;
    // The entry's progress maximum, against which Progress reports.
    virtual void SetProgressMaximum(std::int64_t Maximum) = 0;
    // Reports Done bytes of the entry's progress maximum; false when cancelled.
    virtual bool Progress(const TDirItem& Item, std::int64_t Done) = 0;
    // Runs the disk-full event after a short write; true to write again, false when cancelled.
    virtual bool RetryAfterDiskFull() = 0;
    // Makes Volume the open volume and returns its stream (the request events may run).
    virtual TStream& OpenVolume(const TZAVolumeNumberInfo& Volume) = 0;
    // Whether a progress or disk-full handler has cancelled the work.
    virtual bool Cancelled() const = 0;
    // A new, unkeyed AES transform for an entry of the given key strength in bits.
    virtual std::unique_ptr<TZACryptoTransform> CreateAesTransform(std::int32_t StrengthBits) = 0;
    // Whether the archive is one file (no volumes): the data then ends at the central directory.
    virtual bool SingleVolume() const = 0;
    // Offset of the central directory in the archive stream.
    virtual std::int64_t CentralDirOffset() const = 0;
    // Moves the data of a PKWARE entry decrypted ahead (extract/ZAReadAhead.h) into Plain: the
    // DataSize bytes after the encryption header at DataStart of Source, decrypted under the
    // password that stands now. False when Item's data was not read ahead that way.
    virtual bool TakeDecryptedAhead(const TDirItem& Item, const TStream& Source, std::int64_t DataStart,
                                    std::int64_t DataSize, std::vector<std::uint8_t>& Plain) = 0;
};

// Whether the decoder runs Item through the PKWARE stage: encrypted, and not an AES entry.
bool DecodesWithPkzipStage(const TDirItem& Item);

// The entry's input: reads exactly the entry's data bytes, from the stream at the data's start
// and then from the following volumes, each from its first byte; or serves them from memory
// where they were read (and decrypted) ahead.
class TZAEntryInput {
public:
    // Source stands at the entry's data; Volume is the volume Source belongs to.
    void Start(TStream& Source, const TZAVolumeNumberInfo& Volume, bool MultiVolume);
    // From now on the data comes from Data (what follows the cipher's header), not the stream.
    void Serve(std::vector<std::uint8_t> Data);
    // The next Count bytes: read into Buffer, or where they stand in the served data. Null when
    // the archive (or the served data) ends first: the data is cut off.
    std::uint8_t* Next(TZADecodeHost& Host, std::uint8_t* Buffer, std::int32_t Count);
    // The stream the next byte comes from (for the cipher's header and trailer).
    TStream& Stream() { return *stream_; }
    // Frees the served data.
    void Release() noexcept;

private:
    bool Read(TZADecodeHost& Host, std::uint8_t* Buffer, std::int32_t Count);

    TStream* stream_ = nullptr;
    TZAVolumeNumberInfo volume_;
    bool multiVolume_ = false;
    bool serving_ = false;
    std::vector<std::uint8_t> served_;
    std::size_t servedAt_ = 0;
};

// A cipher stage: the entry's encryption header (check-password), its data (decrypt) and, for
// AES, the authentication code after the data (verify-tail).
class TZACipherStage {
public:
    virtual ~TZACipherStage() = default;
    // Bytes of the entry's data that are the cipher's own (header and trailer).
    virtual std::int64_t Overhead() const = 0;
    // Reads the encryption header at Source's position and checks Password against it; Source
    // then stands at the first encrypted data byte. The caller seeks back before asking again.
    virtual bool CheckPassword(TStream& Source, const AnsiString& Password) = 0;
    // Decoding goes on after a failed check (the password event is suppressed): prepares the
    // keys of Password from the header at Source where the check left them unmade.
    virtual void AcceptUnchecked(TStream& Source, const AnsiString& Password) = 0;
    // Decrypts Count bytes of Block in place, continuing from the previous block.
    virtual void Decrypt(std::uint8_t* Block, std::int32_t Count) = 0;
    // Whether the cipher judges the entry itself (AES: by its authentication code, not its CRC).
    virtual bool VerifiesEntry() const = 0;
    // Reads the trailer at Source's position and judges the entry (Crc: the finished CRC-32 of the
    // output). Only asked when VerifiesEntry.
    virtual bool VerifyTail(TStream& Source, std::uint32_t Crc) = 0;
};

// The PKWARE stage of the entry whose local header is Header.
std::unique_ptr<TZACipherStage> MakePkzipStage(const TZAZipLocalHeader& Header);
// The PKWARE stage of an entry whose data was decrypted ahead under the password that stands.
std::unique_ptr<TZACipherStage> MakeDecryptedAheadStage();
// The AES stage for Item, with a transform made by Host (ZAAesEntries.cpp).
std::unique_ptr<TZACipherStage> MakeAesStage(TZADecodeHost& Host, const TDirItem& Item);

// The inflate stage: raw deflate data in, output out, streaming in fixed memory. Reset before each
// entry; the state is kept from entry to entry.
class TZAInflater {
public:
    enum class TResult {
        Progress,   // output was made or input consumed; more may follow
        StreamEnd,  // the deflate stream is complete (later input is not looked at)
        Starved,    // nothing could be done with the input given
        Damaged,    // the data is not valid deflate data
    };
    virtual ~TZAInflater() = default;
    // Ready for a new stream.
    virtual void Reset() = 0;
    // The next input block; its bytes must stay in place until the block is used up.
    virtual void SetInput(const std::uint8_t* Data, std::uint32_t Count) = 0;
    // Inflates into Out (Capacity bytes); Produced is the number of bytes written there.
    virtual TResult Inflate(std::uint8_t* Out, std::uint32_t Capacity, std::uint32_t& Produced) = 0;
    // Input bytes of the current block not yet consumed.
    virtual std::uint32_t InputLeft() const = 0;
};

// The inflater the program links (ZAInflateChoice.cpp): the library's is ISA-L's when built with
// FOLIO_ISAL_INFLATE, else zlib's; the viewer links the zlib choice (folio_inflate_zlib) so that a
// book needs no library a reader's desktop lacks.
std::unique_ptr<TZAInflater> MakeInflater();
// zlib's inflater (ZAInflateZlib.cpp).
std::unique_ptr<TZAInflater> MakeZlibInflater();
// ISA-L's inflater (ZAInflateIsal.cpp; only in a build with FOLIO_ISAL_INFLATE).
std::unique_ptr<TZAInflater> MakeIsalInflater();

// The checked sink: writes output, never past the entry's declared size, keeps the CRC-32 and the
// count, and retries a short write after the disk-full event.
class TZACheckedSink {
public:
    // Limit: the declared uncompressed size; a size beyond what a stream offset can hold lets no
    // byte through.
    void Start(TStream& Dest, std::uint64_t Limit);
    // Writes Length bytes (fewer when they pass the limit); false when they passed it or the write
    // was cancelled.
    bool Write(TZADecodeHost& Host, const std::uint8_t* Bytes, std::int64_t Length);
    std::int64_t Produced() const { return produced_; }
    // Bytes still allowed before the declared size is passed.
    std::int64_t Room() const { return limit_ - produced_; }
    std::uint32_t Crc() const { return crc_ ^ 0xFFFFFFFFu; }
    bool Overflowed() const { return overflow_; }

private:
    bool WriteAll(TZADecodeHost& Host, const std::uint8_t* Bytes, std::int32_t Count);

    TStream* dest_ = nullptr;
    std::int64_t limit_ = 0;
    std::int64_t produced_ = 0;
    std::uint32_t crc_ = 0xFFFFFFFFu;
    bool overflow_ = false;
};

// Decodes entries one after the other. Decode is the whole of one entry; the stages it is made of
// are the members below, each used through its own small interface.
class TZAEntryDecoder {
public:
    explicit TZAEntryDecoder(TZADecodeHost& Host);
    ~TZAEntryDecoder();
    TZAEntryDecoder(const TZAEntryDecoder&) = delete;
    TZAEntryDecoder& operator=(const TZAEntryDecoder&) = delete;

    // Prepares the entry whose local header stands at Source's position (Volume: the volume of
    // Source): reads the header, sizes the data and makes the cipher stage. False when the entry
    // cannot be decoded (Failure says why). Raises neDeflate64 for Deflate64, and what reading the
    // local header raises.
    bool Open(TStream& Source, TStream& Dest, const TDirItem& Item, const TZAVolumeNumberInfo& Volume);
    // The password loop: the header is checked, the password event asked until the password fits
    // or the entry is skipped. False when skipped.
    bool CheckPassword();
    // Whether data blocks remain.
    bool HasData() const;
    // Reads, decrypts and decodes the next block into the sink. False when the entry failed or was
    // cancelled.
    bool DecodeBlock();
    // The checks after the data: size, then CRC-32 or the cipher's verdict.
    bool Finish();
    // Ends the entry: its cipher stage (and an AES entry's transform) is released. Runs on every
    // way out of an entry, exceptions included.
    void Close();

    // Why the last entry failed (None when it did not, or when it was skipped or cancelled).
    TZAErrorDetail Failure() const { return failure_; }
    // Marks the entry as failed for Check; returns false.
    bool Fail(TZAErrorDetail Check);

private:
    bool DecodeStored(const std::uint8_t* Block, std::int32_t Count);
    bool DecodeDeflated(const std::uint8_t* Block, std::int32_t Count);
    void ReserveInput(std::int64_t DataSize);

    TZADecodeHost& host_;
    // Per entry.
    const TDirItem* item_ = nullptr;
    TZAZipLocalHeader header_;
    std::int64_t dataSize_ = 0;  // encrypted or compressed data bytes, the cipher's own excluded
    std::int64_t consumed_ = 0;  // of dataSize_
    bool passwordRejected_ = false;
    bool stopped_ = false;  // cancelled: no more blocks
    TZAErrorDetail failure_ = TZAErrorDetail::None;
    // The stages; input, sink and inflater live as long as the decoder.
    TZAEntryInput input_;
    std::unique_ptr<TZACipherStage> cipher_;
    std::unique_ptr<TZAInflater> inflater_;
    TZACheckedSink sink_;
    std::vector<std::uint8_t> in_;   // one block of entry data; grows to the largest block needed
    std::vector<std::uint8_t> out_;  // the inflater's output block, made on first use
};

}  // namespace folio
