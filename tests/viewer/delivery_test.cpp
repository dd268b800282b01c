// FormShow and the navigation check: the access password, the first unpacking, pages unpacked on
// demand, and the navigations that are cancelled.
#include "tests/viewer/ViewerFixture.h"

#include "platform/headless/HeadlessDialogs.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";

std::string WithPassword(const std::string& clear, const std::string& more = "") {
    return Config("Password=" + EncodePassword(clear) + "\r\n" + more + kSize);
}

TEST_F(ViewerTest, RightAccessPasswordOpensTheBook) {
    auto book = MakeBook(SampleSource(WithPassword("Open Sesame")));
    desk().inputAnswers.push_back(u"Open Sesame");
    OpenViewer(book);
    ASSERT_EQ(desk().inputs.size(), 1u);
    EXPECT_EQ(desk().inputs[0].caption, u"操作提示");
    EXPECT_EQ(desk().inputs[0].prompt, u"请输入访问密码:");
    EXPECT_TRUE(desk().inputs[0].masked);
    EXPECT_TRUE(desk().messages.empty());
    EXPECT_FALSE(Application().Terminated());
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
    EXPECT_TRUE(fs::exists(Work() / "index.html"));
}

struct WrongAnswer {
    const char* name;
    std::optional<String> typed;   // nullopt: Cancel
};

class WrongPasswordTest : public ViewerTest, public ::testing::WithParamInterface<WrongAnswer> {};

TEST_P(WrongPasswordTest, EndsTheProgramWithoutUnpacking) {
    auto book = MakeBook(SampleSource(WithPassword("Open Sesame")));
    desk().inputAnswers.push_back(GetParam().typed);
    OpenViewer(book);
    ASSERT_EQ(desk().messages.size(), 1u);
    EXPECT_EQ(desk().messages[0], u"密码错误！");
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(form().Visible());
    EXPECT_EQ(desk().loopRuns, 0);
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html"));
    EXPECT_TRUE(browserState().loads.empty());
    EXPECT_TRUE(headless::StateOf(*form().MediaPlayer1).calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, WrongPasswordTest,
                         ::testing::Values(WrongAnswer{"OtherLetterCase", u"open sesame"},
                                           WrongAnswer{"Empty", u""},
                                           WrongAnswer{"Cancel", std::nullopt},
                                           WrongAnswer{"TrailingBlank", u"Open Sesame "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, BookWithoutAccessPasswordAsksNothing) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    EXPECT_TRUE(desk().inputs.empty());
    EXPECT_TRUE(desk().messages.empty());
    EXPECT_EQ(desk().loopRuns, 1);
}

TEST_F(ViewerTest, FirstStartUnpacksStartPageAndEveryNonPageFile) {
    OpenViewer(MakeBook(SampleSource(Config(kSize, "bgmusic=1"))));
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_TRUE(headless::ShownPrompts().empty());
    for (const char* file : {"index.html", "config.ini", "bgmusic.mp3", "html/style.css", "html/book.js", "html/001/1.jpg"})
        EXPECT_TRUE(fs::is_regular_file(Work() / file)) << file;
    EXPECT_TRUE(fs::is_directory(Work() / "html" / "001"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/002.html"));
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), "body { color: #333; }");
    ASSERT_FALSE(browserState().loads.empty());
    EXPECT_EQ(browserState().loads.back().url, Reported("index.html"));
    EXPECT_TRUE(browserState().loads.back().found);
    EXPECT_TRUE(browser().Silent());
}

TEST_F(ViewerTest, PageIsUnpackedWhenTheReaderGoesThere) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    const String page = Reported("html/001/002.html");
    EXPECT_EQ(page.substr(page.size() - 18), u"\\html\\001\\002.html");
    headless::SimulateLink(browser(), page);
    EXPECT_EQ(Unit1State().LastUrl, u"html\\001\\002.html");
    EXPECT_EQ(ReadFile(Work() / "html/001/002.html"), "<html><body><p>第二章 chapter two</p></body></html>");
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
    EXPECT_TRUE(browserState().loads.back().found);
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(ViewerTest, PageWithChineseNameAndBlankIsUnpacked) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    headless::SimulateLink(browser(), Reported("html/001/附录 notes.html"));
    EXPECT_EQ(Unit1State().LastUrl, u"html\\001\\附录 notes.html");
    EXPECT_EQ(ReadFile(Work() / "html/001/附录 notes.html"), "<html><body><p>附录 notes</p></body></html>");
    EXPECT_TRUE(browserState().loads.back().found);
}

TEST_F(ViewerTest, PageOnDiskIsNotUnpackedAgain) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    const String page = Reported("html/001/001.html");
    headless::SimulateLink(browser(), page);
    ASSERT_TRUE(fs::exists(Work() / "html/001/001.html"));
    // Without the book the viewer could not unpack anything: a second visit must not try.
    fs::rename(book, temp_ / "gone");
    headless::SimulateLink(browser(), Reported("index.html"));
    headless::SimulateLink(browser(), page);
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_EQ(Unit1State().LastUrl, page);
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
}

TEST_F(ViewerTest, PageFromAnEarlierRunIsShownAsItIs) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    WriteFile(Work() / "html/001/001.html", "older page");
    WriteFile(Work() / "html/style.css", "older style");
    OpenViewer(book);
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    EXPECT_EQ(ReadFile(Work() / "html/001/001.html"), "older page");
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), "older style");
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

TEST_F(ViewerTest, UnpackingErrorIsShownAndTheNavigationGoesOn) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    fs::remove(book);
    const String page = Reported("html/001/002.html");
    headless::SimulateLink(browser(), page);
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_TRUE(browserState().cancelled.empty() || browserState().cancelled.back() != page);
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
    EXPECT_FALSE(browserState().loads.back().found);
}

TEST_F(ViewerTest, ArchiveErrorAtShowEscapesTheMessageLoop) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    CreateViewer(book);
    fs::remove(book);
    // Nothing catches it before the loop: the program ends with its last-resort report.
    EXPECT_THROW(Application().Run(), Exception);
    EXPECT_EQ(desk().loopRuns, 0);
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
}

struct NavigationCase {
    const char* name;
    std::string address;   // "@" stands for the working folder in reported form
    bool cancelled;
    String lastUrl = u"";   // the entry path LastUrl is rewritten to; empty: the address as reported
};

class NavigationCheckTest : public ViewerTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationCheckTest, CancelsAddressesWithoutDotHtml) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    std::string address = GetParam().address;
    String url = S(address);
    if (address.rfind("@", 0) == 0) url = Reported(address.substr(1));
    const auto before = browserState().cancelled.size();
    headless::SimulateLink(browser(), url);
    EXPECT_EQ(browserState().cancelled.size() - before, GetParam().cancelled ? 1u : 0u);
    EXPECT_EQ(Unit1State().LastUrl, GetParam().lastUrl.empty() ? url : GetParam().lastUrl);
    // None of these unpacks a page.
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/002.html"));
    EXPECT_TRUE(desk().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NavigationCheckTest,
    ::testing::Values(NavigationCase{"WebAddress", "https://example.org/", true},
                      NavigationCase{"WebPageOutsideTheBook", "https://example.org/a.html", false},
                      NavigationCase{"Picture", "@html/001/1.jpg", true},
                      NavigationCase{"UpperCaseExtension", "@html/001/001.HTML", true},
                      NavigationCase{"AboutBlank", "about:blank", true},
                      NavigationCase{"PageWithFragment", "@html/001/002.html#top", false, u"html\\001\\002.html#top"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folio::testing
