// The modal prompts the archiver shows when its owner sets no event handler: the confirmation
// message box (overwrite, failure, disk-full questions) and the password dialog with masked input.
// MessageDlg and PasswordDialog hand each prompt to the process's installed prompt set (TPrompts).
// Until a program installs one, the non-interactive set answers: nothing is shown, every question
// gets its safe answer and no password is given, so a program that only reads archives needs no
// desktop. A program with a desktop or a terminal installs its own set at start-up, before any
// archiver runs: the viewer the GTK one (platform/gtk/GtkPrompts.h), folio-zip ConsolePrompts().
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/Strings.h"

namespace folio {

// The kind of a message box; it decides the caption ("Confirm" for a confirmation) and the icon.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// One button of a message box.
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll };

using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// How a modal box or dialog was closed. mrNone and mrCancel also stand for closing it by the window
// manager or Escape without pressing a button.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

// The result a button gives when pressed (mbYes -> mrYes and so on).
constexpr TModalResult ModalResultOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return mrYes;
        case TMsgDlgBtn::mbNo: return mrNo;
        case TMsgDlgBtn::mbOK: return mrOk;
        case TMsgDlgBtn::mbCancel: return mrCancel;
        case TMsgDlgBtn::mbAbort: return mrAbort;
        case TMsgDlgBtn::mbRetry: return mrRetry;
        case TMsgDlgBtn::mbIgnore: return mrIgnore;
        case TMsgDlgBtn::mbAll: return mrAll;
        case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
        case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    }
    return mrNone;
}

// The caption a box of this kind carries; mtCustom has none of its own (backends may put the
// application's title there).
inline String MessageDlgCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return u"Warning";
        case TMsgDlgType::mtError: return u"Error";
        case TMsgDlgType::mtInformation: return u"Information";
        case TMsgDlgType::mtConfirmation: return u"Confirm";
        case TMsgDlgType::mtCustom: return String();
    }
    return String();
}

// Shows a modal message box with text and the buttons in the order given, and waits for the user.
// Returns the result of the pressed button, or mrCancel / mrNone when the box was closed otherwise.
// Never raises for a user action; a backend that cannot show anything raises Exception.
TModalResult MessageDlg(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons);

// Longest password the dialog accepts; typing stops there.
inline constexpr int kPasswordDialogMaxLength = 255;

// Layout of the password dialog in dialog units: a horizontal unit is a quarter of the average
// width of the letters "A".."Z","a".."z" of the dialog font, a vertical unit an eighth of its height.
struct TPasswordDialogLayout {
    static constexpr int ClientWidth = 180, ClientHeight = 63;
    static constexpr int PromptLeft = 8, PromptTop = 8;
    static constexpr int EditLeft = 8, EditTop = 19, EditWidth = 164;
    static constexpr int OkLeft = 38, CancelLeft = 92, ButtonTop = 41, ButtonWidth = 50, ButtonHeight = 14;
};

// Shows the modal password dialog: caption, a prompt label, an edit box that shows every typed
// character as "*" (at most kPasswordDialogMaxLength characters, starting empty), an OK button
// (default) and a Cancel button. Returns true and stores the typed text in password (possibly
// empty) when closed with OK; returns false and leaves password unchanged otherwise. The text is
// never logged or recorded in the clear by any backend.
bool PasswordDialog(const String& caption, const String& prompt, String& password);

// One way of asking the user: the two prompts above. Both functions are set in every set a program
// installs. A set is called on the thread that raises the prompt; a desktop set expects that to be
// its user-interface thread. CanAsk tells whether a question would reach someone now; a set
// without it always asks. The archiver reports a failure to its caller instead of answering it
// when nobody can be asked.
struct TPrompts {
    TModalResult (*MessageDlg)(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons) = nullptr;
    bool (*PasswordDialog)(const String& caption, const String& prompt, String& password) = nullptr;
    bool (*CanAsk)() = nullptr;
};

// The set that shows nothing and answers as a caller who cannot be asked: a message box gives the
// safe choice among its buttons (Cancel, else Abort, else No; mrCancel when none of those is
// offered) and the password dialog is cancelled.
TPrompts NonInteractivePrompts();
// Questions and password prompts on the process's terminal (standard error and standard input).
// When standard input is not a terminal it answers as NonInteractivePrompts does.
TPrompts ConsolePrompts();

// Installs the set every later prompt of the process goes to; a set with a missing function
// installs NonInteractivePrompts(). Safe to call from any thread.
void SetPrompts(const TPrompts& prompts);
// The set installed now.
TPrompts InstalledPrompts();
// Whether the installed set would put a question to someone now: false for NonInteractivePrompts()
// and for ConsolePrompts() without a terminal.
bool PromptsCanAsk();

}  // namespace folio
