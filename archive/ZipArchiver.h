// The archiver component: a ZIP reading component that opens a plain archive, or one appended to a
// program file, loads its central directory into a catalogue and extracts entries to streams or to
// files below a base folder. TZABaseArchiver holds all state and behaviour; TZipArchiver fixes the
// container format to ZIP. Extraction and selection are member functions defined in extract/.
// A component is used from one thread; the only shared state is the process-wide processing lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/ZACatalogue.h"
#include "archive/ZAExcept.h"
#include "archive/ZATypes.h"
#include "platform/Component.h"
#include "platform/FileSystem.h"  // faDirectory and the other attribute bits an entry reports
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

// --- extraction (extract/) ---
#include "archive/ZAArchiveItem.h"
#include "crypto/CryptoTransform.h"
// --- end extraction ---

namespace folio {

class TZABaseArchiver;
class TZADirManager;  // archive/ZADirManager.h, inside the library

// Options of the component; plain values, copied by Assign.
class TZAOptions {
public:
    TZAStorePathMode StorePath = spRelativePath;
    bool Recurse = true;
    TZAFileShareMode ShareMode = smShareDenyNone;  // writing side only
    TZAOverwriteMode OverwriteMode = omAlways;
    bool CreateDirs = true;
    bool ReplaceReadOnly = true;
    bool SetAttributes = true;
    std::int32_t SearchAttr = kZASearchEveryEntry;
    bool FlushBuffers = true;
    bool OEMFileNames = true;  // names without the UTF-8 flag are read in the OEM code page

    // Copies every field except ShareMode.
    void Assign(const TZAOptions& Source);
};

// Number and kind of one volume of a (possibly multi-volume) archive; numbers are 0-based.
class TZAVolumeNumberInfo {
public:
    TZAVolumeNumberInfo() { Init(); }
    // Kind unknown, number -1, last number -1.
    void Init();

    // True when the number is 0; setting true makes this the first volume (false does nothing).
    bool FirstVolume() const { return FVolumeNumber == 0; }
    void SetFirstVolume(bool Value);
    // With no last number known: whether the kind is vnkLast; else whether number = last number.
    // Setting true copies the last number into the number (false does nothing).
    bool LastVolume() const;
    void SetLastVolume(bool Value);
    std::int32_t VolumeNumber() const { return FVolumeNumber; }
    // Also sets the kind to vnkCustom.
    void SetVolumeNumber(std::int32_t Value);
    TZAVolumeNumberKind VolumeKind() const { return FVolumeKind; }
    bool IsEqualTo(const TZAVolumeNumberInfo& Other) const;

    std::int32_t LastVolumeNumber = -1;

private:
    TZAVolumeNumberKind FVolumeKind = vnkUnknown;
    std::int32_t FVolumeNumber = -1;
};

// Settings of multi-volume archives. Only reading is supported; the sizes matter to writers.
class TZASpanningOptions {
public:
    bool AdvancedNaming = false;
    std::int64_t FirstVolumeSize = 0;
    TZAVolumeSize VolumeSize = vsAutoDetect;
    bool SaveDirToFirstVolume = false;

    std::int64_t CustomVolumeSize() const { return FCustomVolumeSize; }
    // Values below 65536 are raised to 65536.
    void SetCustomVolumeSize(std::int64_t Value);
    void Assign(const TZASpanningOptions& Source);
    // Size limit of the volume being written; -1 means no limit.
    std::int64_t GetVolumeSize(const TZAVolumeNumberInfo& VolumeNumberInfo) const;

private:
    std::int64_t FCustomVolumeSize = 0;
};

// A stream with no content: reads leave the buffer untouched and report every byte, writes
// discard; used as the target when data is decoded only to be checked.
class TNullStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t count) override { return count; }
    std::int64_t Write(const void*, std::int64_t count) override { return count; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    std::int64_t Size() override { return 0; }
    void SetSize(std::int64_t) override {}
};

