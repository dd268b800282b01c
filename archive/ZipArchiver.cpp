/*
 * Implements the archiver's properties, its state checks and the volume layer that decides which
 * file the archive stream reads. OpenVolume takes a volume descriptor, lets one of the DoRequest
 * methods turn it into a file name by event handler, prompt or existence test, and has
 * OpenVolumeStream swap the stream. Names come from GetVolumeFileName, which depends on the
 * spanning mode, the naming option and whether the archive is self-extracting. The directory
 * manager borrows the stream this component owns, so both have to change together. Compression
 * level and mode are two views of one setting, and each setter updates the other and then derives
 * the method again.
 */
#include "archive/ZipArchiver.h"

#include <charconv>

#include "archive/ZADirManager.h"
#include "platform/FileSystem.h"
#include "platform/Lock.h"
#include "platform/Paths.h"
#include "platform/ui/Dialogs.h"

namespace folio {

// ---- TZAOptions ----

void TZAOptions::Assign(const TZAOptions& Source) {
    // Saved first because the whole-object copy below overwrites it; copying the object whole also
    // means a newly added field is carried over without a change here.
    const TZAFileShareMode shareMode = ShareMode;
    *this = Source;
    ShareMode = shareMode;
}

// ---- TZAVolumeNumberInfo ----

void TZAVolumeNumberInfo::Init() {
    FVolumeKind = vnkUnknown;
    FVolumeNumber = -1;
    LastVolumeNumber = -1;
}

// Clearing is not possible through this setter: false leaves number and kind alone, so another
// setter or Init has to move the descriptor off the first volume.
void TZAVolumeNumberInfo::SetFirstVolume(bool Value) {
    if (!Value) return;
    FVolumeNumber = 0;
    FVolumeKind = vnkFirst;
}

bool TZAVolumeNumberInfo::LastVolume() const {
    // While the last number is unknown only the kind can answer. Once LastVolumeNumber is set, the
    // kind is ignored and the numbers decide, so a volume given number 3 by SetVolumeNumber is the
    // last one when LastVolumeNumber is 3.
    if (LastVolumeNumber == -1) return FVolumeKind == vnkLast;
    return FVolumeNumber == LastVolumeNumber;
}

void TZAVolumeNumberInfo::SetLastVolume(bool Value) {
    if (!Value) return;
    // With LastVolumeNumber still -1 the number becomes -1 and only the kind marks the volume as
    // last. If LastVolumeNumber is then set to 3, LastVolume() turns false (-1 against 3) until
    // this setter is called again.
    FVolumeNumber = LastVolumeNumber;
    FVolumeKind = vnkLast;
}

void TZAVolumeNumberInfo::SetVolumeNumber(std::int32_t Value) {
    FVolumeNumber = Value;
    FVolumeKind = vnkCustom;
}

// Compares by role before number, because a descriptor may say "last" without knowing its number:
// number 3 of last 3 equals one that has only the kind vnkLast and number -1. Negative numbers
// carry no position, so there the kinds are compared instead.
bool TZAVolumeNumberInfo::IsEqualTo(const TZAVolumeNumberInfo& Other) const {
    if (LastVolume()) return Other.LastVolume();
    if (FirstVolume()) return Other.FirstVolume();
    if (FVolumeNumber < 0) return FVolumeKind == Other.FVolumeKind;
    return FVolumeNumber == Other.FVolumeNumber;
}

// ---- TZASpanningOptions ----

void TZASpanningOptions::SetCustomVolumeSize(std::int64_t Value) { FCustomVolumeSize = Value < 65536 ? 65536 : Value; }

void TZASpanningOptions::Assign(const TZASpanningOptions& Source) { *this = Source; }

std::int64_t TZASpanningOptions::GetVolumeSize(const TZAVolumeNumberInfo& VolumeNumberInfo) const {
    // A FirstVolumeSize of 0 or less means no special first size. A positive one is used as it
    // stands, without the 65536 minimum that SetCustomVolumeSize applies.
    if (VolumeNumberInfo.FirstVolume() && FirstVolumeSize > 0) return FirstVolumeSize;
    switch (VolumeSize) {
        case vsCustom: return FCustomVolumeSize;
        case vs1_44MB: return 1457664;
        // The sizes from here down count in units of 1048576 bytes: 100 * 1048576 = 104857600.
        case vs100MB: return 104857600;
        case vs200MB: return 209715200;
        case vs250MB: return 262144000;
        case vs600MB: return 629145600;
        case vs650MB: return 681574400;
        case vs700MB: return 734003200;
        case vs4700MB: return 4928307200;
        case vsAutoDetect: break;
    }
    return -1;
}

// ---- TZABaseArchiver: construction ----

TZABaseArchiver::TZABaseArchiver(TComponent* AOwner) : TComponent(AOwner) {
    FNoProgress = false;
    SetCompressionLevel(clFastest);
    FActive = false;
    FZACryptoAlgorithm = caPkzipClassic;
    FExtractCorruptedFiles = false;
    FOpenCorruptedArchives = true;
    FSpanningMode = smNone;
    FZip64Mode = zmAuto;
    FVolumeNumberInfo.Init();
    FSuppressPasswordEvent = false;
    FUnicodeFilenames = false;
}

// Members are destroyed in reverse order of declaration, which would free the stream while the
// directory manager still existed with a pointer to it; closing explicitly comes before that.
TZABaseArchiver::~TZABaseArchiver() { CloseArchive(); }

bool TZABaseArchiver::Recovered() const { return FActive && DMHandle && DMHandle->Recovered(); }

TZACatalogue TZABaseArchiver::Catalogue() const {
    return FActive && DMHandle ? TZACatalogue(DMHandle->CDir) : TZACatalogue();
}

void TZABaseArchiver::CancelUpdate() {
    // Ends nested updates in one step: a count of 3 becomes 0, not 2.
    if (FUpdateCount > 0) FUpdateCount = 0;
}

// ---- properties ----

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel Value) {
    // Each level stands for one representative mode, so setting a level discards a finer choice:
    // mode 5 reads back as clNormal, but setting clNormal again makes the mode 6.
    FCompressionLevel = Value;
    switch (Value) {
        case clNone: FCompressionMode = 0; break;
        case clFastest: FCompressionMode = 1; break;
        case clNormal: FCompressionMode = 6; break;
        case clMax: FCompressionMode = 9; break;
        default: FCompressionMode = 0; break;
    }
    UpdateCompressionMethod();
}

