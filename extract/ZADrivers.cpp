// The extraction drivers: ExtractToStream (one entry into the caller's stream) and ExtractFiles
// (the selected entries to disk below the base folder), with the batch loop, its failure policy
// and the placement of each entry on disk. Paths stay in the engine's "\" form up to the platform's
// file functions, which turn them into host paths.
#include <exception>
#include <memory>

#include "archive/ZipArchiver.h"
#include "extract/ZAOptionsGuard.h"
#include "extract/ZAStrFunc.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace folio {

namespace {

constexpr std::int32_t kExtractSearchAttr = 10431;
constexpr std::int32_t kUnreadableAttributes = 4;

// A name that would leave the base folder: a drive or share (colon, two backslashes in a row) or a
// ".." segment.
bool EscapesBaseFolder(const String& fileName) {
    if (fileName.find(u':') != String::npos || fileName.find(u"\\\\") != String::npos) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = fileName.find(u'\\', start);
        const std::u16string_view segment(fileName.data() + start,
                                          (end == String::npos ? fileName.size() : end) - start);
        if (segment == u"..") return true;
        if (end == String::npos) return false;
        start = end + 1;
    }
}

// Text up to and including the last "\" or ":".
String FolderPartOf(const String& fileName) {
    const std::size_t pos = fileName.find_last_of(u"\\:");
    return pos == String::npos ? String() : fileName.substr(0, pos + 1);
}

}  // namespace

void TZABaseArchiver::ExtractToStream(const String& FileName, TStream& Stream) {
    CheckActive();
    CheckNotInUpdate();
    FProgressEnabled = true;
    FProgressCancel = false;
    TRecurseOverride recurse(FOptions, false);
    FProcessedFileNo = 0;
    DoOverallProgress(0.0, poExtract, ppStart, FProgressCancel);
    std::int32_t index = -1;
    if (!FindItemIndex(FileName, index)) throw EZAException(neEntryNotFound, {FileName}, this);
    FProcessedFileCount = 1;
    TDirItem& item = *DMHandle->CDir.GetItemPtr(index);
    item.Operation = poExtract;
    ExtractItemToStream(index, Stream);
    DoFileProgress(item.Name, 100.0, poExtract, ppEnd, FProgressCancel);
    DoOverallProgress(100.0, poExtract, ppEnd, FProgressCancel);
}

bool TZABaseArchiver::FindItemIndex(const String& FileName, std::int32_t& Index) {
    if (DMHandle->CDir.FileExists(FileName, Index)) return true;
    TZAArchiveItem found;
    if (!FindFirst(FileName, found, kExtractSearchAttr, String())) return false;
    Index = found.Handle.ItemNo;
    return true;
}

void TZABaseArchiver::ExtractFiles(const String& FileMask, std::int32_t SearchAttr, const String& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    if (!FOptions.Recurse && !HasWildcards(FileMask) && ExclusionMask.empty() && SearchAttr == kExtractSearchAttr) {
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
    DoOverallProgress(0.0, Operation, ppStart, FProgressCancel);

    TZAAction action = fxaIgnore;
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
                    DoConfirmProcessFile(fileName, Operation, confirm);
                    if (!confirm) break;
                    if (FCurrentDir.empty()) FCurrentDir = GetCurrentDir();
                    const String basePath = IncludeTrailingPathDelimiter(FBaseDir.empty() ? FCurrentDir : FBaseDir);
                    DoFileProgress(name, 0.0, Operation, ppStart, FProgressCancel);
                    if (FProgressCancel) {
                        endBatch = true;
                        break;
                    }
                    ExtractFileToDisk(i, fileName, basePath);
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
                    DoProcessFileFailure(fileName, Operation, e.NativeError, e.ErrorCode, e.Message(), action);
                }
            } while (action == fxaRetry);
            if (endBatch || action == fxaAbort || FProgressCancel) break;
        }
    }

    const bool cancelled = FProgressCancel;
    DoOverallProgress(100.0, Operation, ppEnd, FProgressCancel);
    FProgressCancel = FProgressCancel || cancelled;
    if (FProgressCancel || action == fxaAbort) CancelUpdate();
}

void TZABaseArchiver::ExtractFileToDisk(std::int32_t Index, String FileName, const String& BasePath) {
    const TDirItem& item = *DMHandle->CDir.GetItemPtr(Index);
    std::uint32_t attr = item.CentralDir.externalAttr;
    DoExtractFile(FileName, attr, item.Comment);

    if (EscapesBaseFolder(FileName)) throw EZAException(neCannotCreateFile, {BasePath + FileName}, this);

    if (!FOptions.CreateDirs) {
        FileName = LastNameSegment(FileName);
    } else {
        const String folder = BasePath + FolderPartOf(FileName);
        if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
            throw EZAException(neCannotCreateDir, {folder}, this);
        }
    }
    const bool isDirectory = (item.CentralDir.externalAttr & kDosDirectoryAttribute) != 0 ||
                             (!item.Name.empty() && item.Name.back() == u'/');
    if (isDirectory) return;

    String dest = BasePath + FileName;
    const std::int32_t entryTime = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(item.CentralDir.lastModDate) << 16) | item.CentralDir.lastModTime);
    if (FileExists(dest)) {
        if (!FOptions.ReplaceReadOnly) {
            std::int32_t existing = FileGetAttr(dest);
            if (existing < 0) existing = kUnreadableAttributes;
            if (existing & faReadOnly) return;
        }
        switch (FOptions.OverwriteMode) {
            case omPrompt: {
                bool confirm = false;
                DoConfirmOverwrite(FileName, dest, confirm);
                if (!confirm) return;
                break;
            }
            case omAlways: break;
            case omNever: return;
            case omIfNewer:
                if (FileAge(dest) >= entryTime) return;
                break;
            case omIfOlder:
                if (FileAge(dest) <= entryTime) return;
                break;
        }
    }

    if (FileExists(dest)) {
        FileSetAttr(dest, 0);
        DeleteFile(dest);
    }
    std::unique_ptr<TFileStream> output;
    try {
        output = std::make_unique<TFileStream>(dest, fmCreate);
    } catch (const EStreamError&) {
        throw EZAException(neCannotCreateFile, {dest}, this);
    }

    // The file is finished on every way out; a failure travels on afterwards.
    std::exception_ptr failure;
    try {
        ExtractItemToStream(Index, *output);
        if (FOptions.FlushBuffers && IsRemovableDrive(ExtractFileDrive(dest))) output->Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    output.reset();
    FileSetDate(dest, entryTime);
    if (FSkipFile || FProgressCancel || failure) {
        DeleteFile(dest);
    } else if (FOptions.SetAttributes) {
        FileSetAttr(dest, attr);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace folio
