// The headless application, forms, input queries, style manager, simple dialogs and OLE counts.
#include <cstring>
#include <fstream>
#include <map>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/headless/Headless.h"
#include "platform/headless/HeadlessWindows.h"
#include "platform/ui/Ole.h"
#include "platform/ui/Shell.h"
#include "platform/ui/SimpleDialogs.h"
#include "platform/ui/Themes.h"

namespace folio {

namespace headless {

// Built on first use, so it is ready even for code that runs before main. Reset assigns a new
// value into the same object, so a reference to it stays valid.
Desktop& desktop() {
    static Desktop state;
    return state;
}

// Parent links of every live headless window, for IsChild.
std::map<HWND, HWND>& WindowParents() {
    // Each form and browser adds its own entries when constructed and removes them when destroyed,
    // so Reset need not clear the map.
    static std::map<HWND, HWND> parents;
    return parents;
}

void Reset() {
    // Forms go first, while the old Desktop is still in place; whatever their destruction records
    // is then wiped with it.
    Application().DestroyForms();
    Application().ResetTerminated();
    desktop() = Desktop{};
}

void SimulateCloseButton(TForm& form) { form.Close(); }

}  // namespace headless

using headless::desktop;

// Only the client size is stored. The outer size is worked out from it on every call, so the two
// cannot drift apart.
struct TForm::Impl {
    String caption;
    int clientWidth = 0;
    int clientHeight = 0;
    TPosition position = TPosition::poDesigned;
    bool visible = false;
    bool placed = false;
};

TForm::TForm(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {
    // A null parent marks a top-level window and ends the climb in IsChild.
    headless::WindowParents()[impl_.get()] = nullptr;
}
TForm::~TForm() { headless::WindowParents().erase(impl_.get()); }

String TForm::Caption() const { return impl_->caption; }
void TForm::SetCaption(const String& caption) { impl_->caption = caption; }
// A client width of 800 reads as 816 here, and SetWidth(816) stores 800 again. Heights work the
// same way with 39.
int TForm::Width() const { return impl_->clientWidth + headless::kFrameWidth; }
int TForm::Height() const { return impl_->clientHeight + headless::kFrameHeight; }
void TForm::SetWidth(int width) { impl_->clientWidth = width - headless::kFrameWidth; }
void TForm::SetHeight(int height) { impl_->clientHeight = height - headless::kFrameHeight; }
int TForm::ClientWidth() const { return impl_->clientWidth; }
int TForm::ClientHeight() const { return impl_->clientHeight; }
void TForm::SetClientWidth(int width) { impl_->clientWidth = width; }
void TForm::SetClientHeight(int height) { impl_->clientHeight = height; }
TPosition TForm::Position() const { return impl_->position; }
void TForm::SetPosition(TPosition position) { impl_->position = position; }
bool TForm::Visible() const { return impl_->visible; }
HWND TForm::Handle() const { return impl_.get(); }

bool TForm::SetIconFile(const String& path) {
    // The same test as a desktop's: a PNG file, by its signature.
    static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    char head[8] = {};
    std::ifstream in(ToHostPath(path), std::ios::binary);
    // A missing file, or one shorter than eight bytes, fails the read and is refused like a wrong
    // signature. Comparing sizeof head bytes leaves out the literal's closing zero.
    if (!in.read(head, sizeof head) || std::memcmp(head, kPngSignature, sizeof head) != 0) return false;
    desktop().iconFiles.push_back(path);
    return true;
}

void TForm::Show() {
    // OnShow fires only when a hidden form becomes visible. The flag is set before the event, so a
    // handler that calls Show again returns here instead of recursing.
    if (impl_->visible) return;
    impl_->visible = true;
    impl_->placed = true;
    if (OnShow) OnShow(this);
}

void TForm::Hide() { impl_->visible = false; }

void TForm::ShowProgress(const String& text, double) {
    // Progress marks the form as placed but not as visible, so a later Show still raises OnShow.
    // The fraction is not recorded.
    impl_->placed = true;
    desktop().progressShown.push_back(text);
    desktop().progressVisible = true;
}

void TForm::HideProgress() { desktop().progressVisible = false; }

void TApplication::ProcessMessages() {
    ++desktop().messagesProcessed;
    if (desktop().onProcessMessages) desktop().onProcessMessages();
}

void TApplication::Initialize() { desktop().initialized = true; }
void TApplication::RunMessageLoop() { ++desktop().loopRuns; }
// Nothing to stop, since RunMessageLoop only counts the call and returns.
void TApplication::StopMessageLoop() {}
void TApplication::ShowException(const std::exception& error) { desktop().errors.push_back(S(error.what())); }

String TApplication::ExeName() const { return desktop().exeName.empty() ? GetExecutablePath() : desktop().exeName; }

// Follows a scripted exeName too: "/opt/Reader.exe" gives "Reader".
String TApplication::Title() const { return ChangeFileExt(ExtractFileName(ExeName()), u""); }

TApplication& Application() {
    static TApplication application;
    return application;
}

bool IsChild(HWND parent, HWND child) {
    auto& parents = headless::WindowParents();
    auto it = parents.find(child);
    // Climbs from child towards the top. Only parents are compared, so a window is not its own
    // child, and an unknown handle gives false.
    while (it != parents.end() && it->second != nullptr) {
        if (it->second == parent) return true;
        it = parents.find(it->second);
    }
    return false;
}

bool GetCursorPos(TPoint& point) {
    point = desktop().cursor;
    return true;
}

std::int16_t GetKeyState(int virtualKey) {
    const bool down = (virtualKey == vkControl && desktop().ctrlDown) ||
                      (virtualKey == vkShift && desktop().shiftDown) || (virtualKey == vkMenu && desktop().altDown);
    // The top bit means the key is down, which makes the 16-bit result negative; callers may test
    // either the bit or the sign. Keys other than these three modifiers read as up.
    return down ? static_cast<std::int16_t>(0x8001) : 0;
}

bool TApplication::ClaimSingleInstance(const String& key) {
    // A key held elsewhere is refused and noted as a request to bring that process forward.
    // Claiming the same key twice in this process succeeds both times and is recorded twice.
    if (desktop().instancesElsewhere.count(key) != 0) {
        desktop().instancesRaised.push_back(key);
        return false;
    }
    desktop().instancesClaimed.push_back(key);
    return true;
}

void OpenExternalAddress(const String& address) { desktop().externalAddresses.push_back(address); }

bool TStyleManager::TrySetStyle(const String& name, bool showErrorDialog) {
    // The lookup ignores case by upper-casing the name, so "Auric" finds "AURIC"; entries in
    // styleResources must therefore be upper-case. The active style keeps the caller's spelling,
    // and a failed call leaves it unchanged.
    if (desktop().styleResources.count(UpperCase(name)) == 0) {
        if (showErrorDialog) desktop().styleErrors.push_back(u"Style '" + name + u"' not found");
        return false;
    }
    desktop().activeStyle = name;
    return true;
}

String TStyleManager::ActiveStyleName() { return desktop().activeStyle; }

void ShowMessage(const String& text) { desktop().messages.push_back(text); }

String InputBox(const String& caption, const String& prompt, const String& defaultValue, TInputEcho echo) {
    // Recorded before the script is consulted, so a dialog that raises for want of an answer still
    // shows up in inputs.
    desktop().inputs.push_back({caption, prompt, echo == TInputEcho::Masked});
    if (desktop().inputAnswers.empty()) throw Exception(u"headless: no answer scripted for \"" + caption + u"\"");
    std::optional<String> answer = desktop().inputAnswers.front();
    desktop().inputAnswers.pop_front();
    // Cancel returns the default, so the caller cannot tell it from accepting the default. A
    // scripted empty text is returned as empty.
    return answer ? *answer : defaultValue;
}

long OleInitialize(void*) {
    // Counted separately from releases, so a test can check that the two balance. The returned 0
    // is the success code.
    ++desktop().oleInitialized;
    return 0;
}

void OleUninitialize() { ++desktop().oleReleased; }

}  // namespace folio
