// Opening and closing an archive: choosing the file mode, finding the archive in a plain file or
// appended to a program file, telling a multi-volume archive apart, and releasing it all again.
#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace folio {

namespace {

// Clears the archiver's OpenCorruptedArchives while an end record is searched for, so that the
// search reports what it really found; restores it on every way out.
class CorruptedArchivesOff {
public:
    explicit CorruptedArchivesOff(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
    ~CorruptedArchivesOff() { flag_ = saved_; }
    CorruptedArchivesOff(const CorruptedArchivesOff&) = delete;
    CorruptedArchivesOff& operator=(const CorruptedArchivesOff&) = delete;

private:
    bool& flag_;
    bool saved_;
};

TZAVolumeNumberInfo LastVolumeDescriptor() {
    TZAVolumeNumberInfo descriptor;
    descriptor.SetLastVolume(true);
    return descriptor;
}

bool OnRemovableDrive(const String& fileName) { return IsRemovableDrive(ExtractFileDrive(fileName)); }

}  // namespace

void TZABaseArchiver::OpenArchive() {
    FUpdated = false;
    if (!FInMemory && ExtractFileName(FFileName).empty()) throw EZAException(neBlankFileName, this);
    std::uint16_t mode = fmCreate;
    if (!FInMemory && folio::FileExists(FFileName)) {
        try {
            TFileStream probe(FFileName, fmOpenReadWrite | fmShareDenyWrite);
            mode = fmOpenReadWrite | fmShareDenyWrite;
        } catch (const EStreamError&) {
            // The running program's own file cannot be opened for writing.
            mode = fmOpenRead | fmShareDenyNone;
        }
    }
    FileOpenMode = mode;
    OpenArchive(mode);
}

void TZABaseArchiver::OpenArchive(std::uint16_t Mode) {
    FUpdated = false;
    if (!FInMemory && ExtractFileName(FFileName).empty()) throw EZAException(neBlankOpenFileName, this);
    const bool exists = folio::FileExists(FFileName);
    if (Mode != fmCreate && !exists && FSpanningMode != smSpanning && !OnRemovableDrive(FFileName)) {
        throw EZAException(neArchiveNotFound, {FFileName}, this);
    }
    if (Mode != fmCreate && FInMemory) throw EZAException(neInMemoryCreateOnly, this);
    // This component only reads: create mode would make or truncate a file.
    if (Mode == fmCreate) {
        if (!exists) throw EZAException(neArchiveNotFound, {FFileName}, this);
        throw EZAException(neOpenAborted, this);
    }
    CloseArchive();
    FMissingVolume.clear();
    IsCustomStream = false;
    FileOpenMode = Mode;
    InternalOpen();
}

void TZABaseArchiver::InternalOpen() {
    FSpanningMode = smNone;
    FVolumeNumberInfo.Init();
    if (IsExeFile(FFileName)) {
        OpenExeArchive();
    } else {
        OpenArchiveFile();
    }
    if (DMHandle->HasCentralDirEnd()) {
        DMHandle->LoadDir();
    } else {
        if (!IsCustomStream) {
            DMHandle->SetStream(nullptr);
            FCompressedStream.reset();
        }
        throw EZAException(neArchiveDamaged, this);
    }
    FActive = true;
    DoAfterOpen();
}

void TZABaseArchiver::OpenArchiveFile() {
    CorruptedArchivesOff off(FOpenCorruptedArchives);
    SearchVolumesForDirEnd(true);
}

void TZABaseArchiver::SearchVolumesForDirEnd(bool probeRemovableDrive) {
    String previousVolume;
    bool found = false;
    do {
        DMHandle.reset();
        FVolumeNumberInfo.Init();
        if (probeRemovableDrive && !folio::FileExists(FFileName) && OnRemovableDrive(FFileName))
            FSpanningMode = smSpanning;
        OpenVolume(LastVolumeDescriptor());
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream.get(), false, this);
        found = DMHandle->HasCentralDirEnd();
        DetectSpanningMode();
        // A damaged end record can make every pass look like a multi-volume archive; a pass that
        // opened the same volume as the one before cannot find anything new.
        if (!found && VolumeFileName == previousVolume) break;
        previousVolume = VolumeFileName;
    } while (!found && FSpanningMode != smNone);
}

void TZABaseArchiver::OpenExeArchive() {
    CorruptedArchivesOff off(FOpenCorruptedArchives);
    OpenVolume(LastVolumeDescriptor());
    DMHandle = std::make_unique<TZADirManager>(FCompressedStream.get(), false, this);
    if (DMHandle->HasCentralDirEnd()) {
        DetectSpanningMode();
        return;
    }
    // The program may be the first part of a split archive whose last part is NAME.ZIP.
    DMHandle.reset();
    FSpanningMode = smSplitting;
    if (folio::FileExists(GetVolumeFileName(FFileName, -1))) {
        FVolumeNumberInfo.Init();
        OpenVolume(LastVolumeDescriptor());
    }
    FSpanningMode = smNone;
    SearchVolumesForDirEnd(false);
}

void TZABaseArchiver::DetectSpanningMode() {
    if (DMHandle->CentralDirEnd.signature == 0) {
        FSpanningMode = OnRemovableDrive(FFileName) ? smSpanning : smNone;
        return;
    }
    std::int64_t position = -1;
    if (DMHandle->FindCentralDirEnd(DMHandle->CentralDirEnd, position) && DMHandle->CentralDirEnd.diskNumber == 0) {
        FSpanningMode = smNone;
        return;
    }
    const std::int32_t disk = DMHandle->CentralDirEnd.diskNumber;
    FSpanningMode = smSplitting;
    if (folio::FileExists(GetVolumeFileName(FFileName, disk - 1))) {
        if (disk == 0) FSpanningMode = smNone;
        return;
    }
    FSpanningOptions.AdvancedNaming = !FSpanningOptions.AdvancedNaming;
    if (folio::FileExists(GetVolumeFileName(FFileName, disk - 1))) return;
    FSpanningOptions.AdvancedNaming = !FSpanningOptions.AdvancedNaming;
    const bool exe = Pos(u".exe", LowerCase(FFileName)) > 0;
    if (!exe && (disk > 0 || OnRemovableDrive(FFileName))) {
        FSpanningMode = smSpanning;
    } else {
        FSpanningMode = smNone;
    }
}

void TZABaseArchiver::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}

void TZABaseArchiver::CloseArchive() noexcept {
    // Nothing is ever pending on the read-only road, so there is no update to commit and no
    // directory to write before the stream goes.
    FActive = false;
    // What a batch read ahead belongs to this stream and catalogue.
    StopReadAhead();
    if (DMHandle) DMHandle->SetStream(nullptr);
    FCompressedStream.reset();
    DMHandle.reset();
}

}  // namespace folio
