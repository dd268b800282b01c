// The headless web view: a history of committed pages that raises the events as a real control
// does, and the simulated user input on its content.
#include "platform/FileSystem.h"
#include "platform/headless/Headless.h"
#include "platform/headless/HeadlessWindows.h"

namespace folio {

// A browser owns two window handles: the address of this struct, which Handle() returns, and the
// address of content, which simulated input uses as its target window.
struct TWebBrowser::Impl {
    headless::BrowserState state;
    int content = 0;  // the page content window; its address is the handle
};

namespace {

bool IsLocalPath(const String& address) { return !address.empty() && (address[0] == u'\\' || address[0] == u'/'); }

// A navigation the check let through: the page is read and committed.
void Load(TWebBrowser& browser, const String& url, bool intoHistory) {
    headless::BrowserState& state = browser.impl().state;
    state.loads.push_back({url, !IsLocalPath(url) || FileExists(url), String()});
    // The owner is asked for a substitute page only when a local file is missing. ownPage stays
    // empty unless RunHandler reports success.
    if (!state.loads.back().found && browser.OnOwnPage) {
        String page;
        if (RunHandler([&] { page = browser.OnOwnPage(url); })) state.loads.back().ownPage = page;
    }
    if (intoHistory) {
        // Cuts off the forward pages before appending, as a new navigation does in a real browser.
        // With pages A, B, C and index 0, loading D leaves A, D and index 1. With no page yet,
        // index -1 wraps round to a size of 0.
        state.history.resize(static_cast<std::size_t>(state.index) + 1);
        state.history.push_back(url);
        state.index = static_cast<int>(state.history.size()) - 1;
    }
    // Raised last, so a handler that asks for CurrentUrl already gets the new page.
    browser.DoNavigateComplete2(url);
}

// Returns true when the navigation may go ahead, the reverse of what DoBeforeNavigate2 reports.
// The address is recorded before the handler runs, so cancelled requests appear in both lists.
bool Check(TWebBrowser& browser, const String& url) {
    headless::BrowserState& state = browser.impl().state;
    state.requested.push_back(url);
    bool cancel = browser.DoBeforeNavigate2(url);
    if (cancel) state.cancelled.push_back(url);
    return !cancel;
}

}  // namespace

TWebBrowser::TWebBrowser(TForm& parent) : TComponent(&parent), impl_(std::make_unique<Impl>()) {
    // Together these two links form the chain content, browser, form. IsChild climbs it, so input
    // aimed at the content is recognised as belonging to both the browser and the form.
    headless::WindowParents()[impl_.get()] = parent.Handle();
    headless::WindowParents()[&impl_->content] = impl_.get();
}

TWebBrowser::~TWebBrowser() {
    // The map is keyed by addresses inside impl_, so both entries must go before that memory is
    // freed and possibly reused by another window.
    headless::WindowParents().erase(&impl_->content);
    headless::WindowParents().erase(impl_.get());
}

void TWebBrowser::Navigate(const String& address) {
    if (Check(*this, address)) Load(*this, address, true);
}

void TWebBrowser::GoBack() {
    headless::BrowserState& state = impl_->state;
    // Index 0 is the oldest page and -1 means no page; either way there is nothing to go back to.
    if (state.index <= 0) throw EOleException(u"Unspecified error", hrFail);
    // Held as a copy, because the handlers called below could navigate and change the history.
    String url = state.history[static_cast<std::size_t>(state.index - 1)];
    if (!Check(*this, url)) return;
    // The index moves only after the check passes, so a cancelled step leaves the current page
    // alone. It moves before Load so the completion event sees the new page. Passing false keeps
    // the forward pages: going back from C in A, B, C leaves C reachable.
    --state.index;
    Load(*this, url, false);
}

void TWebBrowser::GoForward() {
    headless::BrowserState& state = impl_->state;
    // Also covers an empty history, where index + 1 is 0 and so is the size.
    if (state.index + 1 >= static_cast<int>(state.history.size())) throw EOleException(u"Unspecified error", hrFail);
    String url = state.history[static_cast<std::size_t>(state.index) + 1];
    if (!Check(*this, url)) return;
    ++state.index;
    Load(*this, url, false);
}

void TWebBrowser::ConfineTo(const String& folder) { impl_->state.confinedTo = folder; }
void TWebBrowser::SetCopyAllowed(bool allowed) { impl_->state.copyAllowed = allowed; }
bool TWebBrowser::NavigationByReader() const { return impl_->state.byReader; }

bool TWebBrowser::FocusPoint(TPoint& point) {
    // On false, point is left untouched.
    if (!impl_->state.focusPoint) return false;
    point = *impl_->state.focusPoint;
    return true;
}

// Counts even when no page is open. A reload skips the before-navigate check, raises no completion
// event and leaves the history as it is; it only adds another entry to loads.
void TWebBrowser::Refresh() {
    headless::BrowserState& state = impl_->state;
    ++state.refreshes;
    if (state.index >= 0) {
        const String url = state.history[static_cast<std::size_t>(state.index)];
        state.loads.push_back({url, !IsLocalPath(url) || FileExists(url), String()});
    }
}

void TWebBrowser::ExecWB(int commandId, int, int, int& out) {
    if (commandId != OLECMDID_COPY) throw EOleException(u"Unspecified error", hrFail);
    ++impl_->state.copies;
    out = 0;
}

double TWebBrowser::ZoomLevel() const { return impl_->state.zoom; }
void TWebBrowser::SetZoomLevel(double level) { impl_->state.zoom = level; }
void TWebBrowser::ShowFindBar(const String& placeholder) {
    impl_->state.findBarOpen = true;
    impl_->state.findPlaceholder = placeholder;
}
// Steps asked for while the bar is closed are dropped without a record.
void TWebBrowser::FindNext(bool backwards) {
    if (impl_->state.findBarOpen) impl_->state.findSteps.push_back(backwards);
}
bool TWebBrowser::FindBarVisible() const { return impl_->state.findBarOpen; }

bool TWebBrowser::Silent() const { return impl_->state.silent; }
void TWebBrowser::SetSilent(bool silent) { impl_->state.silent = silent; }
HWND TWebBrowser::Handle() const { return impl_.get(); }

namespace headless {

BrowserState& StateOf(TWebBrowser& browser) { return browser.impl().state; }

String CurrentUrl(TWebBrowser& browser) {
    const BrowserState& state = browser.impl().state;
    return state.index < 0 ? String() : state.history[static_cast<std::size_t>(state.index)];
}

void SimulateLink(TWebBrowser& browser, const String& url) {
    // The flag is up only while Navigate runs, so handlers of the before-navigate check see
    // NavigationByReader() as true for a followed link and false for SimulateScriptNavigation.
    browser.impl().state.byReader = true;
    browser.Navigate(url);
    browser.impl().state.byReader = false;
}

void SimulateScriptNavigation(TWebBrowser& browser, const String& url) { browser.Navigate(url); }

bool SimulateNewWindow(TWebBrowser& browser) {
    // A true result from DoNewWindow2 means the owner cancelled the window.
    if (browser.DoNewWindow2()) return false;
    ++browser.impl().state.newWindowsOpened;
    return true;
}

void SimulateFindResult(TWebBrowser& browser, int matches) {
    if (browser.OnFindStatus) RunHandler([&] { browser.impl().state.findStatus = browser.OnFindStatus(matches); });
}

namespace {
bool Deliver(TWebBrowser& browser, TMsg msg) {
    // The application's hook sees the message first. If it handles it, the page never gets it and
    // nothing is recorded.
    if (Application().HookMessage(msg)) return false;
    browser.impl().state.messagesDelivered.push_back(msg.message);
    return true;
}
}  // namespace

bool SimulateMouse(TWebBrowser& browser, std::uint32_t message) {
    return Deliver(browser, TMsg{&browser.impl().content, message, 0, 0});
}

bool SimulateKey(TWebBrowser& browser, int virtualKey, bool ctrl, bool alt, bool shift) {
    // Code reached by the key press reads the modifiers through GetKeyState, so they are set for
    // its duration and put back afterwards, keeping any keys the test holds down itself.
    const bool ctrlBefore = desktop().ctrlDown, altBefore = desktop().altDown, shiftBefore = desktop().shiftDown;
    // Pressing Control itself reads as Control down, even when ctrl is false.
    desktop().ctrlDown = ctrl || virtualKey == vkControl;
    desktop().altDown = alt;
    desktop().shiftDown = shift;
    // As on the desktop this was made for: keys with Alt, and F10, are system keys.
    const bool system = alt || virtualKey == vkF10;
    bool delivered = Deliver(browser, TMsg{&browser.impl().content, system ? wmSysKeyDown : wmKeyDown,
                                           static_cast<std::uintptr_t>(virtualKey), 0});
    // Runs before the modifiers are restored, so the handler can still tell Ctrl+F from F. A
    // focused field uses up the key, so nothing is raised then.
    if (delivered && !browser.impl().state.fieldFocused)
        browser.DoKeyUnhandled(static_cast<std::uintptr_t>(virtualKey));
    desktop().ctrlDown = ctrlBefore;
    desktop().altDown = altBefore;
    desktop().shiftDown = shiftBefore;
    return delivered;
}

}  // namespace headless
}  // namespace folio
