// The archiver's event dispatchers: each raises its event with the archiver as Sender, or applies
// the built-in default when no handler is set (a neutral answer or a modal prompt of platform/ui).
#include "archive/ZipArchiver.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ui/Dialogs.h"

namespace folio {

namespace {

// Anything but Retry or Ignore counts as abort, so a prompt that is closed without a choice ends
// the work instead of passing over the failure.
TZAAction ActionOf(TModalResult result) {
    switch (result) {
        case mrRetry: return fxaRetry;
        case mrIgnore: return fxaIgnore;
        default: return fxaAbort;
    }
}

// The failure prompt's text. Only a write that found the disk full may guess at a full disk; any
// other failure says what failed, where the entry's check tells.
String FailurePromptText(std::int32_t NativeError, const String& ErrorMessage, TZAErrorDetail Detail) {
    // Returns before Detail is looked at, so a disk-full prompt carries no check text even when a
    // detail is set.
    if (NativeError == neDiskFull) return Format(u"%s. File processing error, possibly disk is full", {ErrorMessage});
    String text = Format(u"%s. File processing error", {ErrorMessage});
    if (Detail != TZAErrorDetail::None) text += u": " + S(ZAErrorDetailText(Detail));
    return text;
}

}  // namespace

// With a handler, Cancel goes in with the caller's value; without one it is overwritten with
// false. ReportDecodeProgress passes FProgressCancel itself here, and returns before this call
// when the file handler has cancelled, so the reset cannot wipe out that cancel.
void TZABaseArchiver::DoOverallProgress(double Progress, TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                        bool& Cancel) {
    if (OnOverallProgress) {
        OnOverallProgress(this, Progress, Operation, ProgressPhase, Cancel);
    } else {
        Cancel = false;
    }
}

void TZABaseArchiver::DoFileProgress(const String& FileName, double Progress, TZAProcessOperation Operation,
                                     TZAProgressPhase ProgressPhase, bool& Cancel) {
    if (OnFileProgress) {
        OnFileProgress(this, ToSlashes(FileName), Progress, Operation, ProgressPhase, Cancel);
    } else {
        Cancel = false;
    }
}

void TZABaseArchiver::DoCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase, bool& Cancel) {
    // Cleared before the handler runs, so a true left over from an earlier call does not count as
    // a cancel.
    Cancel = false;
    if (OnCopyTempFileProgress) OnCopyTempFileProgress(this, Progress, ProgressPhase, Cancel);
}

void TZABaseArchiver::DoConfirmOverwrite(const String& SourceFileName, String& DestFileName, bool& Confirm) {
    if (OnConfirmOverwrite) {
        // The handler gets DestFileName by reference and may redirect the output; Confirm keeps
        // the caller's value unless the handler sets it.
        OnConfirmOverwrite(this, SourceFileName, DestFileName, Confirm);
        return;
    }
    const TModalResult answer = MessageDlg(
        Format(u"Overwrite file \"%s\" with \"%s\"", {DestFileName, SourceFileName}), TMsgDlgType::mtConfirmation,
        {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll});
    Confirm = false;
    switch (answer) {
        case mrYes: Confirm = true; break;
        // Confirm stays false for this file, while the mode is stored in the archiver's options
        // and outlasts this call.
        case mrNoToAll: FOptions.OverwriteMode = omNever; break;
        case mrYesToAll:
            Confirm = true;
            FOptions.OverwriteMode = omAlways;
            break;
        default: break;
    }
}

void TZABaseArchiver::DoConfirmProcessFile(const String& FileName, TZAProcessOperation Operation, bool& Confirm) {
    Confirm = true;
    if (OnConfirmProcessFile) OnConfirmProcessFile(this, FileName, Operation, Confirm);
}

