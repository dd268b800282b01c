// The sample book packed with the real viewer, opened in a real window under Xvfb and used as a
// reader would: with xdotool for the mouse and keys, ImageMagick for what is on screen, and the
// working folder for what the viewer unpacked and deleted.
#include <regex>

#include "tests/e2e/E2EDesktop.h"

namespace folio::e2e {
namespace {

class ViewerE2ETest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) return;
        PackBook();
    }

    // The sample book with music off (a test machine may have no sound device) and cache on.
    void PackBook() {
        const fs::path source = temp_ / "source";
        fs::copy(fs::path(FOLIO_SOURCE_DIR) / "examples/sample-book", source, fs::copy_options::recursive);
        std::string config = ReadText(source / "config.ini");
        config = std::regex_replace(config, std::regex("bgmusic=1"), "bgmusic=0");
        config = std::regex_replace(config, std::regex("cache=0"), "cache=1");
        WriteText(source / "config.ini", config);
        // The first chapter's link of the start page where the mouse can find it whatever the
        // fonts: a block in the page's top-left corner.
        std::ofstream(source / "html/style.css", std::ios::binary | std::ios::app)
            << "\n#ch1 { position: fixed; left: 0; top: 0; width: 300px; height: 60px; display: block; }\n";
        book_ = Pack(source, "sample-book");
        work_ = WorkingFolderOf(book_, "{5B1F0C2E-7A43-4D8E-9C61-2F0B8D4A7E19}");
    }

    void StartViewer() {
        viewer_ = Start(book_, "Folio");
        window_ = viewer_.window;
        viewerPid_ = viewer_.pid;
        ASSERT_FALSE(window_.empty());
    }

    bool ViewerRunning() { return Running(viewer_); }
    fs::path Shot(const std::string& name) { return DesktopTest::Shot(window_, name); }
    fs::path SettledShot(const std::string& name) { return DesktopTest::SettledShot(window_, name); }

    fs::path book_, work_;
    Viewer viewer_;
    std::string window_, viewerPid_;
};

TEST_F(ViewerE2ETest, ReaderOpensTheBookFollowsALinkUsesTheMenuAndCloses) {
    StartViewer();

    // The window carries the book's title and size.
    EXPECT_EQ(X("xdotool getwindowname " + window_), "  Folio 示例之书 · A Folio Sample Book");
    std::string geometry = X("xdotool getwindowgeometry " + window_);
    EXPECT_NE(geometry.find("Geometry: 900x720"), std::string::npos) << geometry;

    // The start page is unpacked and painted: many colours (text, cover picture), not one blank fill.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "index.html"); }));
    EXPECT_FALSE(fs::exists(work_ / "html/001/001.html"));
    // A click on an empty part of the page gives it the keyboard focus.
    X("xdotool mousemove --window " + window_ + " 20 400 click 1");
    const fs::path start = SettledShot("start");
    EXPECT_GT(Colours(start), 200) << "the start page looks blank";

    // Ctrl+A would select the whole page (in a bare web view it repaints most of the window);
    // the viewer swallows it and the page stays as it was.
    X("xdotool key ctrl+a");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Differing(start, Shot("after-ctrl-a")), 0) << "Ctrl+A changed the page";

    // Clicking the first chapter's link unpacks that chapter and shows it.
    X("xdotool mousemove --window " + window_ + " 150 30 click 1 mousemove --window " + window_ + " 20 400");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "html/001/001.html"); })) << "the chapter was not unpacked";
    const fs::path chapter = SettledShot("chapter");
    EXPECT_GT(Differing(start, chapter), 10000) << "the chapter is not on screen";
    EXPECT_FALSE(fs::exists(work_ / "html/001/002.html"));

    // A right click opens a menu; "返回上页", its first item, goes back to the start page.
    X("xdotool mousemove --window " + window_ + " 20 400 click 3");
    EXPECT_TRUE(WaitFor([&] { return Differing(chapter, Shot("menu")) > 2000; }, 20s)) << "no menu appeared";
    X("xdotool key Down Return");
    // The start page comes back as it was, but for the focus ring of the link followed.
    long fromStart = 0;
    WaitFor([&] { return (fromStart = Differing(start, Shot("back"))) < 3000; }, 20s);
    EXPECT_LT(fromStart, 3000) << "back did not return to the start page";

    // The menu is ours, not WebKit's: its fourth item is "返回首页" (WebKit's page menu has only
    // Back and Reload to choose from, and four steps down land on Reload). From a chapter,
    // choosing it shows the start page again.
    X("xdotool mousemove --window " + window_ + " 150 30 click 1 mousemove --window " + window_ + " 20 400");
    ASSERT_TRUE(WaitFor([&] { return Differing(start, Shot("chapter-again")) > 10000; }, 20s));
    const fs::path again = SettledShot("chapter-again-settled");
    X("xdotool mousemove --window " + window_ + " 20 400 click 3");
    ASSERT_TRUE(WaitFor([&] { return Differing(again, Shot("menu-again")) > 2000; }, 20s)) << "no menu appeared";
    X("xdotool key Down Down Down Down Return");
    WaitFor([&] { return (fromStart = Differing(start, Shot("home"))) < 3000; }, 20s);
    EXPECT_LT(fromStart, 3000) << "the fourth menu item did not go home: not the viewer's menu";

    // Closing the window deletes the start page and, with cache=1, the pages and JPEG pictures.
    Capture("DISPLAY=" + display_ + " python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/close_window.py") +
            " " + window_);
    ASSERT_TRUE(WaitFor([&] { return !ViewerRunning(); }, 30s)) << "the viewer did not end after its window closed";
    viewerPid_.clear();
    EXPECT_FALSE(fs::exists(work_ / "index.html"));
    EXPECT_FALSE(fs::exists(work_ / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(work_ / "html/images/mist.jpg"));
    EXPECT_TRUE(fs::exists(work_ / "html/images/cover.png"));
    EXPECT_TRUE(fs::exists(work_ / "html/style.css"));
    EXPECT_TRUE(fs::exists(work_ / "config.ini"));
}