void TZABaseArchiver::SetCompressionMode(std::uint8_t Value) {
    // Checked before anything is assigned, so a rejected value leaves mode, level and method
    // consistent.
    if (Value > 9) throw EZAException(neCompressionLevel, this);
    FCompressionMode = Value;
    if (Value == 0) {
        FCompressionLevel = clNone;
    } else if (Value <= 3) {
        FCompressionLevel = clFastest;
    } else if (Value <= 6) {
        FCompressionLevel = clNormal;
    } else {
        FCompressionLevel = clMax;
    }
    UpdateCompressionMethod();
}

String TZABaseArchiver::CurrentVersion() const {
    // to_chars never looks at the locale, so the separator is "." under every locale.
    char text[16];
    // Gives "6.80". to_chars writes no terminating zero, so the text has to be taken as the range
    // up to result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, 6.8, std::chars_format::fixed, 2);
    return Utf8ToString(std::string(text, result.ptr)) + u" ";
}

void TZABaseArchiver::SetCurrentVersion(const String&) {}

void TZABaseArchiver::SetPassword(const AnsiString& Value) { FPassword = Value; }

void TZABaseArchiver::SetSpanningMode(TZASpanningMode Value) {
    // The mode is read anew at each volume request and name lookup, so changing it under an open
    // archive would make the next volume be sought under different rules.
    if (FActive) throw Exception(u"Cannot set spanning mode on open archive");
    FSpanningMode = Value;
}

void TZABaseArchiver::SetFileMasks(const TStringList& Value) { FFileMasks = Value; }
void TZABaseArchiver::SetExclusionMasks(const TStringList& Value) { FExclusionMasks = Value; }
void TZABaseArchiver::SetNoCompressionMasks(const TStringList& Value) { FNoCompressionMasks = Value; }

