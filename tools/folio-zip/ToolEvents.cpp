// What became of each entry: the archiver's events answered, every outcome counted and reported,
// and the exit status they add up to.
#include <algorithm>

#include "platform/Console.h"
#include "platform/Paths.h"
#include "tools/folio-zip/Tool.h"

namespace folio::zip {

// Folds one set of counts into the tool's own. The interrupted flag can only turn on here, and the
// first open status other than kExitOk is the one that stays, so later counts cannot change which
// status ExitStatus returns.
void TZipTool::AddCounts(const TCounts& counts) {
    tally_.AddTallies(counts);
    workerInterrupted_ = workerInterrupted_ || counts.interrupted;
    if (counts.openStatus != kExitOk && !workerOpenStatus_) workerOpenStatus_ = counts.openStatus;
}

// The order of the tests is the precedence of the statuses: an interruption hides everything else,
// then a failed open, then damage. With 3 entries done, 1 kept and 1 damaged the result is
// kExitDamagedEntry, not kExitSomeSkipped.
int TZipTool::ExitStatus() const {
    if (Stopped()) {
        reporter_.Err("folio-zip: interrupted");
        return kExitInterrupted;
    }
    if (workerOpenStatus_) return *workerOpenStatus_;
    if (tally_.damaged > 0) return kExitDamagedEntry;
    // Nothing could be read: say why, rather than "some failed, others fine".
    const bool nothingRead = tally_.done == 0 && tally_.failed == 0 && tally_.kept == 0;
    // Five unsupported entries and nothing else give kExitUnsupported; one done and four
    // unsupported fall through to kExitSomeSkipped. When unsupported and password-skipped entries
    // are mixed and nothing was read, unsupported wins because it is tested first.
    if (nothingRead && tally_.unsupported > 0) return kExitUnsupported;
    if (nothingRead && tally_.passwordSkipped > 0) return kExitBadPassword;
    if (tally_.passwordSkipped > 0 || tally_.failed > 0 || tally_.kept > 0 || tally_.unsupported > 0)
        return kExitSomeSkipped;
    if (unmatched_) return kExitNoMatch;
    return kExitOk;
}

// Resets what is kept per entry. Pending means that no handler has recorded an outcome yet; the
// code that finishes the entry turns a state still Pending into Done, so a state left over from
// the entry before would be counted for this one.
void TZipTool::StartEntry(const String& name, std::optional<std::int64_t> size) {
    current_ = name;
    state_ = TEntryState::Pending;
    passwordTries_ = 0;
    // OnFileProgress knows only the name, so the size is looked up in the catalogue. A name that
    // is not found gets size 0 and is shown without a percentage.
    if (!size) {
        const int index = IndexOfName(name);
        size = index >= 0 ? static_cast<std::int64_t>(archiver_.Catalogue().Entry(index).UncompressedSize()) : 0;
    }
    currentIsLarge_ = *size >= kLargeEntrySize;
    ShowProgress(0.0);
}

void TZipTool::ShowProgress(double entryPercent) {
    std::string label = PrintableName(current_);
    // The cast cuts the fraction off: 42.9 shows as "42% of" and the name.
    if (currentIsLarge_) label = std::to_string(static_cast<int>(entryPercent)) + "% of " + label;
    reporter_.Progress(finished_, fine_, entryPercent, label);
}

void TZipTool::EndProgress() {
    if (console_ != nullptr) console_->EndProgress(Stopped());
}

// Counts one final state. Pending and Interrupted add to nothing, so an entry that was cut off is
// neither good nor bad in the tally. fine_ is the progress display's own count of good entries and
// moves along with done here.
void TZipTool::Tally(TEntryState state) {
    switch (state) {
        case TEntryState::Done:
        case TEntryState::KeptQuietly:
            ++tally_.done;
            ++fine_;
            break;
        case TEntryState::Kept: ++tally_.kept; break;
        case TEntryState::PasswordSkipped: ++tally_.passwordSkipped; break;
        case TEntryState::Damaged: ++tally_.damaged; break;
        case TEntryState::Unsupported: ++tally_.unsupported; break;
        case TEntryState::Failed: ++tally_.failed; break;
        case TEntryState::Pending:
        case TEntryState::Interrupted: break;
    }
}

// Turns the archiver's record of one batch into tallies; call it once after each ExtractFiles,
// whether it returned or threw. With Written 7, SkippedExisting 3 and keptLoudly_ 2, kept is 2 and
// done grows by 7 + 3 - 2 = 8. The minimum keeps kept from exceeding what the batch itself
// skipped, so done never grows by less than Written.
void TZipTool::CountBatch() {
    const TZABatchRecord& batch = archiver_.LastBatch();
    // Of the existing files the batch kept, those kept without a word are as good as extracted.
    const auto kept = std::min<std::size_t>(keptLoudly_, static_cast<std::size_t>(batch.SkippedExisting));
    tally_.done += static_cast<std::size_t>(batch.Written + batch.SkippedExisting) - kept;
    tally_.kept += kept;
    tally_.passwordSkipped += static_cast<std::size_t>(batch.SkippedNoPassword);
    for (const TZABatchFailure& failure : batch.Failures) Tally(FailureState(failure.NativeError, failure.Detail));
    // ExtractSelected may run several batches; without the reset the next one would count these
    // kept files again.
    keptLoudly_ = 0;
}

// Maps an archiver error to the state that is tallied. The two specific details of neBadItem must
// be tested before the general neBadItem line, which would otherwise report them as damage. Errors
// such as a full disk end up as Failed.
TEntryState TZipTool::FailureState(std::int32_t native, TZAErrorDetail detail) {
    if (native == neDeflate64 || (native == neBadItem && detail == TZAErrorDetail::UnsupportedMethod))
        return TEntryState::Unsupported;
    if (native == neBadItem && detail == TZAErrorDetail::WrongPassword) return TEntryState::PasswordSkipped;
    // Not the archiver's own failure: reading the entry failed (a read error of a cut archive).
    if (native == neBadItem || native == neUnknown) return TEntryState::Damaged;
    return TEntryState::Failed;
}

// Sets the state and prints the message but counts nothing. TestSelected and Cat tally state_
// afterwards; ExtractSelected counts through CountBatch.
void TZipTool::EntryDamaged(const String& name, const Exception& e) {
    state_ = TEntryState::Damaged;
    Error(PrintableName(name), "damaged data: " + Reason(e));
}

// Chooses the message for a failed entry, then records its state; counting is left to the caller.
// The branches run from specific to general: each named detail of neBadItem comes before the one
// for other details, and that before the one without a detail, which can only quote the exception.
void TZipTool::EntryFailed(const String& name, std::int32_t native, TZAErrorDetail detail, const Exception& e) {
    std::string message;
    if (native == neDeflate64 || (native == neBadItem && detail == TZAErrorDetail::UnsupportedMethod)) {
        const int index = IndexOfName(name);
        message = "compression method " + MethodText(index >= 0 ? archiver_.Catalogue().Entry(index).Method() : 8) +
                  " is not supported";
    } else if (native == neBadItem && detail == TZAErrorDetail::WrongPassword) {
        message = "wrong password; entry skipped";
    } else if (native == neBadItem && detail == TZAErrorDetail::Overlap) {
        message = "refused: its data overlaps another entry (possible zip bomb)";
    } else if (native == neBadItem && detail != TZAErrorDetail::None) {
        message = std::string("damaged data: ") + ZAErrorDetailText(detail);
    } else if (native == neBadItem) {
        message = "damaged data: " + Reason(e);
    } else if (native == neCannotCreateFile && LeavesFolder(name)) {
        message = "refused: the name leads outside the target folder";
    } else if (native == neCannotCreateFile && !IsNameThisSystemHolds(name)) {
        message =
            "refused: the name cannot be a file name on this system (a reserved device name such as CON or "
            "NUL, a trailing dot or space, a control character or one of \"*:<>?|)";
    } else if (native == neDiskFull) {
        message = "the disk is full";
    } else if (native == neOpenAborted && !archiver_.MissingVolume().empty()) {
        // The part is named once; each entry that needs it fails by its own name.
        const std::string part = U8(ExtractFileName(archiver_.MissingVolume()));
        if (!missingPartTold_) Error("", "the part " + part + " of the split archive is missing");
        missingPartTold_ = true;
        message = "its data is in the missing part " + part;
    } else {
        message = U8(ToSlashes(S(Reason(e))));
    }
    // The state comes from the codes, not from the wording above: an overlapping entry is
    // "refused" in the message yet counts as Damaged, and a name that leads outside the folder
    // counts as Failed.
    state_ = FailureState(native, detail);
    Error(PrintableName(name), message);
}

// Must run before any entry is read: the selection, the passwords and the interruption all reach
// the archiver through these handlers.
void TZipTool::InstallHandlers() {
    archiver_.OnOverallProgress = [](TComponent*, double, TZAProcessOperation, TZAProgressPhase, bool& Cancel) {
        Cancel = Interrupted();
    };
    archiver_.OnFileProgress = [this](TComponent*, const String& FileName, double Progress, TZAProcessOperation,
                                      TZAProgressPhase Phase,
                                      bool& Cancel) { OnFileProgress(FileName, Progress, Phase, Cancel); };
    // ExtractFiles is called with the mask "*", so this is where the selection takes effect.
    // remaining_ holds how many entries of each name are still wanted: a name selected twice is
    // confirmed twice and then declined. Because the count drops on confirmation, a batch started
    // again after an error passes over the entries already tried.
    archiver_.OnConfirmProcessFile = [this](TComponent*, const String& FileName, TZAProcessOperation, bool& Confirm) {
        auto it = remaining_.find(FileName);
        Confirm = !Interrupted() && it != remaining_.end() && it->second > 0;
        if (Confirm) --it->second;
    };
    archiver_.OnConfirmOverwrite = [this](TComponent*, const String&, String& DestFileName, bool& Confirm) {
        OnConfirmOverwrite(DestFileName, Confirm);
    };
    archiver_.OnPassword = [this](TComponent*, const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
        OnPassword(FileName, NewPassword, SkipFile);
    };
    // Ignoring the failure lets the batch go on with the next entry; only an interruption aborts
    // it. The entry is marked finished here, while its outcome is tallied by CountBatch from the
    // batch's failures.
    archiver_.OnProcessFileFailure = [this](TComponent*, const String& FileName, TZAProcessOperation,
                                            std::int32_t NativeError, std::int32_t, const String& ErrorMessage,
                                            TZAAction& Action) {
        EntryFailed(FileName, NativeError, archiver_.FailureDetail(), Exception(ErrorMessage));
        ++finished_;
        Action = Interrupted() ? fxaAbort : fxaIgnore;
    };
}

void TZipTool::OnFileProgress(const String& FileName, double Progress, TZAProgressPhase Phase, bool& Cancel) {
    // Cancel is already set at the end of an entry that was cancelled: its output was dropped.
    if (Phase == ppEnd && Cancel && state_ == TEntryState::Pending) state_ = TEntryState::Interrupted;
    // Overwrites the incoming value, so the test above has to read Cancel first.
    Cancel = Interrupted();
    // TestSelected and Cat start and finish their entries themselves; doing it here as well would
    // reset the state and count the entry twice.
    if (streaming_) {
        ShowProgress(Progress);
        return;
    }
    if (Phase == ppStart) StartEntry(FileName);
    else ShowProgress(Progress);
    if (Phase == ppEnd) FinishExtractedEntry(FileName);
}

// Only an entry still Pending becomes Done and is announced; one that a handler marked as kept or
// skipped keeps that state. The tally is not touched, since CountBatch adds the whole batch.
void TZipTool::FinishExtractedEntry(const String& FileName) {
    ++finished_;
    switch (state_) {
        case TEntryState::Pending: {
            state_ = TEntryState::Done;
            ++fine_;
            const bool folder = IsFolderName(FileName);
            // With -j no folders are created, so none is announced.
            if (!cl_.quiet && !(folder && cl_.junkPaths))
                Out(std::string(folder ? "    creating: " : "  extracting: ") +
                    Printable(WrittenPath(U8(ToSlashes(FileName)), cl_.junkPaths)));
            break;
        }
        default: break;
    }
}

// Answers for an existing file. Both ways of keeping it change the state away from Pending, which
// stops FinishExtractedEntry from announcing it as extracted. Only Keep raises keptLoudly_, by
// which CountBatch tells the two apart.
void TZipTool::OnConfirmOverwrite(String& DestFileName, bool& Confirm) {
    const std::string dest = PrintableName(DestFileName);
    switch (reporter_.AskOverwrite(dest)) {
        case TOverwriteAnswer::Replace: Confirm = true; return;
        case TOverwriteAnswer::KeepQuietly: state_ = TEntryState::KeptQuietly; break;
        case TOverwriteAnswer::Keep:
            state_ = TEntryState::Kept;
            ++keptLoudly_;
            Error(PrintableName(current_),
                  "\"" + dest + "\" exists and was kept (-o replaces existing files, -n keeps them quietly)");
            break;
    }
    Confirm = false;
}

void TZipTool::OnPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
    // Skipping is the default, so every way out of this method except a usable password passes
    // over the entry.
    SkipFile = true;
    if (Interrupted()) {
        state_ = TEntryState::Interrupted;
        return;
    }
    const std::string entry = PrintableName(FileName);
    // A password already set counts as a first attempt, so being asked again means another one is
    // needed, even if nobody was prompted for this entry yet.
    const bool retry = passwordTries_ > 0 || !archiver_.Password().empty();
    const TPasswordAnswer answer = reporter_.AskPassword(entry, retry, passwordTries_, archiver_.Password());
    if (answer.asked) ++passwordTries_;
    switch (answer.kind) {
        case TPasswordAnswer::TKind::Typed:
        case TPasswordAnswer::TKind::Known:
            NewPassword = answer.password;
            SkipFile = false;
            return;
        case TPasswordAnswer::TKind::Interrupted: state_ = TEntryState::Interrupted; return;
        case TPasswordAnswer::TKind::Skip: break;
    }
    state_ = TEntryState::PasswordSkipped;
    // Having no password at all and never having been asked calls for the hint about the options;
    // in the other cases some password was tried or requested.
    if (archiver_.Password().empty() && passwordTries_ == 0)
        Error(entry, "encrypted: give the password with -P or --password-file");
    else Error(entry, "wrong password; entry skipped");
}
}  // namespace folio::zip
