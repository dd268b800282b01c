// The desktop application as the viewer sees it: the application object with its message loop and
// standard error box, forms (windows) with their create/show/close events, the application-wide
// message hook, and the few window and input queries the hook needs.
// Contracts only: each desktop backend (platform/gtk, platform/headless) defines the functions
// declared here without a body, and an executable links exactly one backend. Everything here runs
// on the user-interface thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Component.h"
#include "platform/Strings.h"

namespace folio {

// An opaque window identity. Backends hand out handles of their own widgets; only equality and
// IsChild mean anything to callers.
using HWND = const void*;

struct TPoint {
    int X = 0;
    int Y = 0;
};

// One input message, as the message hook sees it before the target window gets it.
struct TMsg {
    HWND hwnd = nullptr;        // the window the message is for
    std::uint32_t message = 0;  // a wm* value below
    std::uintptr_t wParam = 0;  // virtual key for key messages
    std::intptr_t lParam = 0;
};

// Windows' own message and virtual-key numbers, under names of their own: windows.h defines its
// names for them as macros, and a file may include it beside this header.
inline constexpr std::uint32_t wmKeyDown = 0x0100;
inline constexpr std::uint32_t wmSysKeyDown = 0x0104;  // a key pressed with Alt held (or F10)
inline constexpr std::uint32_t wmRButtonDown = 0x0204;
inline constexpr std::uint32_t wmRButtonUp = 0x0205;
inline constexpr int vkShift = 0x10;
inline constexpr int vkControl = 0x11;
inline constexpr int vkMenu = 0x12;  // Alt
inline constexpr int vkLeft = 0x25;
inline constexpr int vkRight = 0x27;
inline constexpr int vkApps = 0x5D;  // the Menu key
inline constexpr int vkEscape = 0x1B;
inline constexpr int vkNumpad0 = 0x60;
inline constexpr int vkAdd = 0x6B;       // + of the number pad
inline constexpr int vkSubtract = 0x6D;  // - of the number pad
inline constexpr int vkF3 = 0x72;
inline constexpr int vkF5 = 0x74;
inline constexpr int vkOemPlus = 0xBB;   // the main keyboard's "=" / "+" key
inline constexpr int vkOemMinus = 0xBD;  // the main keyboard's "-" key
inline constexpr int vkF10 = 0x79;

// True when child lies inside parent's window; a window is not its own child. Defined by the backend.
bool IsChild(HWND parent, HWND child);
// The mouse cursor's position in screen coordinates. False when it cannot be read.
bool GetCursorPos(TPoint& point);
// State of a virtual key as of the message being handled: the high bit (value < 0) means down.
std::int16_t GetKeyState(int virtualKey);

using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& Action)>;

// Where a form is placed when first shown. A form without an owner form that asks for its owner's
// centre is centred on the screen.
enum class TPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

// A top-level window. Sizes are in pixels: Width/Height are the outer size (frame included where
// the backend draws one), ClientWidth/ClientHeight the area inside it.
class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String& caption);
    int Width() const;
    int Height() const;
    void SetWidth(int width);
    void SetHeight(int height);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    TPosition Position() const;
    void SetPosition(TPosition position);
    bool Visible() const;

    // Makes the form visible; the first time, it is placed (Position) and OnShow runs. An error
    // raised by OnShow passes to the caller.
    void Show();
    // Asks the form to close: OnClose runs with caHide; caNone keeps the form open, any other
    // action hides it, and closing the main form ends the application (Terminate). An error
    // raised by OnClose is shown and the form stays open.
    void Close();
    void Hide();

    // The window's identity for IsChild.
    HWND Handle() const;
    // Gives the window the icon in the PNG file at path (any other kind of file is refused). False
    // when it is no PNG image that loads; the window then keeps the application's own icon.
    bool SetIconFile(const String& path);

    // A progress line at the bottom of the window (text and a bar filled to fraction, 0..1) for
    // work the reader waits for; a form not yet on screen is shown at once (placed as Show
    // places it, OnShow not run). HideProgress removes the line.
    void ShowProgress(const String& text, double fraction);
    void HideProgress();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // Runs OnCreate; an error it raises is shown in the application's standard error box and ends
    // the handler, and the form stays usable (form creation never fails because of its handler).
    void DoCreate();

    // The backend's own state of this form; its definition is visible only inside the backend.
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class TApplicationEvents;

