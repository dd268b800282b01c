// Control of the headless dialogs for tests: prompts are answered from a script, in order, and
// every prompt shown is recorded (kind, caption, text, buttons, the answer given). With an empty
// script a message box answers the safe choice (Cancel, else Abort, else No; mrCancel when none of
// those is offered) and the password dialog is cancelled. State is process-wide and guarded by a
// mutex, so prompts raised on any thread are answered and recorded in order.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Strings.h"
#include "platform/ui/Dialogs.h"

namespace folio::headless {

enum class TPromptKind { MessageDlg, PasswordDialog };

// The scripted prompt set; linking the headless dialogs installs it before main runs.
TPrompts Prompts();

// One prompt as the user would have seen it. For a password dialog Text is the prompt label and
// Buttons is {mbOK, mbCancel}; the password typed is never recorded.
struct TShownPrompt {
    TPromptKind Kind = TPromptKind::MessageDlg;
    TMsgDlgType Type = TMsgDlgType::mtCustom;
    String Caption;
    String Text;
    TMsgDlgButtons Buttons;
    TModalResult Result = mrNone;  // what the prompt returned
};

// Queues the answer to the next message box: the result of a button, or mrCancel / mrNone for
// closing it without one. A result whose button is not offered is returned all the same.
void ScriptMessageResult(TModalResult result);
// Queues an OK of the next password dialog with this text (cut to kPasswordDialogMaxLength
// characters, as the edit box stops typing there).
void ScriptPassword(const String& text);
// Queues a Cancel of the next password dialog.
void ScriptPasswordCancel();

// Every prompt shown since the last reset, in order.
std::vector<TShownPrompt> ShownPrompts();
// Answers still queued.
std::size_t PendingAnswers();
// Clears the script and the record.
void ResetDialogs();

}  // namespace folio::headless
