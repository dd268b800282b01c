// Background music and its menu items, and what FormClose leaves on disk.
#include "tests/viewer/ViewerFixture.h"

#include "platform/Paths.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

// Runs whole books on the headless desktop and checks the music items, the words a refused
// playback gives, and which files are left in the working folder after closing. A test packs a
// book, opens it, acts through queued menu choices, simulated links or direct handler calls, and
// then reads the recorded state of player, browser and desk. Whatever is queued or set to fail
// must be in place before the step that uses it up. The table of refusal texts needs no book, but
// it changes the shared translations and so puts the choice back itself.
const std::string kSize = "width=800\r\nheight=600\r\n";

TEST_F(ViewerTest, MusicPlaysAtStartAndTheMenuTurnsItOffAndOn) {
    OpenViewer(MakeBook(SampleSource(Config(kSize, "bgmusic=1"))));
    // Held by reference, so the checks after each menu choice see the player's state of that
    // moment, not a copy from the start.
    auto& media = headless::StateOf(*form().MediaPlayer1);
    const String file = Reported("bgmusic.mp3");
    EXPECT_EQ(media.calls, (std::vector<String>{u"Open " + file, u"Play"}));
    EXPECT_TRUE(form().N5->Visible());
    EXPECT_EQ(form().N5->Caption(), u"关闭音乐");

    // Queued first, because the right button opens the menu and takes its choice from this list
    // within the same call.
    desk().menuChoices.push_back(u"关闭音乐");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_FALSE(media.open);
    EXPECT_FALSE(form().N5->Visible());
    EXPECT_TRUE(form().N6->Visible());

    desk().menuChoices.push_back(u"播放音乐");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_TRUE(media.playing);
    EXPECT_TRUE(form().N5->Visible());
    EXPECT_FALSE(form().N6->Visible());
    // Turning the music off closes the file as well as stopping it, so turning it on has to open
    // it again; a bare second Play would fail here.
    EXPECT_EQ(media.calls,
              (std::vector<String>{u"Open " + file, u"Play", u"Stop", u"Close", u"Open " + file, u"Play"}));
}

TEST_F(ViewerTest, MusicCommandsDoNothingWhenTheBookHasNoMusic) {
    OpenViewer(MakeBook(SampleSource(Config(kSize, "bgmusic=0"))));
    // Called directly, since both items are hidden and no menu choice could reach them.
    form().N5Click(nullptr);
    form().N6Click(nullptr);
    EXPECT_TRUE(headless::StateOf(*form().MediaPlayer1).calls.empty());
    EXPECT_FALSE(form().N5->Visible());
    EXPECT_FALSE(form().N6->Visible());
}

TEST_F(ViewerTest, MusicThatCannotBeOpenedIsReportedAndTheBookStaysReadable) {
    auto book = MakeBook(SampleSource(Config(kSize, "bgmusic=1")));
    // Set before the book is opened, because the music starts during opening.
    desk().mediaOpenError = u"Could not open audio device for playback.";
    OpenViewer(book);
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"无法播放音乐：Could not open audio device for playback.");
    // A failure at the start hides both items, while a failure from the menu leaves the item for
    // playing in place, as the next test shows.
    EXPECT_FALSE(form().N5->Visible());
    EXPECT_FALSE(form().N6->Visible());
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(ViewerTest, PlayerErrorInTheMenuKeepsTheItems) {
    OpenViewer(MakeBook(SampleSource(Config(kSize, "bgmusic=1"))));
    // The music must be off and its file closed first, so that the menu choice below has to open
    // the file again and finds it gone.
    form().N5Click(nullptr);
    fs::remove(Work() / "bgmusic.mp3");
    desk().menuChoices.push_back(u"播放音乐");
    headless::SimulateMouse(browser(), wmRButtonDown);
    EXPECT_EQ(desk().errors, (std::vector<String>{u"“bgmusic.mp3”不是可播放的 MP3 音频：Resource not found."}));
    // The menu stays in its "off" state, so the reader can try again.
    EXPECT_TRUE(form().N6->Visible());
    EXPECT_FALSE(form().N5->Visible());
}