std::int64_t TZABaseArchiver::Size() {
    CheckActive();
    // The stream can be absent even while active, since OpenVolumeStream leaves none when the new
    // file cannot be opened.
    return FCompressedStream ? FCompressedStream->Size() : 0;
}

bool TZABaseArchiver::Exists() const { return folio::FileExists(FFileName); }

void TZABaseArchiver::SetActive(bool Value) {
    if (Value == FActive) return;
    if (Value) {
        OpenArchive();
    } else {
        CloseArchive();
    }
}

AnsiString TZABaseArchiver::Comment() const {
    if (FActive && DMHandle) return DMHandle->ArchiveComment;
    return AnsiString();
}

void TZABaseArchiver::UpdateCompressionMethod() { FCompressionMethod = 0xFFFF; }

// ---- checks and the processing lock ----

void TZABaseArchiver::CheckActive() const {
    if (!FActive) throw EZAException(neNotActive, this);
}

void TZABaseArchiver::CheckNotInUpdate() const {
    if (InUpdate()) throw EZAException(neUpdateNotEnded, this);
}

void TZABaseArchiver::CheckSpannedNotModified() const {
    if (!InUpdate() && DMHandle && DMHandle->CDir.Count() > 0 && FSpanningMode != smNone) {
        throw EZAException(neSpannedModification, this);
    }
}

// Not scoped: whoever calls Lock has to reach Unlock on the exception path too, or other threads'
// archivers wait forever.
void TZABaseArchiver::Lock() { ProcessLock().lock(); }
void TZABaseArchiver::Unlock() { ProcessLock().unlock(); }

bool TZABaseArchiver::IsExeFile(const String& FileName) {
    return Pos(u".exe", LowerCase(ExtractFileExt(FileName))) > 0;
}

// ---- volume layer ----

void TZABaseArchiver::OpenVolume(const TZAVolumeNumberInfo& Descriptor) {
    // A plain archive has a single file, so an open stream is kept whatever volume is described,
    // and only the descriptor is recorded.
    if (FSpanningMode == smNone) {
        if (!FCompressedStream) OpenVolumeStream(FFileName);
        FVolumeNumberInfo = Descriptor;
        return;
    }
    if (FCompressedStream && FVolumeNumberInfo.IsEqualTo(Descriptor)) return;
    // Repeats the request until it yields a usable file or is cancelled. A handler that keeps
    // returning a missing name without setting Cancel is therefore asked again and again.
    for (;;) {
        String name = FFileName;
        bool cancel = false;
        // Tested before the first volume, so a volume that is both (number 0, last number 0) is
        // requested as the last one.
        if (Descriptor.LastVolume()) {
            DoRequestLastVolume(name, cancel);
        } else if (Descriptor.FirstVolume()) {
            DoRequestFirstVolume(name, cancel);
        } else {
            DoRequestMiddleVolume(Descriptor.VolumeNumber(), name, cancel);
        }
        if (cancel) {
            // Told to a user as the missing part, in the letter case of the archive's own name.
            const String ext = ExtractFileExt(name);
            // With the archive opened as "book.zip", a missing "book.Z02" is reported as
            // "book.z02"; opened as "book.ZIP", the name stays as proposed.
            const bool lower = ExtractFileExt(FFileName) == LowerCase(ExtractFileExt(FFileName));
            FMissingVolume = lower ? name.substr(0, name.size() - ext.size()) + LowerCase(ext) : name;
            throw EZAException(neOpenAborted, this);
        }
        // Outside smSpanning an empty name ends the request quietly, with the stream and
        // descriptor unchanged; in smSpanning it counts as a missing file and leads to another
        // request.
        if (name.empty() && FSpanningMode != smSpanning) return;
        if (folio::FileExists(name) || FileOpenMode == fmCreate) {
            OpenVolumeStream(name);
            // Recorded only after the open succeeded, so the descriptor never names a volume whose
            // file failed to open.
            FVolumeNumberInfo = Descriptor;
            return;
        }
    }
}

