// What a book unpacks at start is bounded: a start set that expands past the bound, or that does
// not fit the free space of the data folder, is refused with a message before anything is
// unpacked; pages and media opened later do not count.
#include <algorithm>

#include "FolioConfig.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/StartUnpack.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";

// A book of a few megabytes whose one picture expands to just past the bound: zeros, made by
// Info-ZIP from a sparse file.
TEST_F(ViewerTest, AStartSetThatExpandsPastTheBoundIsRefusedBeforeAnythingIsUnpacked) {
    ReadInEnglish();
    const fs::path src = temp_ / "bomb";
    WriteFile(src / "config.ini", Config(kSize));
    WriteFile(src / "index.html", "<p>start</p>");
    WriteFile(src / "html/zeros.jpg", "");
    fs::resize_file(src / "html/zeros.jpg", static_cast<std::uintmax_t>(kStartUnpackBound) + 1);
    const fs::path zip = temp_ / "bomb.zip";
    const fs::path book = temp_ / "bomb-book";
    fs::copy_file(ToHostPath(GetExecutablePath()), book);
    ASSERT_EQ(std::system(("cd " + Quote(src.string()) + " && zip -q -1 -X -P " + config::kArchivePassword + " " +
                           Quote(zip.string()) + " config.ini index.html html/zeros.jpg && cat " + Quote(zip.string()) +
                           " >> " + Quote(book.string()) + " && zip -q -A " + Quote(book.string()))
                              .c_str()),
              0);
    ASSERT_LT(fs::file_size(book) - fs::file_size(ToHostPath(GetExecutablePath())), 8u << 20);
    SetBook(book);
    CreateViewer(book);
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    try {
        Application().Run();
        FAIL() << "the book opened";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
                  u"This book cannot be opened: it unpacks 1074 MB before its first page, and a book may "
                  u"unpack at most 1074 MB at start.");
    }
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/zeros.jpg"));
}

TEST_F(ViewerTest, PagesDoNotCountTowardsTheStartSet) {
    BookSource source = SampleSource(Config(kSize));
    source.files["html/001/long.html"] = std::string(4 << 20, ' ');
    OpenViewer(MakeBook(source));
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_TRUE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/long.html"));
}

// The window stays responsive during every unpacking: the desktop's events are handled between
// pieces, and a close asked for meanwhile ends the unpacking and closes the window.
TEST_F(ViewerTest, TheCloseButtonDuringTheStartUnpackEndsItAndClosesTheWindow) {
    const fs::path book = MakeBook(SampleSource(Config("cache=1\r\n" + kSize)));
    int closes = 0;
    desk().onProcessMessages = [&] {
        if (closes++ == 0) headless::SimulateCloseButton(form());
    };
    OpenViewer(book);
    EXPECT_TRUE(desk().errors.empty());
    EXPECT_GE(desk().messagesProcessed, 1);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(form().Visible());
    EXPECT_EQ(desk().loopRuns, 0);
    // The unpacking stopped at once, and the clean-up of the close ran after it.
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/style.css"));
}

TEST_F(ViewerTest, ANavigationDuringAnUnpackIsCancelledAndAPageUnpackEndsAtTheCloseButton) {
    const fs::path book = MakeBook(SampleSource(Config(kSize)));
    desk().onProcessMessages = [&] { headless::SimulateLink(browser(), Reported("html/001/002.html")); };
    OpenViewer(book);
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_FALSE(fs::exists(Work() / "html/001/002.html"));  // not unpacked inside the start's unpacking
    EXPECT_NE(
        std::find(browserState().cancelled.begin(), browserState().cancelled.end(), Reported("html/001/002.html")),
        browserState().cancelled.end());

    desk().onProcessMessages = [&] { headless::SimulateCloseButton(form()); };
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(form().Visible());
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_NE(headless::CurrentUrl(browser()), Reported("html/001/001.html"));
}

struct TBoundCase {
    const char* name;
    TStartSet set;
    std::int64_t freeBytes;
    const char16_t* message;  // nullptr: allowed
};

class StartSetBound : public ::testing::TestWithParam<TBoundCase> {
protected:
    // The messages are checked in English, the reader's locale asking for it.
    void SetUp() override {
        PrepareReaderLanguage([](const char* name) -> const char* {
            const std::string_view variable = name;
            if (variable == "LANGUAGE") return "en";
            return variable == "LC_ALL" ? "C.UTF-8" : nullptr;
        });
    }
};

TEST_P(StartSetBound, RefusesWhatPassesTheBoundOrTheFreeSpace) {
    const TBoundCase& test = GetParam();
    if (!test.message) {
        EXPECT_NO_THROW(CheckStartSet(test.set, test.freeBytes));
        return;
    }
    try {
        CheckStartSet(test.set, test.freeBytes);
        FAIL() << "allowed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), test.message);
    }
}

constexpr std::int64_t kMB = 1000000;

INSTANTIATE_TEST_SUITE_P(
    Cases, StartSetBound,
    ::testing::Values(
        TBoundCase{"AtTheBoundWithRoom", {kStartUnpackBound, kStartUnpackBound}, kStartUnpackBound, nullptr},
        TBoundCase{"FreeSpaceUnknown", {100 * kMB, 100 * kMB}, -1, nullptr},
        TBoundCase{"AlreadyOnDiskNeedsNoRoom", {900 * kMB, 0}, 0, nullptr},
        TBoundCase{"PastTheBound",
                   {4 * kStartUnpackBound, 0},
                   -1,
                   u"This book cannot be opened: it unpacks 4295 MB before its first page, and a book may unpack at "
                   u"most 1074 MB at start."},
        TBoundCase{"MoreThanTheDiskHolds",
                   {300 * kMB, 250 * kMB},
                   200 * kMB,
                   u"This book cannot be opened: it unpacks 250 MB before its first page, and the disk that holds the "
                   u"reader's books has only 200 MB free."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio::testing
