// The main window as designed (components, menu, archiver settings), the book root, a start page
// name deeper in the book, navigations before a book folder is known, and folders the clean-up
// must not enter.
#include "tests/viewer/ViewerFixture.h"

#include <cstdlib>

#include "FolioConfig.h"
#include "platform/Paths.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";

TEST_F(ViewerTest, MenuHoldsTheDesignedItemsThenTheReadersToolsWithOnlyBackRefreshHomeAndToolsShown) {
    CreateViewer(MakeBook(SampleSource(Config(kSize))));
    const TPopupMenu& menu = *form().PopupMenu1;
    struct Item {
        TMenuItem* item;
        String caption;
        bool visible;
    };
    const std::vector<Item> expected{{form().N5.get(), u"关闭音乐", false}, {form().N6.get(), u"播放音乐", false},
                                     {form().N1.get(), u"返回上页", true},  {form().N3.get(), u"复制内容", false},
                                     {form().N2.get(), u"刷新页面", true},  {form().N4.get(), u"返回首页", true},
                                     {form().N7.get(), u"放大", true},      {form().N8.get(), u"缩小", true},
                                     {form().N9.get(), u"实际大小", true},  {form().N10.get(), u"在页面中查找", true}};
    ASSERT_EQ(menu.Count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(menu.Items(i), expected[i].item) << i;
        EXPECT_EQ(menu.Items(i)->Caption(), expected[i].caption) << i;
        EXPECT_EQ(menu.Items(i)->Visible(), expected[i].visible) << i;
    }
    EXPECT_EQ(form().WebBrowser1->PopupMenu, form().PopupMenu1.get());
}

TEST_F(ViewerTest, WindowAndPlayerKeepTheirDesignTimeSettings) {
    CreateViewer(MakeBook(SampleSource(Config(kSize))));
    EXPECT_EQ(form().Name, u"Form1");
    EXPECT_EQ(form().Position(), TPosition::poOwnerFormCenter);
    EXPECT_FALSE(form().MediaPlayer1->Visible);
}

TEST_F(ViewerTest, ArchiverKeepsTheDesignTimeSettings) {
    CreateViewer(MakeBook(SampleSource(Config(kSize))));
    TZipArchiver& archiver = *form().Archiver;
    EXPECT_EQ(archiver.Name, u"Archiver");
    EXPECT_FALSE(archiver.ExtractCorruptedFiles());
    EXPECT_EQ(archiver.CompressionLevel(), clFastest);
    EXPECT_EQ(archiver.CompressionMode(), 1);
    EXPECT_EQ(archiver.CurrentVersion(), u"6.80 ");
    EXPECT_EQ(archiver.SpanningMode(), smNone);
    EXPECT_FALSE(archiver.SpanningOptions().AdvancedNaming);
    EXPECT_EQ(archiver.SpanningOptions().FirstVolumeSize, 0);
    EXPECT_EQ(archiver.SpanningOptions().VolumeSize, vsAutoDetect);
    EXPECT_EQ(archiver.SpanningOptions().CustomVolumeSize(), 65536);
    // omAlways is the component's own default; the viewer's design makes it omNever.
    EXPECT_EQ(archiver.Options().OverwriteMode, omNever);
    EXPECT_TRUE(archiver.Options().FlushBuffers);
    EXPECT_TRUE(archiver.Options().OEMFileNames);
    EXPECT_TRUE(archiver.Options().Recurse);
    EXPECT_FALSE(archiver.InMemory());
    EXPECT_EQ(archiver.Zip64Mode(), zmDisabled);
    EXPECT_FALSE(archiver.UnicodeFilenames());
    EXPECT_EQ(archiver.EncryptionMethod(), caPkzipClassic);
    // FormCreate leaves the archive closed again, with the archive password in force.
    EXPECT_FALSE(archiver.Active());
    EXPECT_EQ(archiver.Password(), config::kArchivePassword);
}

TEST_F(ViewerTest, BookRootIsTheDataFolderAndBookWithBackslashes) {
    const String root = GetBookRoot();
    EXPECT_EQ(root, ToBackslashes(S(dataHome_.string())) + u"\\book\\");
    EXPECT_TRUE(fs::is_directory(BookRoot()));
    EXPECT_EQ(GetBookRoot(), root);
}

TEST_F(ViewerTest, BookRootBelowAMissingDataFolderIsNotCreatedButStillGiven) {
    // The folder is made as one level only and its failure is ignored.
    const fs::path missing = temp_ / "no" / "such";
    setenv("XDG_DATA_HOME", missing.c_str(), 1);
    EXPECT_EQ(GetBookRoot(), ToBackslashes(S(missing.string())) + u"\\book\\");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ViewerTest, StartPageSelectionAlsoUnpacksDeeperIndexPages) {
    BookSource source = SampleSource(Config(kSize));
    source.files["html/001/index.html"] = "<html><body>chapter index</body></html>";
    OpenViewer(MakeBook(source));
    EXPECT_EQ(ReadFile(Work() / "html/001/index.html"), "<html><body>chapter index</body></html>");
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    // Only the top start page goes at close (cache is not "1").
    CloseViewer();
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_TRUE(fs::exists(Work() / "html/001/index.html"));
}

TEST_F(ViewerTest, WithoutABookFolderNoNavigationUnpacksAnything) {
    BookSource source = SampleSource("[config]\r\n" + kSize);
    source.packer = Packer::InfoZip;  // folio-pack refuses a book without a folder name
    OpenViewer(MakeBook(source));
    ASSERT_TRUE(Unit1State().BookGuid.empty());
    // Without a folder there is no book to show: nothing is unpacked, and even an address below
    // the book root is cancelled.
    const auto cancelled = browserState().cancelled.size();
    headless::SimulateLink(browser(), Reported("html/001/001.html", ""));
    EXPECT_EQ(browserState().cancelled.size(), cancelled + 1);
    EXPECT_TRUE(fs::is_empty(BookRoot()));
    // The reader was told once why the book cannot open.
    EXPECT_EQ(desk().errors, (std::vector<String>{NoBookFolderText()}));
}

TEST_F(ViewerTest, CacheCleanUpLeavesFoldersWithExtraAttributesUntouched) {
    auto book = MakeBook(SampleSource(Config("cache=1\r\n" + kSize)));
    OpenViewer(book);
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    WriteFile(Work() / "html/locked/old.html", "x");
    WriteFile(Work() / "html/locked/old.jpg", "x");
    WriteFile(Work() / "html/locked/inner/deep.mp3", "x");
    WriteFile(Work() / "html/plain/new.mp4", "x");
    // A folder the owner may not write carries the read-only bit besides the directory bit.
    fs::permissions(Work() / "html/locked", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    CloseViewer();
    fs::permissions(Work() / "html/locked", fs::perms::owner_write, fs::perm_options::add);
    for (const char* kept : {"html/locked/old.html", "html/locked/old.jpg", "html/locked/inner/deep.mp3"})
        EXPECT_TRUE(fs::exists(Work() / kept)) << kept;
    for (const char* gone : {"html/plain/new.mp4", "html/001/001.html", "html/001/1.jpg", "index.html"})
        EXPECT_FALSE(fs::exists(Work() / gone)) << gone;
    EXPECT_TRUE(fs::is_directory(Work() / "html/plain"));
}

}  // namespace
}  // namespace folio::testing
