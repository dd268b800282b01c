// The keys a reader expects in a book window (Alt+Left, Alt+Right, F5, the Menu key, Shift+F10)
// while every Ctrl combination stays swallowed, and the primary selection, which only a book that
// allows copying fills. The sample book, in a real window under Xvfb.
#include <regex>

#include "tests/e2e/E2EDesktop.h"

namespace folio::e2e {
namespace {

class ReaderKeysTest : public DesktopTest {
protected:
    // The sample book without music, with the copy setting given and its first chapter's link in
    // the page's top-left corner where the mouse can find it.
    void PackSample(const std::string& copyright) {
        const fs::path source = temp_ / "source";
        fs::copy(fs::path(FOLIO_SOURCE_DIR) / "examples/sample-book", source, fs::copy_options::recursive);
        std::string config = ReadText(source / "config.ini");
        config = std::regex_replace(config, std::regex("bgmusic=1"), "bgmusic=0");
        config = std::regex_replace(config, std::regex("copyright=1"), "copyright=" + copyright);
        WriteText(source / "config.ini", config);
        std::ofstream(source / "html/style.css", std::ios::binary | std::ios::app)
            << "\n#ch1 { position: fixed; left: 0; top: 0; width: 300px; height: 60px; display: block; }\n";
        book_ = Pack(source, "sample-book");
        work_ = WorkingFolderOf(book_, "{5B1F0C2E-7A43-4D8E-9C61-2F0B8D4A7E19}");
    }

    void Open() {
        viewer_ = Start(book_, "Folio");
        ASSERT_FALSE(viewer_.window.empty());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "index.html"); }, 30s));
        // A click on an empty part of the page gives it the keyboard focus.
        X("xdotool mousemove --window " + viewer_.window + " 20 400 click 1");
        start_ = SettledShot(viewer_.window, "start");
    }

    void Key(const std::string& keys) {
        X("xdotool key " + keys);
        std::this_thread::sleep_for(300ms);
    }

    // Waits until the page on screen is (nearly) the one of shot; returns the differing pixels.
    long WaitUntilLike(const fs::path& shot, const std::string& name) {
        long differing = 0;
        WaitFor([&] { return (differing = Differing(shot, Shot(viewer_.window, name))) < 3000; }, 20s);
        return differing;
    }

    fs::path book_, work_, start_;
    Viewer viewer_;
};

TEST_F(ReaderKeysTest, AltArrowsF5AndTheMenuKeysWorkAndCtrlStaysSwallowed) {
    PackSample("1");
    Open();
    X("xdotool mousemove --window " + viewer_.window + " 150 30 click 1 mousemove --window " + viewer_.window +
      " 20 400");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "html/001/001.html"); }, 20s))
        << "the chapter was not unpacked";
    const fs::path chapter = SettledShot(viewer_.window, "chapter");
    ASSERT_GT(Differing(start_, chapter), 10000);

    Key("alt+Left");
    EXPECT_LT(WaitUntilLike(start_, "alt-left"), 3000) << "Alt+Left did not go back";
    Key("alt+Right");
    EXPECT_LT(WaitUntilLike(chapter, "alt-right"), 3000) << "Alt+Right did not go forward";

    // The chapter changes on disk: Ctrl+F5 is swallowed like every Ctrl key, F5 shows the change.
    std::ofstream(work_ / "html/001/001.html", std::ios::binary | std::ios::app)
        << "<style>body { background: rgb(255,0,255) !important; }</style>";
    Key("ctrl+F5");
    std::this_thread::sleep_for(1s);
    EXPECT_LT(Differing(chapter, Shot(viewer_.window, "ctrl-f5")), 3000) << "Ctrl+F5 reached the page";
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Differing(chapter, Shot(viewer_.window, "f5")) > 100000; }, 20s))
        << "F5 did not refresh";
    const fs::path changed = SettledShot(viewer_.window, "changed");

    // The Menu key and Shift+F10 open the book's own menu; its fourth item, "返回首页", goes home.
    for (const char* menuKey : {"Menu", "shift+F10"}) {
        if (Differing(changed, Shot(viewer_.window, "before-menu")) > 3000) {
            Key("alt+Right");
            WaitUntilLike(changed, "chapter-again");
        }
        Key(menuKey);
        EXPECT_TRUE(WaitFor(
            [&] { return Differing(changed, Shot(viewer_.window, std::string("menu-") + menuKey)) > 2000; }, 20s))
            << menuKey << ": no menu";
        Key("Down Down Down Down Return");
        EXPECT_LT(WaitUntilLike(start_, std::string("home-") + menuKey), 3000) << menuKey << ": not the book's menu";
    }
    EXPECT_TRUE(Running(viewer_));
}

struct PrimaryCase {
    const char* name;
    const char* copyright;
    bool reachesPrimary;
};

class PrimarySelectionTest : public ReaderKeysTest, public ::testing::WithParamInterface<PrimaryCase> {};

// Text the reader selects with the mouse reaches the primary selection (middle-click paste) gets it
// only from a book that allows copying.
TEST_P(PrimarySelectionTest, SelectedTextReachesThePrimarySelectionOnlyWhenCopyingIsAllowed) {
    PackSample(GetParam().copyright);
    Open();
    // The reader drags the mouse across the page's text.
    X("xdotool mousemove --window " + viewer_.window + " 40 200 mousedown 1 mousemove --window " + viewer_.window +
      " 450 400 mousemove --window " + viewer_.window + " 860 600 mouseup 1");
    std::this_thread::sleep_for(1s);
    const std::string primary =
        X("/usr/bin/python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_clipboard.py") +
          " primary 2>/dev/null");
    if (GetParam().reachesPrimary) {
        EXPECT_FALSE(primary.empty()) << "nothing of the page on the primary selection";
    } else {
        EXPECT_EQ(primary, "") << "the selection reached the primary selection";
    }
    const std::string clipboard =
        X("/usr/bin/python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_clipboard.py") + " 2>/dev/null");
    EXPECT_EQ(clipboard, "") << "the selection reached the clipboard";
}

INSTANTIATE_TEST_SUITE_P(Books, PrimarySelectionTest,
                         ::testing::Values(PrimaryCase{"CopyingAllowed", "1", true},
                                           PrimaryCase{"NoCopying", "0", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio::e2e
