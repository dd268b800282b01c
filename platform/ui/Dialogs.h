// The modal prompts the archiver shows when its owner sets no event handler: the confirmation
// message box (overwrite, failure, disk-full questions) and the password dialog with masked input.
// Contracts only: each desktop backend (platform/gtk, platform/headless) defines these functions,
// and an executable links exactly one backend. All of them run on the user-interface thread.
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
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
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

}  // namespace folio
