// The extraction drivers: ExtractToStream (one entry into the caller's stream) and ExtractFiles
// (the selected entries to disk below the base folder), with the batch loop, its failure policy
// and the placement of each entry on disk. Paths stay in the engine's "\" form up to the platform's
// file functions, which turn them into host paths.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "archive/ZADirManager.h"
#include "archive/ZAZipFormat.h"
#include "archive/ZipArchiver.h"
#include "extract/ZAOptionsGuard.h"
#include "extract/ZAStrFunc.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace folio {

namespace {

constexpr std::int32_t kUnreadableAttributes = 4;

// Text up to and including the last "\" or ":".
String FolderPartOf(const String& fileName) {
    const std::size_t pos = fileName.find_last_of(u"\\:");
    return pos == String::npos ? String() : fileName.substr(0, pos + 1);
}

constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;

// The UTC time of the entry's extended-timestamp or NTFS block (in that order of preference).
std::optional<std::int64_t> ArchivedUnixTime(const TDirItem& item) {
    for (const auto& block : item.ExtraFields)
        if (block.headerID == kExtraExtendedTimestamp)
            if (const auto time = ExtendedTimestampModTime(block.pData)) return time;
    for (const auto& block : item.ExtraFields)
        if (block.headerID == kExtraNtfsTimes)
            if (const auto time = NtfsModTime(block.pData)) return time;
    return std::nullopt;
}

std::int32_t DosDateTimeOf(const TDirItem& item) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(item.CentralDir.lastModDate) << 16) |
                                     item.CentralDir.lastModTime);
}

// The Unix mode word of an entry made on Unix (the high half of attr), when it holds one.
// A symbolic-link entry is written as a plain file holding the target, so its bits (rwx for
// everyone) are not the file's.
std::optional<std::uint32_t> UnixPermissionsOf(const TDirItem& item, std::uint32_t attr) {
    const std::uint32_t mode = attr >> 16;
    if ((item.CentralDir.versionMadeBy >> 8) != kHostUnix || mode == 0) return std::nullopt;
    if ((mode & kUnixTypeMask) == kUnixSymbolicLink) return std::nullopt;
    return mode;
}

TZAEntryStamp StampOf(const TDirItem& item, std::uint32_t attr, bool setAttributes, std::uint32_t umask) {
    TZAEntryStamp stamp;
    stamp.UnixTime = ArchivedUnixTime(item);
    stamp.DosTime = DosDateTimeOf(item);
    if (setAttributes)
        if (const auto mode = UnixPermissionsOf(item, attr)) stamp.Permissions = *mode & 0777 & ~umask;
    return stamp;
}

void SetTime(const TPlacedItem& placed, const TZAEntryStamp& stamp) {
    if (stamp.UnixTime) placed.SetUnixTime(*stamp.UnixTime);
    else placed.SetDosDate(stamp.DosTime);
}

// Folder entries take their time and mode once everything inside them is written, the deepest
// first, so that neither a later file nor a folder made read-only gets in the way.
void ApplyFolderStamps(std::vector<TZAFolderStamp>& stamps) noexcept {
    std::sort(stamps.begin(), stamps.end(),
              [](const TZAFolderStamp& a, const TZAFolderStamp& b) { return a.Folder.size() > b.Folder.size(); });
    for (const auto& folder : stamps) {
        const TPlacedItem placed = TPlacedItem::ExistingFolder(folder.BasePath, folder.Folder);
        if (placed.Error() != 0) continue;
        SetTime(placed, folder.Stamp);
        if (folder.Stamp.Permissions) placed.SetPermissions(*folder.Stamp.Permissions);
    }
    stamps.clear();
}

}  // namespace

void TZABaseArchiver::ExtractToStream(const String& FileName, TStream& Stream) {
    TRecurseOverride recurse(FOptions, false);
    BeginStreamExtraction();
    std::int32_t index = -1;
    if (!FindItemIndex(FileName, index)) throw EZAException(neEntryNotFound, {FileName}, this);
    FinishStreamExtraction(index, Stream);
}