// A book that asks for music it does not carry: the player refuses the file, and the reader is
// told in the reader's language, the file named as the book names it, never by its path here.
struct MusicRefusalCase {
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    bool english;
    String said;
};

class MusicRefusalTest : public ViewerTest, public ::testing::WithParamInterface<MusicRefusalCase> {};

TEST_P(MusicRefusalTest, TheReaderIsToldInTheirLanguageWhichFileCannotBePlayed) {
    if (GetParam().english) ReadInEnglish();
    BookSource source = SampleSource(Config(kSize, "bgmusic=1"));
    // The settings still say bgmusic=1, so the viewer tries to open a file that was never packed.
    source.files.erase("bgmusic.mp3");
    source.packer = Packer::InfoZip;  // folio-pack refuses a book without the music it asks for
    OpenViewer(MakeBook(source));
    // Comparing the whole list also shows that the reader is told once, not twice.
    EXPECT_EQ(desk().errors, std::vector<String>{GetParam().said});
    EXPECT_FALSE(form().N5->Visible());
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
}

INSTANTIATE_TEST_SUITE_P(Readers, MusicRefusalTest,
                         ::testing::Values(MusicRefusalCase{"ChineseByDefault", false,
                                                            u"“bgmusic.mp3”不是可播放的 MP3 音频：Resource not found."},
                                           MusicRefusalCase{
                                               "English", true,
                                               u"\"bgmusic.mp3\" is not playable MP3 audio: Resource not found."}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Each way the player refuses, in each catalogue: the player's own words stay as it gave them.
struct RefusalTextCase {
    const char* name;
    // Selects the sentence, and also the constructor: Device takes the player's text alone, the
    // other kinds take a file and a text.
    EMCIDeviceError::TKind kind;
    const char* language;
    String said;
};

class RefusalTextTest : public ::testing::TestWithParam<RefusalTextCase> {};

TEST_P(RefusalTextTest, PutsThePlayersWordsIntoTheReadersSentence) {
    Translations().SetCatalogues(BuiltInCatalogues());
    Translations().Choose({GetParam().language}, "", kViewerLanguage);
    // The path is a full one with backslashes, so a sentence that names only bgmusic.mp3 proves
    // that the folders were cut off.
    const EMCIDeviceError error = GetParam().kind == EMCIDeviceError::TKind::Device
                                      ? EMCIDeviceError(u"Could not open audio device for playback.")
                                      : EMCIDeviceError(GetParam().kind, u"\\home\\r\\book\\bgmusic.mp3", u"why");
    EXPECT_EQ(MusicRefusalText(error), GetParam().said);
    // The translations are shared by the whole process. With no reader's and no book's language
    // the viewer's own is chosen again, so an "en" case leaves nothing behind for later tests.
    Translations().Choose({}, "", kViewerLanguage);
}

// The endings differ by kind: NotPlayable leaves "why" bare, NoDecoder closes it with a full stop,
// and the Device text brings its own, which must not be doubled.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTextTest,
                         ::testing::Values(RefusalTextCase{"NotPlayableChinese", EMCIDeviceError::TKind::NotPlayable,
                                                           "zh_CN", u"“bgmusic.mp3”不是可播放的 MP3 音频：why"},
                                           RefusalTextCase{"NotPlayableEnglish", EMCIDeviceError::TKind::NotPlayable,
                                                           "en", u"\"bgmusic.mp3\" is not playable MP3 audio: why"},
                                           RefusalTextCase{"NoDecoderChinese", EMCIDeviceError::TKind::NoDecoder,
                                                           "zh_CN", u"此计算机无法播放 MP3 音频：why。"},
                                           RefusalTextCase{"NoDecoderEnglish", EMCIDeviceError::TKind::NoDecoder, "en",
                                                           u"This computer cannot play MP3 audio: why."},
                                           RefusalTextCase{"DeviceChinese", EMCIDeviceError::TKind::Device, "zh_CN",
                                                           u"无法播放音乐：Could not open audio device for playback."},
                                           RefusalTextCase{"DeviceEnglish", EMCIDeviceError::TKind::Device, "en",
                                                           u"The music cannot be played: Could not open audio device "
                                                           u"for playback."}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class CleanupTest : public ViewerTest {
protected:
    // Opens a book, visits both chapters and adds files a reader's earlier runs may have left.
    void ReadAndLeaveFiles(const std::string& cacheLine) {
        // The cache line must bring its own line end, as the size settings follow directly; an
        // empty one gives a book without a cache setting.
        auto book = MakeBook(SampleSource(Config(cacheLine + kSize, "bgmusic=1")));
        OpenViewer(book);
        // The tests below expect both chapters and html/001/1.jpg on disk without writing them, so
        // they rely on these visits.
        headless::SimulateLink(browser(), Reported("html/001/001.html"));
        headless::SimulateLink(browser(), Reported("html/001/002.html"));
        // Extensions are matched by exact case, so this file and page.HTML must outlive a clean-up
        // that removes .jpg and .html.
        WriteFile(Work() / "html/001/PHOTO.JPG", "x");
        WriteFile(Work() / "html/001/page.HTML", "x");
        WriteFile(Work() / "html/002/clip.mp4", "x");
        WriteFile(Work() / "html/002/song.mp3", "x");
        WriteFile(Work() / "html/002/picture.png", "x");
        WriteFile(Work() / "html/.hidden/kept.jpg", "x");
        WriteFile(Work() / "html/locked.jpg", "x");
        // On POSIX systems deleting a file needs write permission on its folder, not on the file.
        // If this one survives, it is because the viewer spares read-only files, not because the
        // system refused.
        fs::permissions(Work() / "html/locked.jpg",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    }
};

TEST_F(CleanupTest, CacheOneDeletesPagesPicturesAndMediaBelowHtml) {
    ReadAndLeaveFiles("cache=1\r\n");
    CloseViewer();
    EXPECT_TRUE(Application().Terminated());
    for (const char* gone : {"index.html", "html/001/001.html", "html/001/002.html", "html/001/1.jpg",
                             "html/002/clip.mp4", "html/002/song.mp3"})
        EXPECT_FALSE(fs::exists(Work() / gone)) << gone;
    // Each name stands for one reason to be spared: lying above html, a type not cleaned up (css,
    // js, png), an upper-case extension, a hidden folder, or being read-only.
    for (const char* kept : {"config.ini", "bgmusic.mp3", "html/style.css", "html/book.js", "html/001/PHOTO.JPG",
                             "html/001/page.HTML", "html/002/picture.png", "html/.hidden/kept.jpg", "html/locked.jpg"})
        EXPECT_TRUE(fs::exists(Work() / kept)) << kept;
    EXPECT_TRUE(fs::is_directory(Work() / "html/001"));
}

TEST_F(CleanupTest, OtherCacheValuesKeepEverythingButTheStartPage) {
    ReadAndLeaveFiles("cache=0\r\n");
    CloseViewer();
    // The start page goes even with cache=0; the setting decides only about what lies below html.
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    for (const char* kept : {"html/001/001.html", "html/001/002.html", "html/001/1.jpg", "html/002/clip.mp4"})
        EXPECT_TRUE(fs::exists(Work() / kept)) << kept;
}

TEST_F(CleanupTest, NextStartShowsKeptPagesWithoutUnpackingAndMendsChangedOnes) {
    ReadAndLeaveFiles("");
    CloseViewer();
    // Dated back an hour, so that writing the page again, even with the same text, would show as a
    // newer time.
    const auto kept = fs::last_write_time(Work() / "html/001/002.html") - std::chrono::hours(1);
    fs::last_write_time(Work() / "html/001/002.html", kept);
    WriteFile(Work() / "html/001/001.html", "changed since the last run");
    // Together with the next call this clears what the first run left in memory, so the second
    // opening behaves like a new process on the same working folder.
    headless::Reset();
    FinalizeUnit1();
    OpenViewer(temp_ / "book");
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    headless::SimulateLink(browser(), Reported("html/001/002.html"));
    EXPECT_EQ(ReadFile(Work() / "html/001/001.html"), SampleSource("").files.at("html/001/001.html"));
    EXPECT_EQ(fs::last_write_time(Work() / "html/001/002.html"), kept);
    // Closing had deleted the start page, so it can only be here because the new start unpacked
    // it.
    EXPECT_TRUE(fs::exists(Work() / "index.html"));
}

// The clean-up removes links themselves and never goes through one to the reader's files.
TEST_F(CleanupTest, CacheOneNeverEntersOrDeletesThroughALink) {
    ReadAndLeaveFiles("cache=1\r\n");
    const fs::path elsewhere = temp_ / "pictures";
    WriteFile(elsewhere / "holiday.jpg", "the reader's picture");
    WriteFile(elsewhere / "page.html", "the reader's page");
    // Behind this link lie a .jpg and a .html, both types the clean-up removes, so walking into it
    // would cost the reader both files.
    fs::create_directory_symlink(elsewhere, Work() / "html/x");
    fs::create_symlink(elsewhere / "holiday.jpg", Work() / "html/link.jpg");
    // The real start page has to go first, because creating a link fails where the name already
    // exists.
    fs::remove(Work() / "index.html");
    fs::create_symlink(elsewhere / "page.html", Work() / "index.html");
    CloseViewer();
    EXPECT_EQ(ReadFile(elsewhere / "holiday.jpg"), "the reader's picture");
    EXPECT_EQ(ReadFile(elsewhere / "page.html"), "the reader's page");
    // is_symlink looks at the link itself and does not follow it to its target.
    EXPECT_FALSE(fs::is_symlink(Work() / "html/link.jpg"));
    EXPECT_FALSE(fs::is_symlink(Work() / "index.html"));
}

TEST_F(ViewerTest, WrongPasswordAtStartStillCleansUp) {
    auto book =
        MakeBook(SampleSource(Config("Password=" + EncodePassword("pw") + "\r\ncache=1\r\ncopyright=1\r\n" + kSize)));
    // Files an earlier, successful run left behind.
    WriteFile(Work() / "index.html", "start");
    // Written after the book is made, since the working folder depends on the book.
    WriteFile(Work() / "html/001/001.html", "page");
    WriteFile(Work() / "html/001/1.jpg", "picture");
    WriteFile(Work() / "html/style.css", "style");
    // Differs from "pw" only in case, so this also shows that passwords are compared by exact
    // case.
    desk().inputAnswers.push_back(u"PW");
    OpenViewer(book);
    EXPECT_EQ(desk().messages, (std::vector<String>{u"密码错误！"}));
    // The test never closes the viewer: the clean-up must have run by the time opening returns.
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/1.jpg"));
    EXPECT_TRUE(fs::exists(Work() / "html/style.css"));
    // One start and one release: leaving early must not skip the release.
    EXPECT_EQ(desk().oleInitialized, 1);
    EXPECT_EQ(desk().oleReleased, 1);
}

TEST_F(ViewerTest, DeleteFilesByExtComparesExtensionsExactly) {
    WriteFile(temp_ / "t/a.jpg", "x");
    WriteFile(temp_ / "t/b.jpeg", "x");
    WriteFile(temp_ / "t/c.JPG", "x");
    WriteFile(temp_ / "t/sub/d.jpg", "x");
    WriteFile(temp_ / "t/sub/e.jpg.txt", "x");
    // The folder is given with backslashes, the form the viewer uses for paths. Only the last
    // extension counts: e.jpg.txt is a .txt file, and b.jpeg does not match by its beginning.
    DeleteFilesByExt(u".jpg", ToBackslashes(S((temp_ / "t").string())));
    EXPECT_FALSE(fs::exists(temp_ / "t/a.jpg"));
    EXPECT_FALSE(fs::exists(temp_ / "t/sub/d.jpg"));
    EXPECT_TRUE(fs::exists(temp_ / "t/b.jpeg"));
    EXPECT_TRUE(fs::exists(temp_ / "t/c.JPG"));
    EXPECT_TRUE(fs::exists(temp_ / "t/sub/e.jpg.txt"));
    DeleteFilesByExt(u".jpg", ToBackslashes(S((temp_ / "missing").string())));  // no folder: nothing happens
}

}  // namespace
}  // namespace folio::testing