// The application object: owns the forms, runs the message loop, shows the standard error box and
// hands input messages to the message hooks.
class TApplication {
public:
    TApplication() = default;
    ~TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares the desktop toolkit. Raises Exception when no display can be opened.
    void Initialize();
    // Whether the main form has its own taskbar button (always true on this desktop).
    bool MainFormOnTaskBar = false;

    // Constructs a form of class T, stores it in reference, then runs its OnCreate (errors shown,
    // not raised). The application owns the form; the first form created becomes the main form.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(nullptr);
        reference = form.get();
        TForm* created = form.get();
        forms_.push_back(std::move(form));
        if (!mainForm_) mainForm_ = created;
        created->DoCreate();
    }

    // Shows the main form (its OnShow errors pass to the caller), then delivers messages until
    // Terminate. Returns at once when the application was terminated before or during the show.
    void Run() {
        if (mainForm_ && !terminated_) mainForm_->Show();
        if (!terminated_) RunMessageLoop();
    }
    // Tells the message loop to end; idempotent.
    void Terminate() {
        terminated_ = true;
        StopMessageLoop();
    }
    bool Terminated() const { return terminated_; }

    // Makes this process the one running instance for key (any text, such as a book's folder
    // name) for as long as it runs. True when it is. When another process already holds key, that
    // process brings its main form to the front and false is returned: this one should end
    // without touching what the other uses. Without a desktop session bus every process is the one.
    bool ClaimSingleInstance(const String& key);

    // Handles the desktop's pending events (input, drawing, a close button pressed) and returns,
    // for long work on the user-interface thread that must keep the window responsive. Handlers
    // may run inside; the caller keeps them from starting the same work again.
    void ProcessMessages();

    // The standard error box: shows the error's message modally. Never raises.
    void ShowException(const std::exception& error);

    TForm* MainForm() const { return mainForm_; }
    // Full path of the running program, the archive of the book.
    String ExeName() const;
    // The application's title, used as the caption of simple message boxes.
    String Title() const;

    // Hands msg to every OnMessage hook, in the order the hooks were created, until one sets
    // Handled. Returns Handled. An error raised by a hook is shown and counts as not handled.
    bool HookMessage(TMsg& msg);

    // Destroys every form (main form last); used at program end and by tests.
    void DestroyForms();

    // Bookkeeping of TApplicationEvents; not for other callers.
    void AddHook(TApplicationEvents* hook) { hooks_.push_back(hook); }
    void RemoveHook(TApplicationEvents* hook) {
        hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
    }
    void ResetTerminated() { terminated_ = false; }

private:
    // The backend's loop: returns after StopMessageLoop (headless: returns at once).
    void RunMessageLoop();
    void StopMessageLoop();

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::vector<TApplicationEvents*> hooks_;
    bool terminated_ = false;
};

// The process-wide application object.
TApplication& Application();

// Runs a handler the way the event dispatch of the toolkit does: an error it raises is shown in
// the application's standard error box and does not pass on. Returns false after an error.
template <class F>
bool RunHandler(F&& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        Application().ShowException(error);
        return false;
    }
}

// The application-wide message hook as a component: while it exists, OnMessage sees every input
// message the backend routes through TApplication::HookMessage.
class TApplicationEvents : public TComponent {
public:
    explicit TApplicationEvents(TComponent* owner = nullptr) : TComponent(owner) { Application().AddHook(this); }
    ~TApplicationEvents() override { Application().RemoveHook(this); }

    std::function<void(TMsg& Msg, bool& Handled)> OnMessage;
};

inline bool TApplication::HookMessage(TMsg& msg) {
    bool handled = false;
    std::vector<TApplicationEvents*> hooks = hooks_;  // a hook may create or free another
    for (TApplicationEvents* hook : hooks) {
        if (!hook->OnMessage) continue;
        if (!RunHandler([&] { hook->OnMessage(msg, handled); })) handled = false;
        if (handled) break;
    }
    return handled;
}

inline void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.get() != mainForm_; });
        if (it == forms_.end()) it = forms_.begin();
        forms_.erase(it);
    }
    mainForm_ = nullptr;
}

inline void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose && !RunHandler([&] { OnClose(this, action); })) return;
    if (action == TCloseAction::caNone) return;
    Hide();
    if (Application().MainForm() == this) Application().Terminate();
}

inline void TForm::DoCreate() {
    if (OnCreate) RunHandler([&] { OnCreate(this); });
}

}  // namespace folio
