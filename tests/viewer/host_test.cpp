// The browser host: the viewer's own context menu, its commands, the Ctrl keys and new windows.
#include "platform/headless/HeadlessDialogs.h"
#include "tests/viewer/ViewerFixture.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

// Open puts further settings in front of these lines, which is why they end in CRLF.
const std::string kSize = "width=800\r\nheight=600\r\n";

// Opens a sample book with chosen settings and makes sure that the start went without errors, so
// that a test can blame what it sees afterwards on its own input.
class HostTest : public ViewerTest {
protected:
    // The lines in more go in front of the size and must each end in CRLF. The music setting is
    // handed to Config separately and is off unless a test turns it on.
    void Open(const std::string& more = "", const std::string& music = "bgmusic=0") {
        OpenViewer(MakeBook(SampleSource(Config(more + kSize, music))));
        // A failed ASSERT in a helper leaves only the helper; the calling test still goes on.
        ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    }
};

TEST_F(HostTest, RightButtonOpensOurMenuAtTheCursor) {
    // Copying and music are both on, which gives the fullest menu: nine captions, with the item
    // that stops the music but not the one that starts it.
    Open("copyright=1\r\n", "bgmusic=1");
    // Two different numbers, so that swapped coordinates would be noticed.
    desk().cursor = {412, 233};
    // False means that the page did not get the message.
    EXPECT_FALSE(headless::SimulateMouse(browser(), wmRButtonDown));
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].at.X, 412);
    EXPECT_EQ(desk().popups[0].at.Y, 233);
    EXPECT_EQ(desk().popups[0].visibleCaptions,
              (std::vector<String>{u"关闭音乐", u"返回上页", u"复制内容", u"刷新页面", u"返回首页", u"放大", u"缩小",
                                   u"实际大小", u"在页面中查找"}));
    // The release opens it again; neither reaches the page.
    EXPECT_FALSE(headless::SimulateMouse(browser(), wmRButtonUp));
    EXPECT_EQ(desk().popups.size(), 2u);
    EXPECT_TRUE(browserState().messagesDelivered.empty());
}

TEST_F(HostTest, MenuWithoutCopyOrMusic) {
    Open();
    headless::SimulateMouse(browser(), wmRButtonDown);
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].visibleCaptions, (std::vector<String>{u"返回上页", u"刷新页面", u"返回首页", u"放大",
                                                                     u"缩小", u"实际大小", u"在页面中查找"}));
}

TEST_F(HostTest, RightButtonOutsideThePageIsLeftAlone) {
    Open();
    // Handed to the hook directly, so that the test can pick the window. False has another sense
    // here than from SimulateMouse: the hook did not take the message, and the window gets it as
    // usual.
    TMsg msg{form().Handle(), wmRButtonDown, 0, 0};
    EXPECT_FALSE(Application().HookMessage(msg));
    TMsg onControl{browser().Handle(), wmRButtonDown, 0, 0};  // the control itself is not its content
    EXPECT_FALSE(Application().HookMessage(onControl));
    EXPECT_TRUE(desk().popups.empty());
}

// One key press with its modifiers; reachesPage is the result expected from SimulateKey.
struct KeyCase {
    const char* name;
    int key;
    bool ctrl;
    bool alt;
    bool reachesPage;
};

class CtrlKeyTest : public HostTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CtrlKeyTest, KeysWithCtrlNeverReachThePage) {
    // Copying is allowed here on purpose: even then Ctrl+C must not copy, so the count below has
    // to stay at 0.
    Open("copyright=1\r\n");
    EXPECT_EQ(headless::SimulateKey(browser(), GetParam().key, GetParam().ctrl, GetParam().alt),
              GetParam().reachesPage);
    EXPECT_EQ(browserState().copies, 0);
}

