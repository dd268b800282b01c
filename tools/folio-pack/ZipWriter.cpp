/*
 * Writes a plain ZIP archive, without zip64, to a stream that may already hold other data. Each
 * entry goes out at once as a local header and its data, and is also kept in entries_ so that
 * Finish can write the central directory from it. AddFile reads its source twice, first for the
 * CRC and size and then to compress and encrypt, so sources must be seekable; the output must be
 * too, because the packed size is filled in afterwards. Entries are added first and Finish is
 * called once, after which further calls to add or finish throw.
 */
#include "tools/folio-pack/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "archive/ZAZipConsts.h"
#include "crypto/Crc32.h"
#include "crypto/PkzipClassic.h"

namespace folio::pack {

namespace {

// Version 2.0 is what deflate and the traditional cipher need; 1.0 suffices for a folder.
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionFolder = 10;
// Made by a Unix host, version 2.0: readers then take the mode in the high word of the external
// attributes, while the low byte keeps the DOS attributes that DOS-minded readers look at.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;
// The Unix mode sits in the high word: octal 0040755, a directory with mode 0755, is 0x41ED and so
// gives 0x41ED0000 before the DOS bit is added. A regular file with mode 0644 gives 0x81A40000 in
// the same way.
constexpr std::uint32_t kFolderAttributes = (0040755u << 16) | kDosDirectoryAttribute;
constexpr std::uint32_t kFileAttributes = (0100644u << 16) | kDosArchiveAttribute;

// Size of the read and output buffers, so memory use does not grow with the size of a file.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Collects a record in memory and writes it in one go. Numbers are stored low byte first, as ZIP
// requires, whatever the machine's own order: U32(0x11223344) adds 44 33 22 11.
class TByteWriter {
public:
    void U16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Bytes(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void WriteTo(TStream& out) const { out.WriteBuffer(bytes_.data(), static_cast<std::int64_t>(bytes_.size())); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Owns one raw-deflate stream at the best level.
class TDeflater {
public:
    TDeflater() {
        // The negative window size selects raw deflate, without the zlib header and checksum,
        // which is the form ZIP entries hold.
        if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EZipWriteError(S("Cannot start the deflate compressor"));
    }
    ~TDeflater() { deflateEnd(&z_); }
    // A copied z_stream would share zlib's internal state with the first, and both destructors
    // would then free it.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    z_stream& Stream() { return z_; }

private:
    z_stream z_{};
};

// Serves as a narrowing cast for header fields and, where the result is ignored, as a plain limit
// check; what names the culprit in the message.
std::uint32_t Checked32(std::uint64_t value, const String& what) {
    if (value > kMax32) throw EZipWriteError(what + S(" does not fit a ZIP archive without zip64 (4 GiB limit)"));
    return static_cast<std::uint32_t>(value);
}

// Reads from the current position to the end and leaves the source there, so the caller must
// rewind. An empty source gives size 0 and CRC 0, as the starting value and the final XOR cancel
// out.
std::uint32_t CrcOfRest(TStream& source, std::uint64_t& size) {
    std::vector<std::uint8_t> buffer(kBlockSize);
    std::uint32_t crc = 0xFFFFFFFFu;
    size = 0;
    for (;;) {
        const auto got = source.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        if (got <= 0) break;
        crc = Crc32Update(crc, buffer.data(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

// An empty password means that files are stored without encryption. The stream is used until
// Finish returns, so it must live that long.
TZipWriter::TZipWriter(TStream& out, AnsiString password) : out_(out), password_(std::move(password)) {}

std::uint64_t TZipWriter::Position() { return static_cast<std::uint64_t>(out_.Position()); }

// The limit is on UTF-8 bytes, because the header's length field has 16 bits: 40000 letters of two
// bytes each make 80000 bytes and are refused.
std::string TZipWriter::CheckedName(const String& name) {
    std::string utf8 = StringToUtf8(name);
    if (utf8.empty() || utf8.size() > 0xFFFF) throw EZipWriteError(S("Entry name is empty or too long: ") + name);
    return utf8;
}

// A folder is only a header whose name ends in a slash; it has no data, so it is neither
// compressed nor encrypted even when a password is set.
void TZipWriter::AddFolder(const String& name, std::uint32_t dosDateTime) {
    if (finished_) throw EArgumentError(S("TZipWriter: entry added after Finish"));
    Entry entry;
    entry.name = CheckedName(name);
    if (entry.name.back() != '/') entry.name += '/';
    entry.flags = kZipFlagUtf8Name;
    entry.method = kZipMethodStored;
    entry.dosDateTime = dosDateTime;
    entry.externalAttr = kFolderAttributes;
    entry.headerOffset = Position();
    Checked32(entry.headerOffset, S("The archive"));
    WriteLocalHeader(entry);
    entries_.push_back(std::move(entry));
}

void TZipWriter::AddFile(const String& name, TStream& source, std::uint32_t dosDateTime) {
    if (finished_) throw EArgumentError(S("TZipWriter: entry added after Finish"));
    Entry entry;
    entry.name = CheckedName(name);
    entry.flags = kZipFlagUtf8Name | kZipFlagMaximumCompression | (password_.empty() ? 0 : kZipFlagEncrypted);
    entry.method = kZipMethodDeflated;
    entry.dosDateTime = dosDateTime;
    entry.externalAttr = kFileAttributes;
    entry.headerOffset = Position();
    Checked32(entry.headerOffset, S("The archive"));

    const auto start = source.Position();
    // Stops an oversized file before all of it is read. The lower bound of 0 keeps a position
    // beyond the end from turning into a huge unsigned number.
    Checked32(static_cast<std::uint64_t>(std::max<std::int64_t>(source.Size() - start, 0)), name);
    entry.crc = CrcOfRest(source, entry.size);
    // Checked again because this is the number of bytes really read, which can differ from what
    // Size() said.
    Checked32(entry.size, name);
    source.SetPosition(start);

    WriteLocalHeader(entry);
    std::uint32_t crcSeen = 0;
    std::uint64_t sizeSeen = 0;
    entry.packedSize = WriteData(source, entry, crcSeen, sizeSeen);
    // The header and the encryption header were built from the first pass, so a file that differs
    // on the second cannot be stored correctly. The entry is not added to entries_, but its bytes
    // remain in the output, which the caller has to discard.
    if (crcSeen != entry.crc || sizeSeen != entry.size)
        throw EZipWriteError(name + S(" changed while it was being packed"));
    Checked32(entry.packedSize, name);

    // The packed size is known only now; patch it into the local header (offset 18).
    const auto end = Position();
    // Signature 4, five 16-bit fields 10 and CRC 4 make 18 bytes before this field; for a header
    // at 1000 the patch covers bytes 1018 to 1021.
    out_.SetPosition(static_cast<std::int64_t>(entry.headerOffset + 18));
    TByteWriter patch;
    patch.U32(static_cast<std::uint32_t>(entry.packedSize));
    patch.WriteTo(out_);
    // Back to the end, or the next header would overwrite the data just written.
    out_.SetPosition(static_cast<std::int64_t>(end));
    entries_.push_back(std::move(entry));
}

// Sends the source through deflate and then the cipher, block by block. The CRC and size of what
// it read go back to AddFile for comparison; the result counts the encryption header as well, as
// ZIP's packed size does.
std::uint64_t TZipWriter::WriteData(TStream& source, const Entry& entry, std::uint32_t& crcSeen,
                                    std::uint64_t& sizeSeen) {
    std::uint64_t packed = 0;
    const bool encrypted = !password_.empty();
    TZAPkzipClassicKeys keys;
    if (encrypted) {
        std::array<std::uint8_t, kPkzipHeaderSize> header{};
        // Needs the entry's CRC, one reason for the earlier pass over the source. It also prepares
        // keys, whose state then runs on through every encrypted block, so blocks must be
        // encrypted in the order they are written.
        PkzipEncryptHeader(password_, entry.flags, static_cast<std::uint16_t>(entry.dosDateTime), entry.crc, keys,
                           header.data());
        out_.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        packed += header.size();
    }

    TDeflater deflater;
    z_stream& z = deflater.Stream();
    std::vector<std::uint8_t> in(kBlockSize), outBuf(kBlockSize);
    std::uint32_t crcRegister = 0xFFFFFFFFu;
    sizeSeen = 0;
    int flush = Z_NO_FLUSH;
    do {
        const auto got = source.Read(in.data(), static_cast<std::int64_t>(in.size()));
        // The end of the source is noticed only by a read that returns nothing, so the finishing
        // round has no input. If reads fill the buffer, 150000 bytes take rounds of 65536, 65536,
        // 18928 and 0; an empty file takes just the last and still yields a valid deflate stream.
        if (got <= 0) flush = Z_FINISH;
        const auto count = static_cast<std::size_t>(got > 0 ? got : 0);
        crcRegister = Crc32Update(crcRegister, in.data(), count);
        sizeSeen += count;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(count);
        int rc = Z_OK;
        do {
            z.next_out = outBuf.data();
            z.avail_out = static_cast<uInt>(outBuf.size());
            rc = deflate(&z, flush);
            // Z_BUF_ERROR is let through on purpose: it only means that a call had nothing left to
            // do, which happens when the previous one filled the output buffer exactly.
            if (rc == Z_STREAM_ERROR) throw EZipWriteError(S("The deflate compressor failed"));
            const std::size_t produced = outBuf.size() - z.avail_out;
            if (encrypted) PkzipEncryptBuffer(static_cast<std::int32_t>(produced), 0, outBuf.data(), keys);
            out_.WriteBuffer(outBuf.data(), static_cast<std::int64_t>(produced));
            packed += produced;
        } while (z.avail_out == 0);
        if (flush == Z_FINISH && rc != Z_STREAM_END) throw EZipWriteError(S("The deflate compressor did not finish"));
    } while (flush != Z_FINISH);
    crcSeen = crcRegister ^ 0xFFFFFFFFu;
    return packed;
}

// The fixed part is 30 bytes, followed by the name, and AddFile's patch depends on this field
// order. For a file the packed size is not yet known here. The low half of dosDateTime, the time,
// goes before the date.
void TZipWriter::WriteLocalHeader(const Entry& entry) {
    TByteWriter w;
    w.U32(kZipLocalHeaderSignature);
    w.U16(entry.method == kZipMethodStored ? kVersionFolder : kVersionDeflate);
    w.U16(entry.flags);
    w.U16(entry.method);
    w.U16(static_cast<std::uint16_t>(entry.dosDateTime));
    w.U16(static_cast<std::uint16_t>(entry.dosDateTime >> 16));
    w.U32(entry.crc);
    w.U32(static_cast<std::uint32_t>(entry.packedSize));
    w.U32(static_cast<std::uint32_t>(entry.size));
    w.U16(static_cast<std::uint16_t>(entry.name.size()));
    w.U16(0);
    w.Bytes(entry.name);
    w.WriteTo(out_);
}

// Repeats the local header's values and adds the attributes and the header's offset, in 46 bytes
// plus the name. By now the packed size is final, so nothing needs patching.
void TZipWriter::WriteCentralRecord(const Entry& entry) {
    TByteWriter w;
    w.U32(kZipCentralDirSignature);
    w.U16(kVersionMadeBy);
    w.U16(entry.method == kZipMethodStored ? kVersionFolder : kVersionDeflate);
    w.U16(entry.flags);
    w.U16(entry.method);
    w.U16(static_cast<std::uint16_t>(entry.dosDateTime));
    w.U16(static_cast<std::uint16_t>(entry.dosDateTime >> 16));
    w.U32(entry.crc);
    w.U32(static_cast<std::uint32_t>(entry.packedSize));
    w.U32(static_cast<std::uint32_t>(entry.size));
    w.U16(static_cast<std::uint16_t>(entry.name.size()));
    w.U16(0);  // extra field
    w.U16(0);  // comment
    w.U16(0);  // disk number
    w.U16(0);  // internal attributes
    w.U32(entry.externalAttr);
    w.U32(static_cast<std::uint32_t>(entry.headerOffset));
    w.Bytes(entry.name);
    w.WriteTo(out_);
}

// Writes the directory and the 22-byte end record but not the comment: a caller that passes a
// length other than 0 must append exactly that many bytes itself. finished_ is set first, so a
// failed Finish cannot be repeated.
void TZipWriter::Finish(std::uint16_t commentLength) {
    if (finished_) throw EArgumentError(S("TZipWriter: Finish called twice"));
    finished_ = true;
    if (entries_.size() > 0xFFFF)
        throw EZipWriteError(S("More than 65535 entries do not fit a ZIP archive without zip64"));
    const auto directoryStart = Position();
    for (const auto& entry : entries_) WriteCentralRecord(entry);
    const auto directorySize = Position() - directoryStart;

    TByteWriter w;
    w.U32(kZipCentralDirEndSignature);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<std::uint16_t>(entries_.size()));
    // The entry count appears twice, for this disk and for the whole archive; they are equal
    // because the archive is a single disk, number 0.
    w.U16(static_cast<std::uint16_t>(entries_.size()));
    w.U32(Checked32(directorySize, S("The central directory")));
    w.U32(Checked32(directoryStart, S("The archive")));
    w.U16(commentLength);
    w.WriteTo(out_);
}

}  // namespace folio::pack
