// The archiver's prompts without a desktop: answers come from the test's script and every prompt
// is recorded (platform/headless/HeadlessDialogs.h). A program that links this file has the
// scripted set installed before main runs.
#include <deque>
#include <mutex>

#include "platform/headless/HeadlessDialogs.h"
#include "platform/ui/Dialogs.h"

namespace folio {

namespace {

struct TScriptedAnswer {
    TModalResult Result = mrNone;
    String Text;  // the password typed, for an OK of the password dialog
};

struct THeadlessDialogState {
    std::mutex Mutex;
    std::deque<TScriptedAnswer> Script;
    std::vector<headless::TShownPrompt> Shown;
};

THeadlessDialogState& State() {
    static THeadlessDialogState state;
    return state;
}

TModalResult ScriptedMessageDlg(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons) {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    // With no answer queued the box answers as a caller who cannot be asked.
    TModalResult result = NonInteractivePrompts().MessageDlg(text, type, buttons);
    if (!state.Script.empty()) {
        result = state.Script.front().Result;
        state.Script.pop_front();
    }
    state.Shown.push_back({headless::TPromptKind::MessageDlg, type, MessageDlgCaption(type), text, buttons, result});
    return result;
}

bool ScriptedPasswordDialog(const String& caption, const String& prompt, String& password) {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    TScriptedAnswer answer{mrCancel, String()};
    if (!state.Script.empty()) {
        answer = state.Script.front();
        state.Script.pop_front();
    }
    state.Shown.push_back({headless::TPromptKind::PasswordDialog,
                           TMsgDlgType::mtCustom,
                           caption,
                           prompt,
                           {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel},
                           answer.Result});
    if (answer.Result != mrOk) return false;
    password = answer.Text;
    return true;
}

// Tests drive the archiver's default prompts through the script without installing anything.
[[maybe_unused]] const bool scriptedPromptsInstalled = (SetPrompts(headless::Prompts()), true);

}  // namespace

namespace headless {

TPrompts Prompts() { return TPrompts{&ScriptedMessageDlg, &ScriptedPasswordDialog}; }

void ScriptMessageResult(TModalResult result) {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    state.Script.push_back({result, String()});
}

void ScriptPassword(const String& text) {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    state.Script.push_back({mrOk, text.substr(0, kPasswordDialogMaxLength)});
}

void ScriptPasswordCancel() {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    state.Script.push_back({mrCancel, String()});
}

std::vector<TShownPrompt> ShownPrompts() {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    return state.Shown;
}

std::size_t PendingAnswers() {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    return state.Script.size();
}

void ResetDialogs() {
    THeadlessDialogState& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    state.Script.clear();
    state.Shown.clear();
}

}  // namespace headless

}  // namespace folio