// Event types. Every handler receives the archiver as Sender first; reference parameters are the
// caller's own variables, so a handler's answer lands in the caller's state. An empty function is
// an unassigned event.
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TZAProgressEvent = std::function<void(TComponent* Sender, double Progress, TZAProcessOperation Operation,
                                            TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAFileProgressEvent =
    std::function<void(TComponent* Sender, const String& FileName, double Progress, TZAProcessOperation Operation,
                       TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZACopyTempFileProgressEvent =
    std::function<void(TComponent* Sender, double Progress, TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAConfirmOverwriteEvent =
    std::function<void(TComponent* Sender, const String& SourceFileName, String& DestFileName, bool& Confirm)>;
using TZAConfirmProcessFileEvent =
    std::function<void(TComponent* Sender, const String& FileName, TZAProcessOperation Operation, bool& Confirm)>;
using TZAOnPasswordEvent =
    std::function<void(TComponent* Sender, const String& FileName, AnsiString& NewPassword, bool& SkipFile)>;
using TZAProcessFileFailureEvent = std::function<void(
    TComponent* Sender, const String& FileName, TZAProcessOperation Operation, std::int32_t NativeError,
    std::int32_t ErrorCode, const String& ErrorMessage, TZAAction& Action)>;
using TZAOnRequestFirstVolumeEvent = std::function<void(TComponent* Sender, String& VolumeFileName, bool& Cancel)>;
using TZAOnRequestLastVolumeEvent = std::function<void(TComponent* Sender, String& VolumeFileName, bool& Cancel)>;
using TZAOnRequestMiddleVolumeEvent =
    std::function<void(TComponent* Sender, std::int32_t VolumeNumber, String& VolumeFileName, bool& Cancel)>;
using TZAOnRequestBlankVolumeEvent =
    std::function<void(TComponent* Sender, std::int32_t VolumeNumber, String& VolumeFileName, bool& Cancel)>;
using TZAOnDiskFullEvent =
    std::function<void(TComponent* Sender, std::int32_t VolumeNumber, const String& VolumeFileName, bool& Cancel)>;
using TZAProcessVolumeFailureEvent =
    std::function<void(TComponent* Sender, TZAProcessOperation Operation, std::int32_t VolumeNumber,
                       const String& VolumeFileName, bool& Cancel)>;
using TZAOnStoreFileEvent = std::function<void(TComponent* Sender, String& FileName, std::int32_t& FileAttr,
                                               AnsiString& Comment, const String& OriginalFileName)>;
using TZAOnExtractFileEvent =
    std::function<void(TComponent* Sender, String& FileName, std::uint32_t& FileAttr, const AnsiString& Comment)>;

// What an extracted entry's file or folder receives besides its data: the archived time (UTC
// seconds from an extra field, else the local DOS date-time) and, for an entry made on Unix, its
// permission bits (already less the umask).
struct TZAEntryStamp {
    std::optional<std::int64_t> UnixTime;
    std::int32_t DosTime = 0;
    std::optional<std::uint32_t> Permissions;
};

// A folder entry's stamp, applied once the batch has written the folder's contents.
struct TZAFolderStamp {
    String BasePath;
    String Folder;
    TZAEntryStamp Stamp;
};

// One entry a batch could not extract: its name as the archive stores it ("/" between folders),
// what the EZAException said (its native number, public code and message) and which check failed.
// A failure that was not the archiver's own (a read error of the archive file, an exception from
// an event handler) ended the batch: NativeError 0, Message its what().
struct TZABatchFailure {
    String FileName;
    std::int32_t NativeError = 0;
    std::int32_t ErrorCode = 0;
    TZAErrorDetail Detail = TZAErrorDetail::None;
    String Message;
};

// What the last ExtractFiles did with the entries it selected, readable after it returned or
// raised. Every selected entry the batch reached lands in exactly one of the counts or in
// Failures; entries after a cancel or an abort are in none (Selected tells how many there were).
struct TZABatchRecord {
    std::int32_t Selected = 0;              // entries the batch selected (files and folders)
    std::int32_t Written = 0;               // files written whole
    std::int32_t Folders = 0;               // folder entries made
    std::int32_t SkippedExisting = 0;       // kept as they were by the overwrite rule or ReplaceReadOnly
    std::int32_t SkippedByEvent = 0;        // left out by OnConfirmProcessFile
    std::int32_t SkippedNoPassword = 0;     // skipped when OnPassword or the password prompt said so
    std::vector<TZABatchFailure> Failures;  // the failed entries in batch order (after any retries)
    bool Cancelled = false;                 // a progress or disk-full event stopped the batch
    bool Aborted = false;                   // a failure was answered with fxaAbort (or nobody was asked)

    std::int32_t Failed() const { return static_cast<std::int32_t>(Failures.size()); }
};

// The archiver. Owns its archive stream, its directory manager (with the catalogue), the option
// objects and the mask lists. Password, BaseDir, Options and the masks survive closing.
// Failures are EZAException carrying this component (its Name prefixes the message) unless a
// function says otherwise.
class TZABaseArchiver : public TComponent {
    friend class TZADirManager;

public:
    explicit TZABaseArchiver(TComponent* AOwner = nullptr);
    // Closes the archive and frees what the component owns.
    ~TZABaseArchiver() override;

    // ---- opening and closing ----
    // Opens FileName, choosing the mode: 0x22 (read/write, deny write) when the file can be opened
    // so, else 0x40 (read only, deny none; the running executable). neBlankFileName for an empty
    // file-name part; neArchiveNotFound for a missing file (this component creates no archives).
    void OpenArchive();
    // Opens FileName with a file-mode word. Natives 10 (empty file-name part), 12 (missing file),
    // 28 (InMemory), 48 (no end record while OpenCorruptedArchives is false), 45 (volume request
    // cancelled), and those of the directory reader (35, 40, 44, 57, 58, 59) or the file stream.
    // A failing check before the close leaves an open archive open.
    void OpenArchive(std::uint16_t Mode);
    // Closes the open archive and releases what a failed open left; never raises.
    void CloseArchive() noexcept;
    // Resets the update counter to 0 when it is positive.
    void CancelUpdate();

    // Which check failed for the entry last handed to OnProcessFileFailure (None when the failure
    // was not a failed check); valid while that event runs and until the next failure.
    TZAErrorDetail FailureDetail() const { return FFailureDetail; }
    // What the last ExtractFiles did (empty before the first one); ExtractToStream leaves it alone.
    const TZABatchRecord& LastBatch() const { return FLastBatch; }

    // ---- published properties ----
    bool ExtractCorruptedFiles() const { return FExtractCorruptedFiles; }
    void SetExtractCorruptedFiles(bool Value) { FExtractCorruptedFiles = Value; }
    TZACompressionLevel CompressionLevel() const { return FCompressionLevel; }
    // Also sets CompressionMode (0, 1, 6, 9) and the compression method.
    void SetCompressionLevel(TZACompressionLevel Value);
    std::uint8_t CompressionMode() const { return FCompressionMode; }
    // neCompressionLevel above 9 (nothing changes); also sets CompressionLevel and the compression
    // method.
    void SetCompressionMode(std::uint8_t Value);
    // Always "6.80 ", whatever the locale; the setter ignores its value.
    String CurrentVersion() const;
    void SetCurrentVersion(const String& Value);
    const AnsiString& Password() const { return FPassword; }
    virtual void SetPassword(const AnsiString& Value);
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& Value) { FFileName = Value; }
    const String& BaseDir() const { return FBaseDir; }
    void SetBaseDir(const String& Value) { FBaseDir = Value; }
    const String& TempDir() const { return FTempDir; }
    void SetTempDir(const String& Value) { FTempDir = Value; }
    TZASpanningMode SpanningMode() const { return FSpanningMode; }
    // Raises the platform's Exception "Cannot set spanning mode on open archive" while active.
    void SetSpanningMode(TZASpanningMode Value);
    TZASpanningOptions& SpanningOptions() { return FSpanningOptions; }
    const String& SFXStub() const { return FSFXStub; }
    void SetSFXStub(const String& Value) { FSFXStub = Value; }
    TZAOptions& Options() { return FOptions; }
    const TZAOptions& Options() const { return FOptions; }
    TStringList& FileMasks() { return FFileMasks; }
    void SetFileMasks(const TStringList& Value);
    TStringList& ExclusionMasks() { return FExclusionMasks; }
    void SetExclusionMasks(const TStringList& Value);
    TStringList& NoCompressionMasks() { return FNoCompressionMasks; }
    void SetNoCompressionMasks(const TStringList& Value);
    // Archives in memory exist only on the writing side, which this component does not have.
    bool InMemory() const { return FInMemory; }

    // ---- events (empty = unassigned) ----
    TZAFileProgressEvent OnFileProgress;
    TZAProgressEvent OnOverallProgress;
    TZACopyTempFileProgressEvent OnCopyTempFileProgress;
    TZAConfirmOverwriteEvent OnConfirmOverwrite;
    TZAConfirmProcessFileEvent OnConfirmProcessFile;
    TNotifyEvent AfterOpen;
    TZAOnPasswordEvent OnPassword;
    TZAProcessFileFailureEvent OnProcessFileFailure;
    TZAOnRequestFirstVolumeEvent OnRequestFirstVolume;
    TZAOnRequestLastVolumeEvent OnRequestLastVolume;
    TZAOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
    TZAOnRequestBlankVolumeEvent OnRequestBlankVolume;
    TZAOnDiskFullEvent OnDiskFull;
    TZAOnStoreFileEvent OnStoreFile;
    TZAOnExtractFileEvent OnExtractFile;

    // ---- public properties ----
    const TZAVolumeNumberInfo& VolumeNumberInfo() const { return FVolumeNumberInfo; }
    // The volume of a split or spanned archive that could not be had when it was needed (its
    // request cancelled: native 45), as the request proposed it; empty when none was missing
    // since the archive was opened.
    const String& MissingVolume() const { return FMissingVolume; }
    // Size of the archive stream; neNotActive while closed.
    std::int64_t Size();
    // Entries that are not directories; neNotActive while closed.
    int FileCount();
    // Whether FileName names an existing file.
    bool Exists() const;
    bool InUpdate() const { return FUpdateCount > 0; }
    bool Active() const { return FActive; }
    // true opens (OpenArchive()), false closes; nothing when unchanged.
    void SetActive(bool Value);
    // The archive comment (raw bytes) while active, else empty.
    AnsiString Comment() const;
    bool OpenCorruptedArchives() const { return FOpenCorruptedArchives; }
    void SetOpenCorruptedArchives(bool Value) { FOpenCorruptedArchives = Value; }
    // Read-only. True while an archive is open whose catalogue was rebuilt from its local headers
    // because the central directory was missing or damaged (possible only with
    // OpenCorruptedArchives): entries may be missing, and an entry whose data was cut off fails
    // with neBadItem. False while closed and for an archive whose directory was read.
    bool Recovered() const;

    // The catalogue of the open archive, read only (empty while closed); see archive/ZACatalogue.h.
    TZACatalogue Catalogue() const;

    // ---- state the library's own modules and tests read ----
    // Directory manager of the open archive (catalogue in DirManager()->CDir); nullptr while closed.
    // Its type is the library's own (archive/ZADirManager.h, not installed).
    TZADirManager* DirManager() const { return DMHandle.get(); }
    // The archive stream; nullptr while closed.
    TStream* CompressedStream() const { return FCompressedStream.get(); }
    std::uint16_t GetFileOpenMode() const { return FileOpenMode; }
    std::uint16_t CompressionMethod() const { return FCompressionMethod; }
    // Whether FileName's extension, lower-cased, contains ".exe".
    static bool IsExeFile(const String& FileName);

    // --- extraction (extract/) ---
    // Starts a search of the open archive's catalogue: FileMask (drive part removed unless
    // StorePath is spFullPathWithDrive, "\" turned into "/"), SearchAttr (attribute filter) and
    // ExclusionMask (matched against whole stored names, unchanged). Returns true and describes the
    // first match in F; false leaves F's public fields as they were. Only while an archive is open.
    bool FindFirst(const String& FileMask, TZAArchiveItem& F, std::int32_t SearchAttr,
                   const String& ExclusionMask = String());
    // Continues the search of F after its last match; same result as FindFirst.
    bool FindNext(TZAArchiveItem& F);
    // Decodes the entry named FileName (found by name, letter case folded, or else as a mask
    // without recursion) into Stream from its current position; the caller owns Stream and
    // repositions it before reading. Raises neNotActive, neUpdateNotEnded, neEntryNotFound and
    // every pipeline failure (neBadItem, neEntryIndex, neDeflate64, neDiskFull, stream errors).
    // A wrong or missing password that nobody could answer (no OnPassword handler, a prompt set
    // that cannot ask) is neBadItem with detail WrongPassword. An entry cancelled, or skipped by OnPassword or the password prompt,
    // returns normally with what was written. Takes no lock, asks no confirmation.
    void ExtractToStream(const String& FileName, TStream& Stream);
    // The same for catalogue entry Index (0 .. FileCount - 1), for a caller that picked the entry
    // itself, for example one of two names that differ only in letter case; neEntryIndex outside
    // the catalogue.
    void ExtractToStream(std::int32_t Index, TStream& Stream);
    // Extracts every entry matching FileMask / SearchAttr / ExclusionMask to disk below BaseDir
    // (or the current folder at the first batch), holding the process lock for the whole batch.
    // Per-entry EZAExceptions go to OnProcessFileFailure (default: a prompt). Where nobody can be
    // asked (no handler, and a prompt set that cannot ask, as NonInteractivePrompts()), the batch
    // ends at the first failing entry and raises its EZAException; an entry whose password is
    // wrong or missing with no OnPassword handler then fails with neBadItem, detail WrongPassword.
    // Other exceptions end the batch and reach the caller. Raises neNotActive / neUpdateNotEnded
    // before the batch. LastBatch() tells what the batch did, also after it raised.
    void ExtractFiles(const String& FileMask, std::int32_t SearchAttr = kZASearchEveryEntry,
                      const String& ExclusionMask = String());
    // --- end extraction ---

protected:
    // Derives FCompressionMethod from CompressionMode; the base sets 0xFFFF.
    virtual void UpdateCompressionMethod();

    // Event dispatchers: each passes this as Sender and applies the default when no handler is set.
    virtual void DoOverallProgress(double Progress, TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                   bool& Cancel);
    virtual void DoFileProgress(const String& FileName, double Progress, TZAProcessOperation Operation,
                                TZAProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase, bool& Cancel);
    virtual void DoConfirmOverwrite(const String& SourceFileName, String& DestFileName, bool& Confirm);
    virtual void DoConfirmProcessFile(const String& FileName, TZAProcessOperation Operation, bool& Confirm);
    virtual void DoPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile);
    virtual void DoProcessFileFailure(const String& FileName, TZAProcessOperation Operation, std::int32_t NativeError,
                                      std::int32_t ErrorCode, const String& ErrorMessage, TZAAction& Action);
    // Volume requests: VolumeFileName is the proposed name on entry and the volume to open on
    // return; numbers are 0-based here and handed to handlers and prompts as number + 1.
    virtual void DoRequestBlankVolume(std::int32_t VolumeNumber, String& VolumeFileName, bool& Cancel);
    virtual void DoRequestFirstVolume(String& VolumeFileName, bool& Cancel);
    virtual void DoRequestLastVolume(String& VolumeFileName, bool& Cancel);
    virtual void DoRequestMiddleVolume(std::int32_t VolumeNumber, String& VolumeFileName, bool& Cancel);
    virtual void DoDiskFull(std::int32_t VolumeNumber, const String& VolumeFileName, bool& Cancel);
    virtual void DoProcessVolumeFailure(TZAProcessOperation Operation, std::int32_t VolumeNumber,
                                        const String& VolumeFileName, bool& Cancel);
    virtual void DoStoreFile(String& FileName, std::int32_t& FileAttr, AnsiString& Comment,
                             const String& OriginalFileName);
    virtual void DoExtractFile(String& FileName, std::uint32_t& FileAttr, const AnsiString& Comment);

    // neNotActive ("Archive is not open") unless Active.
    void CheckActive() const;
    // neUpdateNotEnded while InUpdate.
    void CheckNotInUpdate() const;
    // neSpannedModification outside an update when the catalogue holds entries and SpanningMode is
    // not smNone.
    void CheckSpannedNotModified() const;
    // The processing lock shared by every archiver of the process (recursive).
    static void Lock();
    static void Unlock();

    // ---- volume layer ----
    // Makes the described volume the archive stream: with smNone opens FileName only when no
    // stream is open; otherwise asks for the volume (neOpenAborted when a request is cancelled).
    void OpenVolume(const TZAVolumeNumberInfo& Descriptor);
    // Frees the archive stream and opens AFileName with FileOpenMode as the new one. A failure of
    // the file stream propagates and leaves no archive stream.
    void OpenVolumeStream(const String& AFileName);
    // Name of volume Index (0-based, -1 for the last) of the archive Name under the spanning mode
    // and naming; with CheckExists the other naming is tried when the first name does not exist.
    // A split volume named ".Znn" (or a last part ".ZIP") that does not exist is looked for under
    // its lower-case extension as well.
    String GetVolumeFileName(const String& Name, std::int32_t Index, bool CheckExists = false);

    // --- extraction (extract/) ---
    // The entry decoder (extract/ZAEntryDecoder.h) with the archiver's side of it; made on first
    // use and kept, so its buffers and inflater serve every entry.
    class TZADecoding;
    struct TZADecodingDeleter {
        void operator()(TZADecoding* Decoding) const;
    };

    // Selection.
    bool FindMatchingItem(TZAArchiveItem& F);
    bool ItemMatchesMask(std::int32_t Index, const TInternalSearchRec& Rec);
    // The steps of both ExtractToStream forms before and after the entry is known.
    void BeginStreamExtraction();
    void FinishStreamExtraction(std::int32_t Index, TStream& Stream);
    // Pipeline: ExtractItemToStream decodes catalogue entry Index into Dest (neEntryIndex outside the
    // catalogue, 8 with the failed check as its detail when the entry fails unless cancelled,
    // skipped or ExtractCorruptedFiles).
    void ExtractItemToStream(std::int32_t Index, TStream& Dest);
    // Decodes the entry whose local header stands at Source's position into Dest; false when it
    // fails its checks (FDecodeFailure says why), is skipped or cancelled.
    bool DecodeItem(TStream& Source, TStream& Dest, TDirItem& Item);
    // As DecodeItem, with Volume the volume Source belongs to (where the data continues from).
    bool DecodeEntry(TStream& Source, TStream& Dest, const TDirItem& Item, const TZAVolumeNumberInfo& Volume);
    // Progress report of phase ppProcess for the entry being decoded; false when cancelled.
    bool ReportDecodeProgress(const TDirItem& Item);
    // Reading ahead (extract/ZAReadAhead.h) for the batch in progress: StartReadAhead when it
    // starts, ReadAhead(Index) before it decodes entry Index, StopReadAhead when it ends (what was
    // read ahead goes with it). Unless FReadAheadOff, small PKWARE entries that the batch takes
    // one after the other are decrypted side by side; the events, output and errors stay the same.
    void StartReadAhead();
    void ReadAhead(std::int32_t Index);
    void StopReadAhead() noexcept;
    // Entries of the last batch decoded from data read ahead.
    std::int32_t EntriesDecodedAhead() const;
    // Drivers.
    bool FindItemIndex(const String& FileName, std::int32_t& Index);
    void TagFiles(const String& FileMask, std::int32_t SearchAttr, const String& ExclusionMask);
    void ProcessTaggedFiles(TZAProcessOperation Operation, std::int32_t Index);
    void ExtractFileToDisk(std::int32_t Index, String FileName, const String& BasePath);
    // What became of the entry ExtractFileToDisk handled last, counted in the batch record.
    enum class TZAEntryOutcome { Written, Folder, KeptExisting, PasswordSkipped, Cancelled };
    void CountOutcome(TZAEntryOutcome Outcome);
    // Makes the unkeyed transform of an AES entry: Strength in key bits, Version the AE version,
    // ActualCompMethod the method a writer would record. A subclass may wrap the real transform to
    // watch its calls. The decoder owns it for one entry.
    virtual std::unique_ptr<TZACryptoTransform> CreateAesTransform(std::int32_t Strength, std::uint16_t Version,
                                                                   std::uint16_t ActualCompMethod);
    // --- end extraction ---

    // ---- fields, in declared order ----
    String FCurrentDir;
    std::int32_t FUpdateCount = 0;
    bool FActive = false;
    bool isZIPFormat = false;
    bool IsCustomStream = false;
    String FFileName;
    String VolumeFileName;
    TZAVolumeNumberInfo FVolumeNumberInfo;
    std::uint16_t FileOpenMode = 0;
    String FTempDir;
    String FBaseDir;
    String FSFXStub;
    TZAOptions FOptions;
    TStringList FFileMasks;
    TStringList FExclusionMasks;
    TStringList FNoCompressionMasks;
    bool FInMemory = false;
    std::int32_t FProcessedFileNo = 0;
    std::int32_t FProcessedFileCount = 0;
    std::int64_t FProcessedFilesTotalSize = 0;
    std::int64_t FProcessedFilesSize = 0;
    bool FProgressCancel = false;
    bool FProgressEnabled = false;
    bool FSkipFile = false;
    std::vector<TZAFolderStamp> FFolderStamps;  // folder entries of the batch in progress
    std::uint32_t FBatchUmask = 022;            // the process's umask, read at the batch's start
    TZASpanningMode FSpanningMode = smNone;
    TZASpanningOptions FSpanningOptions;
    bool FExtractCorruptedFiles = false;
    bool FOpenCorruptedArchives = true;
    bool FUnicodeFilenames = false;
    std::int64_t FProgress = 0;
    std::int64_t FProgressMax = 0;
    TZAErrorDetail FDecodeFailure = TZAErrorDetail::None;  // why the last entry decode failed
    std::unique_ptr<TZADecoding, TZADecodingDeleter> FDecoding;
    bool FReadAheadOff = false;                            // every entry read and decrypted on its own (for comparison)
    TZAErrorDetail FFailureDetail = TZAErrorDetail::None;  // detail of the last failure event
    TZABatchRecord FLastBatch;
    String FMissingVolume;
    TZAEntryOutcome FEntryOutcome = TZAEntryOutcome::Written;
    bool FPasswordUnanswered = false;  // the password default found nobody to ask
    bool FFailureUnanswered = false;   // the failure default found nobody to ask
    bool FNoProgress = false;
    TZAProcessVolumeFailureEvent FOnProcessVolumeFailure;  // no property
    bool FSuppressPasswordEvent = false;
    bool FUpdated = false;
    std::unique_ptr<TZADirManager> DMHandle;
    std::uint16_t FCompressionMethod = 0xFFFF;
    TZACompressionAlgorithm FCompressionAlgorithm = caZLIB;
    TZACryptoAlgorithm FZACryptoAlgorithm = caPkzipClassic;
    std::uint8_t FCompressionMode = 1;
    TZACompressionLevel FCompressionLevel = clFastest;
    AnsiString FPassword;
    std::unique_ptr<TStream> FCompressedStream;
    TZip64Mode FZip64Mode = zmAuto;

    // Properties TZipArchiver publishes.
    TZip64Mode Zip64Mode() const { return FZip64Mode; }
    void SetZip64Mode(TZip64Mode Value) { FZip64Mode = Value; }
    bool UnicodeFilenames() const { return FUnicodeFilenames; }
    void SetUnicodeFilenames(bool Value) { FUnicodeFilenames = Value; }
    TZACryptoAlgorithm EncryptionMethod() const { return FZACryptoAlgorithm; }
    void SetEncryptionMethod(TZACryptoAlgorithm Value) { FZACryptoAlgorithm = Value; }

private:
    void InternalOpen();
    void OpenArchiveFile();
    void OpenExeArchive();
    // Opens the last volume and looks for the end record, volume after volume, until one has it,
    // the archive is not spanned, or a pass reopens the volume of the pass before. With
    // probeRemovableDrive, a missing file on a removable drive is taken as a spanned archive.
    void SearchVolumesForDirEnd(bool probeRemovableDrive);
    void DetectSpanningMode();
    void DoAfterOpen();
    // Modal OK/Cancel box of a volume request; true for OK.
    static bool ConfirmVolume(const String& Text);
    // The name of volume Index under one naming (no existence check).
    String VolumeFileNameWith(const String& Name, std::int32_t Index, bool AdvancedNaming) const;
    bool IsSelfExtracting(const String& Name) const;
};

// The ZIP archiver: what the viewer places on its window as "Archiver".
class TZipArchiver : public TZABaseArchiver {
public:
    // Zip64Mode zmDisabled, compression method 8 (CompressionMode 1).
    explicit TZipArchiver(TComponent* AOwner = nullptr);

    void SetPassword(const AnsiString& Value) override;

    using TZABaseArchiver::EncryptionMethod;
    using TZABaseArchiver::SetEncryptionMethod;
    using TZABaseArchiver::SetUnicodeFilenames;
    using TZABaseArchiver::SetZip64Mode;
    using TZABaseArchiver::UnicodeFilenames;
    using TZABaseArchiver::Zip64Mode;

protected:
    // 8 (deflate) when CompressionMode is not 0, else 0 (stored).
    void UpdateCompressionMethod() override;
};

}  // namespace folio