void TZABaseArchiver::OpenVolumeStream(const String& AFileName) {
    // The manager never keeps a pointer to a freed stream; it follows the new one.
    if (DMHandle) DMHandle->SetStream(nullptr);
    // Freed before the new stream is constructed; assignment alone would open the new file while
    // the old one was still held, which can clash when both are the same file. If the constructor
    // then throws, stream and manager pointer are both null and VolumeFileName keeps its former
    // value.
    FCompressedStream.reset();
    FCompressedStream = std::make_unique<TFileStream>(AFileName, FileOpenMode);
    VolumeFileName = AFileName;
    if (DMHandle) DMHandle->SetStream(FCompressedStream.get());
}

namespace {

// The sign does not count towards the width, and longer numbers are not cut: 2 with two digits
// gives "02", 100 gives "100".
String ZeroPadded(std::int64_t value, int digits) {
    String text = IntToStr(value);
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) text.erase(0, 1);
    while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
    return negative ? u"-" + text : text;
}

// A split volume's name with the extension as specified (".Z01", ".ZIP"), or with it in lower
// case (".z01", ".zip", as Info-ZIP writes them) when only that file exists: on a file system
// that tells letter cases apart the specified spelling would miss every volume.
String SplitVolumeName(const String& base, const String& ext) {
    // The specified spelling wins when both files exist, and is also the answer when neither does,
    // so callers get a name to propose or report.
    String name = base + ext;
    if (folio::FileExists(name)) return name;
    const String twin = base + LowerCase(ext);
    return folio::FileExists(twin) ? twin : name;
}

}  // namespace

bool TZABaseArchiver::IsSelfExtracting(const String& FileName) const {
    return (DMHandle && DMHandle->StubSize != 0) || !FSFXStub.empty() || IsExeFile(FileName);
}

// For "book.zip" when splitting, Index 1 gives "book.Z02", or "book_002.zip" with advanced naming,
// and Index -1 gives "book.zip" itself. For "book.exe", Index 0 is "book.exe" and Index -1 is
// "book.ZIP", because the program part comes first and the directory is in the last part.
String TZABaseArchiver::VolumeFileNameWith(const String& FileName, std::int32_t Index, bool AdvancedNaming) const {
    const String folder = ExtractFilePath(FileName);
    const String ext = ExtractFileExt(FileName);
    const String fileName = ExtractFileName(FileName);
    const String base = folder + fileName.substr(0, fileName.size() - ext.size());
    const bool sfx = IsSelfExtracting(FileName);
    // Widened before adding 1, so the largest Index cannot overflow.
    const std::int64_t number = static_cast<std::int64_t>(Index) + 1;
    switch (FSpanningMode) {
        case smSplitting:
            if (Index == -1) return sfx ? SplitVolumeName(base, u".ZIP") : FileName;
            if (Index == 0 && sfx) return base + u".exe";
            if (AdvancedNaming) return base + u"_" + ZeroPadded(number, 3) + ext;
            return SplitVolumeName(base, u".Z" + ZeroPadded(number, 2));
        case smSpanning:
            // Without advanced naming every disk of a spanned set carries the same file name, so
            // the name cannot tell whether the right disk is inserted.
            if (AdvancedNaming && Index >= 0) return base + u"_" + ZeroPadded(number, 3) + ext;
            return sfx ? base + u".exe" : FileName;
        case smNone: break;
    }
    return FileName;
}

String TZABaseArchiver::GetVolumeFileName(const String& FileName, std::int32_t Index, bool CheckExists) {
    const bool naming = FSpanningOptions.AdvancedNaming;
    String first = VolumeFileNameWith(FileName, Index, naming);
    if (!CheckExists || folio::FileExists(first)) return first;
    // Tries the opposite naming, so a set is found even if AdvancedNaming does not match how it
    // was written. When neither file exists, the name under the configured naming is returned.
    const String other = VolumeFileNameWith(FileName, Index, !naming);
    return folio::FileExists(other) ? other : first;
}

