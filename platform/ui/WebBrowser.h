// The embedded web view: navigation with a before-navigate check the handler answers
// synchronously, history, reload, the copy command, the Silent switch and the events the viewer
// relies on. Local files are reported as plain paths with backslashes ("\home\me\page.html"),
// without the address's query or fragment; every other address as it stands. Navigate takes the
// same forms.
// Contracts only: the backend defines the functions declared without a body. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "platform/ui/Forms.h"

namespace folio {

class TPopupMenu;

// A failure of a browser operation, with the control's result code.
class EOleException : public Exception {
public:
    EOleException(String message, std::int32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    std::int32_t ErrorCode;
};

// E_FAIL, under a name windows.h does not define.
inline constexpr std::int32_t hrFail = static_cast<std::int32_t>(0x80004005u);
inline constexpr int OLECMDID_COPY = 12;
inline constexpr int OLECMDEXECOPT_PROMPTUSER = 1;

using TBeforeNavigate2Event = std::function<void(TComponent* Sender, const String& URL, bool& Cancel)>;
using TNewWindow2Event = std::function<void(TComponent* Sender, bool& Cancel)>;
using TNavigateComplete2Event = std::function<void(TComponent* Sender, const String& URL)>;
using TKeyUnhandledEvent = std::function<void(TComponent* Sender, std::uintptr_t Key, bool& Handled)>;

// A web view that fills the client area of its form.
class TWebBrowser : public TComponent {
public:
    explicit TWebBrowser(TForm& parent);
    ~TWebBrowser() override;

    // Confines the control to the files below folder (a plain path with a trailing delimiter):
    // from now on every request, a page's or a picture's, a script's or a style sheet's, for any
    // other address is refused before it leaves the control, and no response is ever saved as a
    // download. The page's website data (storage, caches) lives below folder, apart from every
    // other folder's. Call once, before the first navigation; until then, and without it, the
    // control loads nothing but "about:blank". Raises Exception when the confinement cannot be set up.
    void ConfineTo(const String& folder);
    // When false (the start), nothing selected on the page reaches a clipboard, the desktop's
    // primary selection included.
    void SetCopyAllowed(bool allowed);
    // Inside OnBeforeNavigate2: whether the reader started this navigation by following a link
    // (rather than a script of the page, a redirect or the program).
    bool NavigationByReader() const;

    // Starts a navigation to a plain file path or an address. OnBeforeNavigate2 runs before
    // anything is loaded (possibly after Navigate returns); Cancel there stops the navigation.
    void Navigate(const String& address);
    // Goes back one page. Raises EOleException (hrFail) when there is no earlier page.
    void GoBack();
    // Goes forward one page. Raises EOleException (hrFail) when there is no later page.
    void GoForward();
    // The screen position just below the top-left corner of the page's focused element (the top-left
    // corner of the page when nothing on it has the focus); false when it cannot be told.
    bool FocusPoint(TPoint& point);
    // Reloads the current page.
    void Refresh();
    // Runs a command of the control. OLECMDID_COPY copies the current selection to the
    // clipboard; other commands raise EOleException. in/out are the command's integer arguments.
    void ExecWB(int commandId, int option, int in, int& out);

    // The zoom factor of the pages, text and pictures alike (1 = their own size, on top of the
    // desktop's text scaling). Kept across navigations.
    double ZoomLevel() const;
    void SetZoomLevel(double level);

    // Opens the find bar below the page, with the keyboard focus in its field (placeholder is the
    // field's text while it is empty). What is typed is looked for in the page, letter case
    // ignored: every match is highlighted and the page scrolls to the current one; Enter or F3
    // goes to the next, Shift+Enter or Shift+F3 to the one before, Escape closes the bar. Looking
    // for a word never puts anything on a clipboard beyond what the copy switch allows.
    void ShowFindBar(const String& placeholder);
    // The most matches the find bar counts and highlights.
    static constexpr int kMostFindMatches = 1000;
    // When set: the text the find bar shows beside its field once the page has been searched,
    // for the number of matches found: 0 for none, kMostFindMatches + 1 for more than it counts.
    std::function<String(int Matches)> OnFindStatus;
    // Goes to the next (or the previous) match of the find bar's text; nothing when it is closed.
    void FindNext(bool backwards);
    // Whether the find bar is open.
    bool FindBarVisible() const;

    // When set: for a page that cannot be loaded (its file is missing or unreadable), the HTML
    // it returns for the page's address is shown in its place, and the history keeps the page's
    // address; an empty result leaves the control's own error page.
    std::function<String(const String& URL)> OnOwnPage;

    // When true, the page's scripts open no dialogs (alert, confirm, prompt) and no error boxes.
    bool Silent() const;
    void SetSilent(bool silent);

    // The control's own window; the page content lives in child windows of it (IsChild).
    HWND Handle() const;

    // The menu the form designer attached; the control never opens a context menu of its own.
    TPopupMenu* PopupMenu = nullptr;

    // Raised for every page and frame navigation before the page is read; the control waits for
    // the handler. An error raised by the handler is shown and the navigation goes on uncancelled.
    TBeforeNavigate2Event OnBeforeNavigate2;
    // Raised before a new window would open (link target, script). Cancel keeps it closed; this
    // control never opens one either way.
    TNewWindow2Event OnNewWindow2;
    // Raised when a navigation has been committed (the new page is taking the view).
    TNavigateComplete2Event OnNavigateComplete2;
    // Raised for a key press the page left alone, after the page saw it: no form field took it as
    // typing, and no script of the page claimed it. Key is the virtual-key code (GetKeyState
    // tells the modifiers). Handled: the key was the owner's, nothing else acts on it. A key the
    // application's message hook handled never reaches the page, nor this event.
    TKeyUnhandledEvent OnKeyUnhandled;

    // Raise the events as the toolkit's dispatch does (errors shown, as stated above). Backends
    // call these; they return Cancel.
    bool DoBeforeNavigate2(const String& url) {
        bool cancel = false;
        if (OnBeforeNavigate2 && !RunHandler([&] { OnBeforeNavigate2(this, url, cancel); })) cancel = false;
        return cancel;
    }
    bool DoNewWindow2() {
        bool cancel = false;
        if (OnNewWindow2 && !RunHandler([&] { OnNewWindow2(this, cancel); })) cancel = false;
        return cancel;
    }
    void DoNavigateComplete2(const String& url) {
        if (OnNavigateComplete2) RunHandler([&] { OnNavigateComplete2(this, url); });
    }
    // Returns Handled (false after an error, which is shown).
    bool DoKeyUnhandled(std::uintptr_t key) {
        bool handled = false;
        if (OnKeyUnhandled && !RunHandler([&] { OnKeyUnhandled(this, key, handled); })) handled = false;
        return handled;
    }

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace folio
