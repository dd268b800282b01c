// The process's installed prompt set, which MessageDlg and PasswordDialog hand every prompt to,
// and the non-interactive set it starts with (platform/ui/Dialogs.h).
#include <algorithm>
#include <atomic>

#include "platform/ui/Dialogs.h"

namespace folio {

namespace {

bool Offers(const TMsgDlgButtons& buttons, TMsgDlgBtn button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

TModalResult SafeChoice(const String&, TMsgDlgType, const TMsgDlgButtons& buttons) {
    for (TMsgDlgBtn safe : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbNo}) {
        if (Offers(buttons, safe)) return ModalResultOf(safe);
    }
    return mrCancel;
}

bool NoPassword(const String&, const String&, String&) { return false; }

bool NobodyToAsk() { return false; }

// Function pointers only, so the set is constant-initialised: a prompt raised while other
// translation units are still being initialised finds the default, never an unset pointer.
std::atomic<decltype(TPrompts::MessageDlg)> installedMessageDlg{&SafeChoice};
std::atomic<decltype(TPrompts::PasswordDialog)> installedPasswordDialog{&NoPassword};
std::atomic<decltype(TPrompts::CanAsk)> installedCanAsk{&NobodyToAsk};

}  // namespace

TPrompts NonInteractivePrompts() { return TPrompts{&SafeChoice, &NoPassword, &NobodyToAsk}; }

void SetPrompts(const TPrompts& prompts) {
    const TPrompts chosen = prompts.MessageDlg && prompts.PasswordDialog ? prompts : NonInteractivePrompts();
    installedMessageDlg.store(chosen.MessageDlg);
    installedPasswordDialog.store(chosen.PasswordDialog);
    installedCanAsk.store(chosen.CanAsk);
}

TPrompts InstalledPrompts() {
    return TPrompts{installedMessageDlg.load(), installedPasswordDialog.load(), installedCanAsk.load()};
}

bool PromptsCanAsk() {
    const auto canAsk = installedCanAsk.load();
    return canAsk == nullptr || canAsk();
}

TModalResult MessageDlg(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons) {
    return installedMessageDlg.load()(text, type, buttons);
}

bool PasswordDialog(const String& caption, const String& prompt, String& password) {
    return installedPasswordDialog.load()(caption, prompt, password);
}

}  // namespace folio
