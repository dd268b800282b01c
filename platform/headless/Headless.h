// The test desktop: platform/ui without a screen. Dialogs are answered from a script the test
// fills in beforehand; everything the user would have seen (message boxes, error boxes, input
// dialogs, menu pop-ups, navigations, media calls) is recorded for the test to read. The message
// loop returns at once: the test plays the user by calling the Simulate* functions.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "platform/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WebBrowser.h"

namespace folio::headless {

// Frame a headless form adds around its client area, so outer and client sizes differ as they do
// on a desktop with window decorations.
inline constexpr int kFrameWidth = 16;
inline constexpr int kFrameHeight = 39;

struct InputShown {
    String caption;
    String prompt;
    bool masked = false;  // the answer itself is never recorded
};

struct PopupShown {
    TPoint at;
    std::vector<String> visibleCaptions;  // in menu order
};

// The state of the whole test desktop.
struct Desktop {
    // Script: answers for InputBox in order; nullopt = Cancel. An InputBox with no answer left
    // raises Exception, so a test never hangs on an unexpected dialog.
    std::deque<std::optional<String>> inputAnswers;
    // Script: caption of the item to choose at each Popup; an empty text or an exhausted queue
    // closes the menu without a choice.
    std::deque<String> menuChoices;
    // Styles carried "as resources" (upper-case names).
    std::set<String> styleResources{u"AURIC"};
    // Script: the media device refuses to open (error text), even for an existing file.
    std::optional<String> mediaOpenError;
    // Input state read by GetCursorPos / GetKeyState.
    TPoint cursor{300, 200};
    bool ctrlDown = false;
    bool shiftDown = false;
    bool altDown = false;
    // Script: keys another running process already holds (ClaimSingleInstance refuses them).
    std::set<String> instancesElsewhere;
    // The program file the application reports as ExeName; empty = the test executable.
    String exeName;
    // Script: what happens while the program lets the desktop handle its events (the close
    // button pressed during an unpack, say); runs at every ProcessMessages.
    std::function<void()> onProcessMessages;

    // Records.
    bool initialized = false;
    std::vector<String> messages;     // ShowMessage texts
    std::vector<String> errors;       // standard error boxes (ShowException)
    std::vector<String> styleErrors;  // style error boxes
    String activeStyle;
    std::vector<InputShown> inputs;
    std::vector<PopupShown> popups;
    int oleInitialized = 0;
    int oleReleased = 0;
    int loopRuns = 0;
    int messagesProcessed = 0;          // ProcessMessages calls
    std::vector<String> progressShown;  // every ShowProgress text
    bool progressVisible = false;
    std::vector<String> instancesClaimed;   // keys this process claimed
    std::vector<String> instancesRaised;    // keys whose other process was asked to come forward
    std::vector<String> externalAddresses;  // addresses handed to the desktop's programs
    std::vector<String> iconFiles;          // files a form took its icon from
};

Desktop& desktop();
// Destroys every form, clears the application's state and gives a fresh Desktop.
void Reset();

// One page load of a browser: the address as reported, and whether a local file was there.
struct PageLoad {
    String url;
    bool found = true;
    String ownPage;  // the owner's page shown in place of a missing local file (OnOwnPage)
};

struct BrowserState {
    std::vector<String> history;  // committed pages, back list up to index
    int index = -1;
    std::vector<String> requested;  // every address given to the before-navigate check
    std::vector<String> cancelled;  // the ones the check cancelled
    std::vector<PageLoad> loads;    // navigations that went through, with refreshes
    int refreshes = 0;
    int copies = 0;            // copy commands run
    int newWindowsOpened = 0;  // new windows not cancelled (never shown either way)
    bool silent = false;
    std::vector<std::uint32_t> messagesDelivered;  // input messages that reached the page
    bool fieldFocused = false;                     // script: a form field of the page has the focus and takes every key
    String confinedTo;                             // the folder given to ConfineTo; empty: none
    bool copyAllowed = false;
    bool byReader = false;             // the navigation being checked was a link the reader followed
    std::optional<TPoint> focusPoint;  // script: what FocusPoint reports; nullopt = cannot tell
    double zoom = 1.0;
    bool findBarOpen = false;
    String findPlaceholder;
    std::vector<bool> findSteps;  // FindNext calls while the bar was open: true = backwards
    String findStatus;            // what the bar shows beside its field (OnFindStatus)
};

BrowserState& StateOf(TWebBrowser& browser);
// The page the browser shows now, empty when none.
String CurrentUrl(TWebBrowser& browser);

// The user follows a link of the page.
void SimulateLink(TWebBrowser& browser, const String& url);
// A script of the page navigates (no reader action).
void SimulateScriptNavigation(TWebBrowser& browser, const String& url);
// A link with a new-window target or window.open(): returns true when a window would have opened.
bool SimulateNewWindow(TWebBrowser& browser);
// Mouse and key input on the page content; each goes through the message hook first. Returns
// true when the page received it (not handled by a hook). A key the page received and left (no
// field has the focus) then raises the control's OnKeyUnhandled.
bool SimulateMouse(TWebBrowser& browser, std::uint32_t message);
bool SimulateKey(TWebBrowser& browser, int virtualKey, bool ctrl, bool alt = false, bool shift = false);
// The page has been searched for the find bar's text and matches found (0: none; more than the
// bar counts: kMostFindMatches + 1): the bar shows the owner's status text.
void SimulateFindResult(TWebBrowser& browser, int matches);
// The window manager's close button.
void SimulateCloseButton(TForm& form);

struct MediaState {
    std::vector<String> calls;  // "Open <file>", "Play", "Stop", "Close", in order
    bool open = false;
    bool playing = false;
};
MediaState& StateOf(TMediaPlayer& player);

}  // namespace folio::headless