TEST_F(ViewerE2ETest, TextIsCopiedByTheMenuNeverByCtrlC) {
    // A click anywhere selects the start page's title (a script added to this copy of the book).
    std::ofstream(temp_ / "source/html/book.js", std::ios::binary | std::ios::app)
        << "\ndocument.addEventListener('click', function () {"
           " var r = document.createRange(); r.selectNodeContents(document.querySelector('h1'));"
           " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); });\n";
    int status = 0;
    Capture(std::string(FOLIO_PACK_BIN) + " -q " + Quote(temp_ / "source") + " -o " + Quote(book_) + " --viewer " +
                Quote(FOLIO_VIEWER_BIN) + " 2>&1",
            &status);
    ASSERT_EQ(status, 0);
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "index.html"); }));
    SettledShot("start");
    auto clipboard = [&] {
        return X("/usr/bin/python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_clipboard.py") +
                 " 2>/dev/null");
    };

    X("xdotool mousemove --window " + window_ + " 20 400 click 1");
    std::this_thread::sleep_for(1s);
    X("xdotool key ctrl+c");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(clipboard(), "") << "Ctrl+C copied";

    // The book allows copying: the menu's second item (after "返回上页") is "复制内容".
    const fs::path selected = Shot("selected");
    X("xdotool click 3");
    ASSERT_TRUE(WaitFor([&] { return Differing(selected, Shot("menu")) > 2000; }, 20s)) << "no menu appeared";
    X("xdotool key Down Down Return");
    std::string copied;
    WaitFor([&] { return !(copied = clipboard()).empty(); }, 20s);
    EXPECT_NE(copied.find("山水之间"), std::string::npos) << "copied: \"" << copied << "\"";
}

TEST_F(ViewerE2ETest, LinksAndScriptsThatOpenNewWindowsDoNothing) {
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "index.html"); }));
    SettledShot("start");
    // The third chapter holds a link with target="_blank" and a button calling window.open(),
    // both to chapter one.
    X("xdotool mousemove --window " + window_ + " 20 400 click 1");
    X("xdotool key Tab Tab Tab Return");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "html/001/003.html"); })) << "chapter three was not unpacked";
    SettledShot("chapter3");
    auto windows = [&] { return X("xdotool search --onlyvisible --name . 2>/dev/null | wc -l"); };
    const std::string before = windows();

    for (const char* what : {"link", "button"}) {
        X("xdotool key Tab Return");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(windows(), before) << "a window opened for the " << what;
        // Any navigation to chapter one, in this window or another, would have unpacked it.
        EXPECT_FALSE(fs::exists(work_ / "html/001/001.html")) << "the " << what << " navigated";
        // The page's other links lead to chapter two and the start page: the keys did not reach them.
        EXPECT_FALSE(fs::exists(work_ / "html/001/002.html"));
    }
    EXPECT_TRUE(ViewerRunning());
}

}  // namespace
}  // namespace folio::e2e
