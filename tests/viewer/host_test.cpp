// The browser host: the viewer's own context menu, its commands, the Ctrl keys and new windows.
#include "tests/viewer/ViewerFixture.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";

class HostTest : public ViewerTest {
protected:
    void Open(const std::string& more = "", const std::string& music = "bgmusic=0") {
        OpenViewer(MakeBook(SampleSource(Config(more + kSize, music))));
        ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    }
};

TEST_F(HostTest, RightButtonOpensOurMenuAtTheCursor) {
    Open("copyright=1\r\n", "bgmusic=1");
    desk().cursor = {412, 233};
    EXPECT_FALSE(headless::SimulateMouse(browser(), WM_RBUTTONDOWN));
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].at.X, 412);
    EXPECT_EQ(desk().popups[0].at.Y, 233);
    EXPECT_EQ(desk().popups[0].visibleCaptions,
              (std::vector<String>{u"关闭音乐", u"返回上页", u"复制内容", u"刷新页面", u"返回首页"}));
    // The release opens it again; neither reaches the page.
    EXPECT_FALSE(headless::SimulateMouse(browser(), WM_RBUTTONUP));
    EXPECT_EQ(desk().popups.size(), 2u);
    EXPECT_TRUE(browserState().messagesDelivered.empty());
}

TEST_F(HostTest, MenuWithoutCopyOrMusic) {
    Open();
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    ASSERT_EQ(desk().popups.size(), 1u);
    EXPECT_EQ(desk().popups[0].visibleCaptions, (std::vector<String>{u"返回上页", u"刷新页面", u"返回首页"}));
}

TEST_F(HostTest, RightButtonOutsideThePageIsLeftAlone) {
    Open();
    TMsg msg{form().Handle(), WM_RBUTTONDOWN, 0, 0};
    EXPECT_FALSE(Application().HookMessage(msg));
    TMsg onControl{browser().Handle(), WM_RBUTTONDOWN, 0, 0};   // the control itself is not its content
    EXPECT_FALSE(Application().HookMessage(onControl));
    EXPECT_TRUE(desk().popups.empty());
}

struct KeyCase {
    const char* name;
    int key;
    bool ctrl;
    bool alt;
    bool reachesPage;
};

class CtrlKeyTest : public HostTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CtrlKeyTest, KeysWithCtrlNeverReachThePage) {
    Open("copyright=1\r\n");
    EXPECT_EQ(headless::SimulateKey(browser(), GetParam().key, GetParam().ctrl, GetParam().alt), GetParam().reachesPage);
    EXPECT_EQ(browserState().copies, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, CtrlKeyTest,
                         ::testing::Values(KeyCase{"CtrlC", 'C', true, false, false},
                                           KeyCase{"CtrlA", 'A', true, false, false},
                                           KeyCase{"CtrlP", 'P', true, false, false},
                                           KeyCase{"CtrlF", 'F', true, false, false},
                                           KeyCase{"CtrlN", 'N', true, false, false},
                                           KeyCase{"CtrlItself", VK_CONTROL, false, false, false},
                                           KeyCase{"PlainA", 'A', false, false, true},
                                           KeyCase{"AltF", 'F', false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, NewWindowsAreRefused) {
    Open();
    const String before = headless::CurrentUrl(browser());
    EXPECT_FALSE(headless::SimulateNewWindow(browser()));
    EXPECT_EQ(headless::CurrentUrl(browser()), before);
}

TEST_F(HostTest, BackOnTheStartPageLoadsTheStartPageAgain) {
    Open();
    const auto loads = browserState().loads.size();
    desk().menuChoices.push_back(u"返回上页");
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    ASSERT_EQ(browserState().loads.size(), loads + 1);
    EXPECT_EQ(browserState().loads.back().url, Reported("index.html"));
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(HostTest, BackReturnsToThePreviousPage) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    headless::SimulateLink(browser(), Reported("html/001/002.html"));
    desk().menuChoices.push_back(u"返回上页");
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
}

TEST_F(HostTest, RefreshAndHome) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    desk().menuChoices.push_back(u"刷新页面");
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    EXPECT_EQ(browserState().refreshes, 1);
    desk().menuChoices.push_back(u"返回首页");
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

TEST_F(HostTest, CommandsDoNothingWithoutTheStartPage) {
    Open();
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    fs::remove(Work() / "index.html");
    const auto loads = browserState().loads.size();
    form().N1Click(nullptr);
    form().N2Click(nullptr);
    form().N4Click(nullptr);
    EXPECT_EQ(browserState().loads.size(), loads);
    EXPECT_EQ(browserState().refreshes, 0);
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
}

TEST_F(HostTest, CopyRunsOnlyWhenTheBookAllowsIt) {
    Open("copyright=1\r\n");
    desk().menuChoices.push_back(u"复制内容");
    headless::SimulateMouse(browser(), WM_RBUTTONDOWN);
    EXPECT_EQ(browserState().copies, 1);
}

TEST_F(HostTest, CopyCommandIsIgnoredWhenCopyingIsNotAllowed) {
    Open("copyright=0\r\n");
    EXPECT_FALSE(form().N3->Visible());
    form().N3Click(nullptr);
    EXPECT_EQ(browserState().copies, 0);
}

}  // namespace
}  // namespace folio::testing