// CtrlItself has ctrl set to false because the key pressed is Ctrl; it is stopped as well. The
// last three show the limit of the rule: without Ctrl a plain key or Alt+F goes through to the
// page.
INSTANTIATE_TEST_SUITE_P(
    Keys, CtrlKeyTest,
    ::testing::Values(KeyCase{"CtrlC", 'C', true, false, false}, KeyCase{"CtrlA", 'A', true, false, false},
                      KeyCase{"CtrlP", 'P', true, false, false}, KeyCase{"CtrlF", 'F', true, false, false},
                      KeyCase{"CtrlN", 'N', true, false, false}, KeyCase{"CtrlItself", vkControl, false, false, false},
                      KeyCase{"CtrlF5", vkF5, true, false, false}, KeyCase{"CtrlLeft", vkLeft, true, false, false},
                      KeyCase{"PlainA", 'A', false, false, true}, KeyCase{"PlainLeft", vkLeft, false, false, true},
                      KeyCase{"AltF", 'F', false, true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HostTest, NewWindowsAreRefused) {
    Open();
    const String before = headless::CurrentUrl(browser());
    EXPECT_FALSE(headless::SimulateNewWindow(browser()));
    // The refused window must not turn into a navigation in this one either.
    EXPECT_EQ(headless::CurrentUrl(browser()), before);
}

// There is no earlier page to go back to, so the command loads the start page instead of failing.
TEST_F(HostTest, BackOnTheStartPageLoadsTheStartPageAgain) {
    Open();
    const auto loads = browserState().loads.size();
    // The choice has to be queued before the right click, because the menu opens and is answered
    // during that click.
    desk().menuChoices.push_back(u"返回上页");
    headless::SimulateMouse(browser(), wmRButtonDown);
    ASSERT_EQ(browserState().loads.size(), loads + 1);
    EXPECT_EQ(browserState().loads.back().url, Reported("index.html"));
    EXPECT_TRUE(desk().errors.empty());
}

// Two links are followed so that the previous page is not the start page. Otherwise going back
// could not be told from the fallback tested above.
TEST_F(HostTest, BackReturnsToThePreviousPage) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    headless::SimulateLink(browser(), Reported("html/001/002.html"));
    desk().menuChoices.push_back(u"返回上页");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
}

TEST_F(HostTest, RefreshAndHome) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    desk().menuChoices.push_back(u"刷新页面");
    headless::SimulateMouse(browser(), wmRButtonDown);
    // Refreshes are counted apart from loads, so this shows that the item did not simply navigate
    // to the page again.
    EXPECT_EQ(browserState().refreshes, 1);
    desk().menuChoices.push_back(u"返回首页");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

TEST_F(HostTest, CommandsDoNothingWithoutTheStartPage) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    // Only the file on disk is gone; the page on display stays. The three commands look for this
    // file before they act.
    fs::remove(Work() / "index.html");
    const auto loads = browserState().loads.size();
    // The handlers are called directly and without a sender, so they must not rely on one.
    form().N1Click(nullptr);
    form().N2Click(nullptr);
    form().N4Click(nullptr);
    // Back and home would show up as a load, refresh only in its own counter, so both counts are
    // checked.
    EXPECT_EQ(browserState().loads.size(), loads);
    EXPECT_EQ(browserState().refreshes, 0);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
}

TEST_F(HostTest, CopyRunsOnlyWhenTheBookAllowsIt) {
    Open("copyright=1\r\n");
    desk().menuChoices.push_back(u"复制内容");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_EQ(browserState().copies, 1);
}

TEST_F(HostTest, CopyCommandIsIgnoredWhenCopyingIsNotAllowed) {
    Open("copyright=0\r\n");
    EXPECT_FALSE(form().N3->Visible());
    // Called directly although the item is hidden: the handler has to check the setting itself and
    // not count on the menu.
    form().N3Click(nullptr);
    EXPECT_EQ(browserState().copies, 0);
}