bool TZABaseArchiver::ConfirmVolume(const String& Text) {
    return MessageDlg(Text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrOk;
}

void TZABaseArchiver::DoRequestFirstVolume(String& VolumeFile, bool& Cancel) {
    Cancel = false;
    const String proposed = VolumeFile;
    // A handler gets the name under the configured naming without existence checks, since it may
    // supply the volume itself.
    VolumeFile = GetVolumeFileName(proposed, 0, !OnRequestFirstVolume);
    if (OnRequestFirstVolume) {
        OnRequestFirstVolume(this, VolumeFile, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel = !ConfirmVolume(u"Please insert the first disk");
        // Worked out again from the original proposal, because only now can the files on the
        // inserted disk be checked.
        VolumeFile = GetVolumeFileName(proposed, 0, true);
    } else {
        Cancel = !folio::FileExists(VolumeFile) && FileOpenMode != fmCreate;
    }
}

void TZABaseArchiver::DoRequestLastVolume(String& VolumeFile, bool& Cancel) {
    Cancel = false;
    VolumeFile = GetVolumeFileName(VolumeFile, -1, true);
    if (OnRequestLastVolume) {
        OnRequestLastVolume(this, VolumeFile, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel = !ConfirmVolume(u"Please insert the last disk");
        // The name need not be worked out again after a disk change: for Index -1 both namings
        // give the same one.
        while (!Cancel && !folio::FileExists(VolumeFile)) {
            Cancel = !ConfirmVolume(Format(
                u"File '%s' not found on inserted disk. Please insert last disk with required file", {VolumeFile}));
        }
    } else {
        Cancel = !folio::FileExists(VolumeFile);
    }
}

void TZABaseArchiver::DoRequestMiddleVolume(std::int32_t VolumeNumber, String& VolumeFile, bool& Cancel) {
    Cancel = false;
    const String proposed = VolumeFile;
    VolumeFile = GetVolumeFileName(proposed, VolumeNumber, !OnRequestMiddleVolume);
    if (OnRequestMiddleVolume) {
        OnRequestMiddleVolume(this, VolumeNumber + 1, VolumeFile, Cancel);
        return;
    }
    if (FSpanningMode == smSpanning) {
        // Asks once only; if the file is still missing after OK, the loop in OpenVolume repeats
        // the request.
        Cancel = !ConfirmVolume(Format(u"Please insert disk #%d", {static_cast<std::int64_t>(VolumeNumber) + 1}));
    } else {
        Cancel = !folio::FileExists(VolumeFile);
    }
    VolumeFile = GetVolumeFileName(proposed, VolumeNumber, true);
}

void TZABaseArchiver::DoRequestBlankVolume(std::int32_t VolumeNumber, String& VolumeFile, bool& Cancel) {
    Cancel = false;
    // An unknown number (-1) is treated as the first volume, so the handler or prompt sees 1
    // rather than 0.
    if (VolumeNumber < 0) VolumeNumber = 0;
    VolumeFile = GetVolumeFileName(VolumeFile, VolumeNumber);
    // With neither a handler nor smSpanning, the proposed name is accepted without asking.
    if (OnRequestBlankVolume) {
        OnRequestBlankVolume(this, VolumeNumber + 1, VolumeFile, Cancel);
    } else if (FSpanningMode == smSpanning) {
        Cancel =
            !ConfirmVolume(Format(u"Please insert a blank disk #%d", {static_cast<std::int64_t>(VolumeNumber) + 1}));
    }
}

// ---- TZipArchiver ----

TZipArchiver::TZipArchiver(TComponent* AOwner) : TZABaseArchiver(AOwner) {
    // The base constructor ran before this class's override existed; derive the method again.
    UpdateCompressionMethod();
    isZIPFormat = true;
    // Replaces the zmAuto set by the base constructor, so it has to come after it.
    FZip64Mode = zmDisabled;
}

void TZipArchiver::SetPassword(const AnsiString& Value) { FPassword = Value; }

void TZipArchiver::UpdateCompressionMethod() { FCompressionMethod = FCompressionMode != 0 ? 8 : 0; }

}  // namespace folio
