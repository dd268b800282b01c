// The directory manager: reads the central directory of a ZIP archive from a byte stream (end
// record, zip64 records, directory records with names, extra fields and comments) into the entry
// catalogue, works out where an archive appended to a program starts, and rebuilds the catalogue
// from local headers when the directory cannot be read. Every record read is untrusted: each size
// and count is checked against what the stream holds before it is used, and every offset and size
// computed from them is checked against overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "archive/ZADirArray.h"
#include "archive/ZAErrors.h"
#include "archive/ZAZipFormat.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

class TZABaseArchiver;
class TZAVolumeNumberInfo;

// Reader of the archiver's own Unicode-name extra field (ID 0x554E): "NUCX", a signed length n in
// UTF-16 code units, then the name in UTF-16 LE.
class TUnicodeExtendedInfo {
public:
    static constexpr std::uint32_t kSignature = 0x5843554E;  // "NUCX"

    // Reads the field's data; false (Name untouched) when it does not start with "NUCX". A negative
    // length gives an empty name; a name cut short by the data keeps the code units present.
    bool Load(const std::uint8_t* Data, std::size_t Size);
    bool LoadFromStream(TStream& Stream);

    const String& Name() const { return FName; }
    std::uint32_t AdditionalSignature() const { return FAdditionalSignature; }

private:
    String FName;
    std::uint32_t FAdditionalSignature = 0;
};

// One manager per open archive. The stream belongs to the archiver. Raised EZAExceptions carry
// no component name; stream failures are the platform's EReadError.
class TZADirManager {
public:
    // Only reading managers exist (bCreate must be false: this system writes no archives).
    TZADirManager(TStream* Stream, bool bCreate, TZABaseArchiver* Arc);
    TZADirManager(const TZADirManager&) = delete;
    TZADirManager& operator=(const TZADirManager&) = delete;

    // Searches the end record into CentralDirEnd and reloads ArchiveComment. True whenever the
    // archiver's OpenCorruptedArchives is set, else whether a valid end record was found.
    bool HasCentralDirEnd();
    // Fills CDir from the archive. Natives 40 (zip64 end record missing), 57 (sizes beyond the
    // stream), 35 (rebuild found no local header, or none that makes an entry), 44 (rebuild of a
    // multi-volume archive), 58/59 (name index), or the platform's EReadError.
    void LoadDir();
    // Whether the last LoadDir rebuilt the catalogue from local headers instead of reading the
    // central directory (which was missing or damaged).
    bool Recovered() const { return FRecovered; }
    // Why catalogue entry Index must not be decoded, None when it may: Overlap when its local data
    // overlaps another entry's (several directory records over one entry: an overlap bomb),
    // TruncatedData when the rebuild found its header but its data descriptor is cut off.
    TZAErrorDetail EntryDefect(int Index) const;
    // Adds StubSize to the local-header offset of every entry that is not a directory; an offset
    // in the zip64 field, or one the sum no longer fits in 32 bits, is kept in the zip64 field.
    void ApplyStubOffset();
    // The backward end-record search over the last 65600 bytes. True with position set when a
    // valid record was found; otherwise position -1 and record holds the last rejected candidate.
    bool FindCentralDirEnd(TZAZipCentralDirEnd& Record, std::int64_t& Position,
                           std::uint32_t Signature = kZipCentralDirEndSignature);
    // The stream the manager reads (after a volume switch, the archiver's new one).
    TStream* Stream() const { return FCompressedStream; }
    void SetStream(TStream* Stream);

    // ---- fields, in declared order ----
    TStream* FCompressedStream;
    bool FCreate;
    bool FIsCustomStream = false;
    TZABaseArchiver* FArc;
    TZADirArray RBCDir;  // kept empty by the reader
    TZADirArray CDir;    // the catalogue
    AnsiString ArchiveComment;
    TZAZip64CentralDirEndLocator Zip64CentralDirEndLocator;
    TZAZip64CentralDirEnd Zip64CentralDirEnd;
    TZAZipCentralDirEnd CentralDirEnd;
    // Absolute position of the first entry's local header (for an archive without entries, of
    // the end record); 0 when no matching header was found or the archive has several volumes.
    std::int64_t StubSize = 0;
    bool FZip64 = false;
    bool Aborted = false;
    // Where the first directory record was read (after a rebuild: the stream size); the upper
    // bound of entry data.
    std::int64_t CentralDirOffset = 0;

private:
    class Reader;
    struct LocalEntry;

    void ReadCatalogue();
    // Marks every entry whose [local header, local header + compressed size) overlaps another
    // entry's on the same disk.
    void MarkOverlaps();
    void MarkDefect(int Index, TZAErrorDetail Detail);
    // Sorts the marks by entry and keeps the last one of each entry.
    void SettleDefects();
    // The local data of an entry: [header, header + compressed size) on its disk.
    struct TExtent {
        std::uint32_t Disk;
        std::uint64_t Start;
        std::uint64_t End;
    };
    TExtent ExtentOf(int Index) const;