TEST_F(HostTest, AltLeftAndAltRightGoBackAndForward) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    headless::SimulateLink(browser(), Reported("html/001/002.html"));
    // The last two arguments are ctrl and alt. False means that the viewer took the key and the
    // page did not see it.
    EXPECT_FALSE(headless::SimulateKey(browser(), vkLeft, false, true));
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
    EXPECT_FALSE(headless::SimulateKey(browser(), vkRight, false, true));
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/002.html"));
    // No later page: nothing happens, and nothing is reported.
    EXPECT_FALSE(headless::SimulateKey(browser(), vkRight, false, true));
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/002.html"));
    EXPECT_TRUE(desk().errors.empty());
    // None of the three key presses got through, not even the last one, which had no page to go
    // to.
    EXPECT_TRUE(browserState().messagesDelivered.empty());
}

TEST_F(HostTest, F5Refreshes) {
    Open();
    // The key is kept from the page and the viewer refreshes by itself, so there is one refresh
    // and not two.
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF5, false));
    EXPECT_EQ(browserState().refreshes, 1);
}

struct MenuKeyCase {
    const char* name;
    int key;
    bool shift;
};

class MenuKeyTest : public HostTest, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, OpensOurMenuAtTheFocusedElement) {
    Open();
    // Leaves the start page, so that choosing the home item further down makes a visible
    // difference.
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    // With a focus point set, the menu has to open there and not at the cursor.
    browserState().focusPoint = TPoint{120, 340};
    desk().menuChoices.push_back(u"返回首页");
    EXPECT_FALSE(headless::SimulateKey(browser(), GetParam().key, false, false, GetParam().shift));
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].at.X, 120);
    EXPECT_EQ(desk().popups[0].at.Y, 340);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

// F10 counts as a menu key only together with Shift; F10AloneIsLeftToThePage checks the other
// half.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest,
                         ::testing::Values(MenuKeyCase{"MenuKey", vkApps, false}, MenuKeyCase{"ShiftF10", vkF10, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without a focus point to go by, the cursor's position is the fallback.
TEST_F(HostTest, MenuKeyWithoutAFocusPointOpensTheMenuAtTheCursor) {
    Open();
    desk().cursor = {77, 88};
    headless::SimulateKey(browser(), vkApps, false);
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].at.X, 77);
    EXPECT_EQ(desk().popups[0].at.Y, 88);
}

TEST_F(HostTest, F10AloneIsLeftToThePage) {
    Open();
    EXPECT_TRUE(headless::SimulateKey(browser(), vkF10, false));
    EXPECT_TRUE(desk().popups.empty());
}

class ClipboardTest : public HostTest, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(ClipboardTest, SelectionReachesClipboardsOnlyWhenTheBookAllowsCopying) {
    Open(std::string("copyright=") + GetParam().first + "\r\n");
    EXPECT_EQ(browserState().copyAllowed, GetParam().second);
}

// An empty value counts as not allowed; only "1" turns copying on here. Without a name function
// the tests are numbered 0 to 2.
INSTANTIATE_TEST_SUITE_P(Values, ClipboardTest,
                         ::testing::Values(std::pair<const char*, bool>{"1", true},
                                           std::pair<const char*, bool>{"0", false},
                                           std::pair<const char*, bool>{"", false}));