void TZABaseArchiver::ExtractToStream(std::int32_t Index, TStream& Stream) {
    BeginStreamExtraction();
    if (Index < 0 || Index >= DMHandle->CDir.Count()) throw EZAException(neEntryIndex, this);
    FinishStreamExtraction(Index, Stream);
}

void TZABaseArchiver::BeginStreamExtraction() {
    CheckActive();
    CheckNotInUpdate();
    FProgressEnabled = true;
    FProgressCancel = false;
    FProcessedFileNo = 0;
    DoOverallProgress(0.0, poExtract, ppStart, FProgressCancel);
}

void TZABaseArchiver::FinishStreamExtraction(std::int32_t Index, TStream& Stream) {
    FProcessedFileCount = 1;
    TDirItem& item = *DMHandle->CDir.GetItemPtr(Index);
    item.Operation = poExtract;
    ExtractItemToStream(Index, Stream);
    DoFileProgress(item.Name, 100.0, poExtract, ppEnd, FProgressCancel);
    DoOverallProgress(100.0, poExtract, ppEnd, FProgressCancel);
}

bool TZABaseArchiver::FindItemIndex(const String& FileName, std::int32_t& Index) {
    if (DMHandle->CDir.FileExists(FileName, Index)) return true;
    TZAArchiveItem found;
    if (!FindFirst(FileName, found, kZASearchEveryEntry, String())) return false;
    Index = found.Handle.ItemNo;
    return true;
}

void TZABaseArchiver::ExtractFiles(const String& FileMask, std::int32_t SearchAttr, const String& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    FLastBatch = TZABatchRecord();
    if (!FOptions.Recurse && !HasWildcards(FileMask) && ExclusionMask.empty() && SearchAttr == kZASearchEveryEntry) {
        TZAArchiveItem found;
        if (!FindFirst(FileMask, found, SearchAttr, ExclusionMask)) return;
        DMHandle->CDir.GetItemPtr(found.Handle.ItemNo)->Tagged = true;
        ProcessTaggedFiles(poExtract, found.Handle.ItemNo);
        return;
    }
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedFiles(poExtract, -1);
}

void TZABaseArchiver::TagFiles(const String& FileMask, std::int32_t SearchAttr, const String& ExclusionMask) {
    TZADirArray& dir = DMHandle->CDir;
    dir.ClearTags();
    TZAArchiveItem found;
    for (bool more = FindFirst(FileMask, found, SearchAttr, ExclusionMask); more; more = FindNext(found)) {
        dir.GetItemPtr(found.Handle.ItemNo)->Tagged = true;
    }
}