    bool IsValidCentralDirEnd(const TZAZipCentralDirEnd& record, std::int64_t p, std::int64_t streamSize) const;
    bool ReadZip64Locator(std::int64_t& p);
    bool ReadZip64CentralDirEnd(std::int64_t& p);
    // Reads a zip64 end record at position at into Zip64CentralDirEnd; false when none is there.
    bool ReadZip64CentralDirEndAt(std::uint64_t at);
    struct ChunkCache {
        std::vector<std::uint8_t> Bytes;
        std::int64_t Pos = -1;  // stream position of Bytes[0]; -1 when empty
    };

    bool OpenCorrupted() const;
    bool OemFileNames() const;
    bool Spanning() const;
    void ReadEntries(std::int64_t start, std::uint64_t count, TZAVolumeNumberInfo& volume);
    void ReadEntry(Reader& reader, int i);
    void ParseExtraField(int i, const std::vector<std::uint8_t>& extra);
    String DecodeName(const AnsiString& raw, bool applyOem) const;
    void ComputeStubSize(std::int64_t p);
    bool IsMatchingLocalHeader(std::int64_t q);
    std::int64_t FindSignatureForward(std::int64_t start, std::uint32_t signature);
    bool OffsetsAreAbsolute();
    // Whether a local header that fits item (signature, name length, method, encryption bit)
    // stands at q.
    bool IsEntryHeaderAt(const TDirItem& item, std::uint64_t q);
    void CheckCompressedSizes();
    // endRecordSeen: the load's end-record search saw a record with the ZIP signature, which
    // decides whether names in the scan get the OEM conversion.
    void RecoverDirectory(bool endRecordSeen);
    void ScanLocalHeaders(bool endRecordSeen);
    // Reads the local header at h and appends the entry it describes when it is plausible.
    // Returns where the scan goes on: after the entry's data when that lies in the stream, else
    // 4 bytes on.
    // confirmed turns false when the entry's data is not followed by a record.
    std::int64_t RecoverEntry(std::int64_t h, bool endRecordSeen, bool& confirmed);
    // Reads the local header at h into entry; false when it is not one a writer would make (an
    // unknown version or method, a name that is missing, cut off or not a name).
    bool ReadLocalEntry(std::int64_t h, LocalEntry& entry);
    // Whether the stream at `at` holds what follows an entry's data, or ends there.
    bool FollowedByRecord(std::uint64_t at);
    // False when the catalogue cannot take the entry (its slot is given back).
    bool AppendRecoveredEntry(const LocalEntry& entry, bool endRecordSeen);
    std::int64_t FindLocalHeader(std::int64_t start);
    // The first data descriptor at or after start: 16 bytes with 32-bit sizes, or with zip64 24
    // bytes with 64-bit sizes. False when there is none or it is cut off by the end of the stream.
    bool FindDataDescriptor(std::int64_t start, bool zip64, LocalEntry& entry);
    void OpenDirVolume(const TZAVolumeNumberInfo& descriptor);
    void ResetCentralDir();
    void ResetCaches();
    // The stream's size, asked once per load and per stream (each ask costs the OS a call).
    void RefreshStreamSize();
    // Reads count bytes at pos into buffer; returns how many could be read.
    std::int64_t ReadAt(std::int64_t pos, void* buffer, std::int64_t count);
    // First position >= start where the 4 signature bytes stand, or -1. Each kind of search keeps
    // its last chunk, so a forward walk over many hits reads every byte about once.
    std::int64_t SearchForward(ChunkCache& cache, std::int64_t start, std::uint32_t signature, std::int64_t chunkSize);
    // count bytes at pos, from the cache when it holds them, else from the stream; returns how
    // many could be had.
    std::int64_t PeekAt(const ChunkCache& cache, std::int64_t pos, void* buffer, std::int64_t count);

    ChunkCache FStubSearch;        // FindSignatureForward, 10000-byte chunks
    ChunkCache FHeaderSearch;      // FindLocalHeader, 65535-byte chunks
    ChunkCache FDescriptorSearch;  // FindDataDescriptor, 65535-byte chunks
    // Result of the last data-descriptor search (first hit at or after FDescriptorFrom).
    std::int64_t FDescriptorFrom = -1;
    std::int64_t FDescriptorHit = -1;
    std::int64_t FStreamSize = 0;
    bool FRecovered = false;
    // How far past its recorded position the zip64 end record was found (0: where recorded).
    std::int64_t FZip64Shift = 0;
    // Refused entries with the reason, by entry index (sorted after loading); usually empty.
    std::vector<std::pair<int, TZAErrorDetail>> FDefects;
};

}  // namespace folio