// NewPassword and SkipFile are in-out. The decoder's host passes FPassword and FSkipFile
// themselves, so an accepted answer replaces the archiver's password at once and still stands for
// later entries; a cancelled dialog leaves the password as it was.
void TZABaseArchiver::DoPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
    if (OnPassword) {
        OnPassword(this, FileName, NewPassword, SkipFile);
        return;
    }
    // Nobody to ask: the entry is skipped, and the caller learns it as the entry's failure.
    if (!PromptsCanAsk()) {
        SkipFile = true;
        // ExtractItemToStream clears this flag before decoding and raises WrongPassword when it is
        // set together with FSkipFile. A skip chosen in the handler or the dialog leaves it false,
        // and the entry then ends without an exception.
        FPasswordUnanswered = true;
        return;
    }
    String typed;
    if (PasswordDialog(Format(u"Password for \"%s\"", {FileName}), u"Enter password: ", typed)) {
        SkipFile = false;
        NewPassword = StringToAnsi(typed);
    } else {
        SkipFile = true;
    }
}

void TZABaseArchiver::DoProcessFileFailure(const String& FileName, TZAProcessOperation Operation,
                                           std::int32_t NativeError, std::int32_t ErrorCode, const String& ErrorMessage,
                                           TZAAction& Action) {
    // A handler that leaves Action alone therefore ignores the failure.
    Action = fxaIgnore;
    if (OnProcessFileFailure) {
        OnProcessFileFailure(this, FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
        return;
    }
    // Nobody to ask: the batch ends, and the failure reaches the caller as an exception.
    if (!PromptsCanAsk()) {
        Action = fxaAbort;
        FFailureUnanswered = true;
    } else if (NativeError == neOpenAborted) {
        Action = fxaAbort;
    } else if (NativeError == neNameTooLong) {
        // Retry is not offered here, and the message is shown without the general failure text.
        Action = ActionOf(
            MessageDlg(ErrorMessage, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}));
    } else {
        // The detail comes from the archiver's FFailureDetail, not from a parameter, so it must
        // already describe this failure when the method is called.
        Action = ActionOf(MessageDlg(FailurePromptText(NativeError, ErrorMessage, FFailureDetail),
                                     TMsgDlgType::mtConfirmation,
                                     {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}));
    }
}

void TZABaseArchiver::DoDiskFull(std::int32_t VolumeNumber, const String& VolumeFile, bool& Cancel) {
    Cancel = false;
    if (OnDiskFull) {
        // Handlers see volume numbers counted from one: volume 0 is reported as 1, and the -1 that
        // RetryAfterDiskFull passes while decoding arrives as 0.
        OnDiskFull(this, VolumeNumber + 1, VolumeFile, Cancel);
        return;
    }
    // Without a handler, only spanning mode prompts for another disk. Otherwise the exception
    // leaves through RetryAfterDiskFull before it can set FProgressCancel, so the caller sees an
    // error and not a cancel.
    if (FSpanningMode != smSpanning) throw EZAException(neDiskFull, nullptr);
    TZAVolumeNumberInfo volume;
    volume.SetVolumeNumber(VolumeNumber);
    const std::int64_t required = FSpanningOptions.GetVolumeSize(volume);
    const std::int64_t available = DiskFree(ExtractFilePath(VolumeFile));
    const TModalResult answer = MessageDlg(
        Format(u"Disk is full. Required free space: %d bytes, but available only: %d bytes. Clean the disk or "
               u"find another blank disk",
               {required, available}),
        TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
    // Only OK lets the write be tried again; closing the prompt cancels.
    Cancel = answer != mrOk;
}

void TZABaseArchiver::DoProcessVolumeFailure(TZAProcessOperation Operation, std::int32_t VolumeNumber,
                                             const String& VolumeFile, bool& Cancel) {
    // There is no default answer: without a handler Cancel keeps what the caller put in it.
    if (FOnProcessVolumeFailure) FOnProcessVolumeFailure(this, Operation, VolumeNumber, VolumeFile, Cancel);
}

void TZABaseArchiver::DoStoreFile(String& FileName, std::int32_t& FileAttr, AnsiString& Comment,
                                  const String& OriginalFileName) {
    if (OnStoreFile) OnStoreFile(this, FileName, FileAttr, Comment, OriginalFileName);
}

void TZABaseArchiver::DoExtractFile(String& FileName, std::uint32_t& FileAttr, const AnsiString& Comment) {
    // Converted in place before the handler check, so the caller gets the converted name back even
    // when no handler is set.
    FileName = ToSlashes(FileName);
    if (OnExtractFile) OnExtractFile(this, FileName, FileAttr, Comment);
}

}  // namespace folio