void TZABaseArchiver::ProcessTaggedFiles(TZAProcessOperation Operation, std::int32_t Index) {
    Lock();
    struct TUnlockOnExit {
        ~TUnlockOnExit() { TZABaseArchiver::Unlock(); }
    } unlockOnExit;
    // Folder entries are stamped on every way out, after the last file of the batch.
    struct TStampFoldersOnExit {
        std::vector<TZAFolderStamp>& stamps;
        ~TStampFoldersOnExit() { ApplyFolderStamps(stamps); }
    } stampFoldersOnExit{FFolderStamps};
    FFolderStamps.clear();
    // Entries are read ahead within a batch of tagged entries only, and what was read goes with it.
    struct TStopReadAheadOnExit {
        TZABaseArchiver& archiver;
        ~TStopReadAheadOnExit() { archiver.StopReadAhead(); }
    } stopReadAheadOnExit{*this};
    if (Index == -1) StartReadAhead();
    FBatchUmask = ProcessUmask();
    TZADirArray& dir = DMHandle->CDir;
    FProcessedFileNo = 0;
    FProcessedFileCount = 0;
    FProgressCancel = false;
    FProgressEnabled = true;
    if (Index != -1) {
        FProcessedFileCount = 1;
    } else {
        for (int i = 0; i < dir.Count(); ++i) FProcessedFileCount += dir.GetItemPtr(i)->Tagged ? 1 : 0;
    }
    FLastBatch = TZABatchRecord();
    FLastBatch.Selected = FProcessedFileCount;
    DoOverallProgress(0.0, Operation, ppStart, FProgressCancel);

    TZAAction action = fxaIgnore;
    std::exception_ptr unanswered;  // a failure nobody was asked about, raised once the batch ends
    if (!FProgressCancel) {
        const int first = Index == -1 ? 0 : Index;
        const int last = Index == -1 ? dir.Count() - 1 : Index;
        for (int i = first; i <= last && i < dir.Count(); ++i) {
            if (!dir.GetItemPtr(i)->Tagged) continue;
            dir.GetItemPtr(i)->Operation = Operation;
            bool endBatch = false;
            do {
                action = fxaIgnore;
                const String name = dir.GetItemPtr(i)->Name;
                const String fileName = ToBackslashes(name);
                try {
                    bool confirm = true;
                    DoConfirmProcessFile(name, Operation, confirm);
                    if (!confirm) {
                        ++FLastBatch.SkippedByEvent;
                        break;
                    }
                    if (FCurrentDir.empty()) FCurrentDir = GetCurrentDir();
                    const String basePath = IncludeTrailingPathDelimiter(FBaseDir.empty() ? FCurrentDir : FBaseDir);
                    DoFileProgress(name, 0.0, Operation, ppStart, FProgressCancel);
                    if (FProgressCancel) {
                        endBatch = true;
                        break;
                    }
                    ExtractFileToDisk(i, fileName, basePath);
                    CountOutcome(FEntryOutcome);
                    const bool cancelled = FProgressCancel;
                    DoFileProgress(name, 100.0, Operation, ppEnd, FProgressCancel);
                    FProgressCancel = FProgressCancel || cancelled;
                    if (FProgressCancel) {
                        endBatch = true;
                        break;
                    }
                    ++FProcessedFileNo;
                } catch (const EZAException& e) {
                    FFailureDetail = e.Detail;
                    FFailureUnanswered = false;
                    DoProcessFileFailure(name, Operation, e.NativeError, e.ErrorCode, e.Message(), action);
                    if (action != fxaRetry) {
                        FLastBatch.Failures.push_back({name, e.NativeError, e.ErrorCode, e.Detail, e.Message()});
                    }
                    if (FFailureUnanswered) unanswered = std::current_exception();
                } catch (const std::exception& e) {
                    // Not the archiver's own failure: it ends the batch, and the record says where.
                    FLastBatch.Failures.push_back({name, neUnknown, 0, TZAErrorDetail::None, S(e.what())});
                    FLastBatch.Aborted = true;
                    throw;
                }
            } while (action == fxaRetry);
            if (endBatch || action == fxaAbort || FProgressCancel) break;
        }
    }

    const bool cancelled = FProgressCancel;
    DoOverallProgress(100.0, Operation, ppEnd, FProgressCancel);
    FProgressCancel = FProgressCancel || cancelled;
    FLastBatch.Cancelled = FLastBatch.Cancelled || FProgressCancel;
    FLastBatch.Aborted = action == fxaAbort;
    if (FProgressCancel || action == fxaAbort) CancelUpdate();
    if (unanswered) std::rethrow_exception(unanswered);
}

void TZABaseArchiver::CountOutcome(TZAEntryOutcome Outcome) {
    switch (Outcome) {
        case TZAEntryOutcome::Written: ++FLastBatch.Written; break;
        case TZAEntryOutcome::Folder: ++FLastBatch.Folders; break;
        case TZAEntryOutcome::KeptExisting: ++FLastBatch.SkippedExisting; break;
        case TZAEntryOutcome::PasswordSkipped: ++FLastBatch.SkippedNoPassword; break;
        case TZAEntryOutcome::Cancelled: FLastBatch.Cancelled = true; break;
    }
}