TEST_F(HostTest, LinkToTheWebOpensInTheDesktopsBrowserButAScriptCannotSendOneThere) {
    Open();
    headless::ScriptMessageResult(mrYes);
    // A second yes lies ready for the script's navigation. If that one asked too, it would be
    // handed over and the list below would hold two addresses.
    headless::ScriptMessageResult(mrYes);
    headless::SimulateLink(browser(), u"https://example.org/story.html");
    headless::SimulateScriptNavigation(browser(), u"http://127.0.0.1:9/leak?secret");
    EXPECT_EQ(desk().externalAddresses, std::vector<String>{u"https://example.org/story.html"});
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

// One address, the exact question expected for it and the reader's answer.
struct LeavingCase {
    const char* name;
    const char16_t* address;
    const char16_t* question;
    TModalResult answer;
};

// The question in the texts the sample book reads in (Chinese); the English catalogue's is "Open
// https://example.org/story.html in your browser?".
class LeavingTheBookTest : public HostTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(LeavingTheBookTest, ReaderIsShownTheAddressAndOnlyAYesHandsItToTheDesktop) {
    Open();
    headless::ScriptMessageResult(GetParam().answer);
    headless::SimulateLink(browser(), GetParam().address);
    const std::vector<headless::TShownPrompt> shown = headless::ShownPrompts();
    // Exactly one question, and the lines below read shown[0], hence ASSERT.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(shown[0].Text, GetParam().question);
    EXPECT_EQ(shown[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    // The address is handed over letter for letter as it stood in the link, and only after mrYes.
    EXPECT_EQ(desk().externalAddresses,
              GetParam().answer == mrYes ? std::vector<String>{GetParam().address} : std::vector<String>{});
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

// Closing the question gives mrCancel and counts as a no. "MAILTO:" in capitals is still
// recognised as mail, and the question shows it unchanged.
INSTANTIATE_TEST_SUITE_P(Answers, LeavingTheBookTest,
                         ::testing::Values(LeavingCase{"WebYes", u"https://example.org/story.html",
                                                       u"在浏览器中打开 https://example.org/story.html？", mrYes},
                                           LeavingCase{"WebNo", u"https://example.org/story.html",
                                                       u"在浏览器中打开 https://example.org/story.html？", mrNo},
                                           LeavingCase{"WebClosed", u"http://example.org/",
                                                       u"在浏览器中打开 http://example.org/？", mrCancel},
                                           LeavingCase{"MailYes", u"mailto:author@example.org",
                                                       u"在邮件程序中打开 mailto:author@example.org？", mrYes},
                                           LeavingCase{"MailNo", u"MAILTO:author@example.org",
                                                       u"在邮件程序中打开 MAILTO:author@example.org？", mrNo}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HostTest, PageWithUpperCaseExtensionIsAPageOfTheBook) {
    BookSource source = SampleSource(Config(kSize));
    source.files["html/Notes.HTML"] = "<p>notes</p>";
    // Opened without the helper Open, because the extra page has to be in the source before the
    // book is made.
    OpenViewer(MakeBook(source));
    headless::SimulateLink(browser(), Reported("html/Notes.HTML"));
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/Notes.HTML"));
    EXPECT_EQ(ReadFile(Work() / "html/Notes.HTML"), "<p>notes</p>");
}

// A second copy of an open book hands over to the first: it shows nothing and touches nothing.
TEST_F(ViewerTest, SecondCopyOfAnOpenBookEndsWithoutTouchingItsFiles) {
    // With cache=1 closing a book also deletes its unpacked pages, so a second copy that ran the
    // usual clean-up would take away the first copy's files.
    auto book = MakeBook(SampleSource(Config("cache=1\r\n" + kSize)));
    // The text differs from the book's entries on purpose: a normal start would replace such a
    // file, so its survival shows that nothing was unpacked.
    WriteFile(Work() / "index.html", "shown by the first copy");
    WriteFile(Work() / "html/001/001.html", "shown by the first copy");
    // Has to be in place before CreateViewer, so that the viewer finds the book already open
    // elsewhere from the beginning.
    desk().instancesElsewhere.insert(WorkName());
    CreateViewer(book);
    Application().Run();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(desk().instancesRaised, std::vector<String>{WorkName()});
    EXPECT_FALSE(form().Visible());
    EXPECT_TRUE(browserState().requested.empty());
    EXPECT_EQ(ReadFile(Work() / "index.html"), "shown by the first copy");
    EXPECT_EQ(ReadFile(Work() / "html/001/001.html"), "shown by the first copy");
    // A normal start unpacks config.ini, so its absence shows that this copy ended before that
    // step.
    EXPECT_FALSE(fs::exists(Work() / "config.ini"));
}

TEST_F(ViewerTest, FirstCopyClaimsTheBook) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    // Claimed once, under the same name that the test above uses for the other copy. A second copy
    // can find the first only if both use this name.
    EXPECT_EQ(desk().instancesClaimed, std::vector<String>{WorkName()});
}

}  // namespace
}  // namespace folio::testing