void TZABaseArchiver::ExtractFileToDisk(std::int32_t Index, String FileName, const String& BasePath) {
    const TDirItem& item = *DMHandle->CDir.GetItemPtr(Index);
    FEntryOutcome = TZAEntryOutcome::KeptExisting;
    std::uint32_t attr = item.CentralDir.externalAttr;
    DoExtractFile(FileName, attr, item.Comment);
    FileName = ToBackslashes(FileName);

    if (LeavesFolder(FileName)) throw EZAException(neCannotCreateFile, {ToSlashes(BasePath + FileName)}, this);

    // Folders are entered only where they stay below the base folder (a link to a folder inside
    // it may be followed); the output file never follows a link standing at its name.
    String folder;
    if (!FOptions.CreateDirs) {
        FileName = LastNameSegment(FileName);
    } else {
        folder = BasePath + FolderPartOf(FileName);
        if (!ForceDirectoriesBeneath(BasePath, folder))
            throw EZAException(neCannotCreateDir, {ToSlashes(folder)}, this);
    }
    const TZAEntryStamp stamp = StampOf(item, attr, FOptions.SetAttributes, FBatchUmask);
    const bool isDirectory = (item.CentralDir.externalAttr & kDosDirectoryAttribute) != 0 ||
                             (!item.Name.empty() && item.Name.back() == u'/');
    if (isDirectory) {
        if (FOptions.CreateDirs) FFolderStamps.push_back({BasePath, folder, stamp});
        FEntryOutcome = TZAEntryOutcome::Folder;
        return;
    }

    String dest = BasePath + FileName;
    const std::int32_t entryTime = DosDateTimeOf(item);
    // A link standing at the name counts as an existing entry of its own (it is never followed).
    if (EntryExistsNoFollow(dest)) {
        if (!FOptions.ReplaceReadOnly) {
            std::int32_t existing = FileGetAttrNoFollow(dest);
            if (existing < 0) existing = kUnreadableAttributes;
            if (existing & faReadOnly) return;
        }
        switch (FOptions.OverwriteMode) {
            case omPrompt: {
                bool confirm = false;
                // The question shows the names with "/"; a name the handler gives is taken as it is.
                String shown = ToSlashes(dest);
                DoConfirmOverwrite(ToSlashes(FileName), shown, confirm);
                if (!confirm) return;
                if (shown != ToSlashes(dest)) dest = shown;
                break;
            }
            case omAlways: break;
            case omNever: return;
            case omIfNewer:
                if (FileAgeNoFollow(dest) >= entryTime) return;
                break;
            case omIfOlder:
                if (FileAgeNoFollow(dest) <= entryTime) return;
                break;
        }
    }

    // Whatever stands at dest (a file, a link) is removed and the file created anew.
    const TPlacedItem placed = TPlacedItem::NewFile(BasePath, dest);
    if (placed.Error() != 0) throw EZAException(neCannotCreateFile, {ToSlashes(dest)}, this);
    const int handle = placed.DuplicateHandle();
    if (handle < 0) {
        placed.Remove();
        throw EZAException(neCannotCreateFile, {ToSlashes(dest)}, this);
    }
    auto output = std::make_unique<TFileStream>(dest, TAdoptedHandle{handle});

    // The file is finished on every way out; a failure travels on afterwards.
    std::exception_ptr failure;
    try {
        ReadAhead(Index);
        ExtractItemToStream(Index, *output);
        if (FOptions.FlushBuffers && IsRemovableDrive(ExtractFileDrive(dest))) output->Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    output.reset();
    SetTime(placed, stamp);
    if (FProgressCancel) FEntryOutcome = TZAEntryOutcome::Cancelled;
    else if (FSkipFile) FEntryOutcome = TZAEntryOutcome::PasswordSkipped;
    else FEntryOutcome = TZAEntryOutcome::Written;
    if (FSkipFile || FProgressCancel || failure) {
        placed.Remove();
    } else if (FOptions.SetAttributes) {
        if (stamp.Permissions) placed.SetPermissions(*stamp.Permissions);
        else placed.SetAttr(attr);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace folio
