// FormShow and the navigation check: the access password, the first unpacking, pages unpacked on
// demand, and the navigations that are cancelled.
#include "tests/viewer/ViewerFixture.h"

#include "platform/headless/HeadlessDialogs.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

// Each line ends in CRLF, so further settings can be put in front by plain concatenation, as
// WithPassword does.
const std::string kSize = "width=800\r\nheight=600\r\n";

// The encoded password comes first, then the lines in more, then the size. Every line in more has
// to end in CRLF itself, or its last one would run into width=800.
std::string WithPassword(const std::string& clear, const std::string& more = "") {
    return Config("Password=" + EncodePassword(clear) + "\r\n" + more + kSize);
}

TEST_F(ViewerTest, RightAccessPasswordOpensTheBook) {
    auto book = MakeBook(SampleSource(WithPassword("Open Sesame")));
    // Queued before OpenViewer, because the question comes up while the book is being opened.
    desk().inputAnswers.push_back(u"Open Sesame");
    OpenViewer(book);
    // ASSERT rather than EXPECT, since the next lines read inputs[0] and must not run on an empty
    // list.
    ASSERT_EQ(desk().inputs.size(), 1u);
    EXPECT_EQ(desk().inputs[0].caption, u"操作提示");
    EXPECT_EQ(desk().inputs[0].prompt, u"请输入访问密码:");
    EXPECT_TRUE(desk().inputs[0].masked);
    EXPECT_TRUE(desk().messages.empty());
    EXPECT_FALSE(Application().Terminated());
    EXPECT_EQ(headless::CurrentUrl(browser()), Reported("index.html"));
    EXPECT_TRUE(fs::exists(Work() / "index.html"));
}

// An answer that has to be refused. The name becomes the last part of the test's name, so it has
// to be unique and may hold only letters, digits and underscores.
struct WrongAnswer {
    const char* name;
    std::optional<String> typed;  // nullopt: Cancel
};

class WrongPasswordTest : public ViewerTest, public ::testing::WithParamInterface<WrongAnswer> {};

TEST_P(WrongPasswordTest, EndsTheProgramWithoutUnpacking) {
    auto book = MakeBook(SampleSource(WithPassword("Open Sesame")));
    // Cancel goes through the same queue as typed text: a queued nullopt is still an answer, not a
    // missing one.
    desk().inputAnswers.push_back(GetParam().typed);
    OpenViewer(book);
    ASSERT_EQ(desk().messages.size(), 1u);
    EXPECT_EQ(desk().messages[0], u"密码错误！");
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(form().Visible());
    // Zero runs: the program gives up before the message loop is entered, not from inside it.
    EXPECT_EQ(desk().loopRuns, 0);
    // Both places are checked because the first unpacking writes to both, the start page at the
    // top and the other files below html.
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_FALSE(fs::exists(Work() / "html"));
    EXPECT_TRUE(browserState().loads.empty());
    // No call of any kind was recorded, so the player was not even prepared before the password
    // had been accepted.
    EXPECT_TRUE(headless::StateOf(*form().MediaPlayer1).calls.empty());
}

// The comparison is exact: one answer differs only in letter case, another has 12 characters
// instead of 11 because of the blank. Empty and Cancel are separate cases, as the dialog returns
// an empty string for one and nullopt for the other.
INSTANTIATE_TEST_SUITE_P(Answers, WrongPasswordTest,
                         ::testing::Values(WrongAnswer{"OtherLetterCase", u"open sesame"}, WrongAnswer{"Empty", u""},
                                           WrongAnswer{"Cancel", std::nullopt},
                                           WrongAnswer{"TrailingBlank", u"Open Sesame "}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ViewerTest, BookWithoutAccessPasswordAsksNothing) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    EXPECT_TRUE(desk().inputs.empty());
    EXPECT_TRUE(desk().messages.empty());
    EXPECT_EQ(desk().loopRuns, 1);
}

// The first unpacking is selective. The start page and the files that are no pages, those in
// subfolders included, are written at once, while the chapters wait until the reader goes to them.
TEST_F(ViewerTest, FirstStartUnpacksStartPageAndEveryNonPageFile) {
    OpenViewer(MakeBook(SampleSource(Config(kSize, "bgmusic=1"))));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_TRUE(headless::ShownPrompts().empty());
    for (const char* file :
         {"index.html", "config.ini", "bgmusic.mp3", "html/style.css", "html/book.js", "html/001/1.jpg"})
        EXPECT_TRUE(fs::is_regular_file(Work() / file)) << file;
    // The folder is there because of its picture, although its two pages are still missing.
    EXPECT_TRUE(fs::is_directory(Work() / "html" / "001"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/002.html"));
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), "body { color: #333; }");
    ASSERT_FALSE(browserState().loads.empty());
    EXPECT_EQ(browserState().loads.back().url, Reported("index.html"));
    // Depends on the order of steps: the start page has to be on disk before the browser asks for
    // it, otherwise this load would not count as found.
    EXPECT_TRUE(browserState().loads.back().found);
    EXPECT_TRUE(browser().Silent());
}

// Follows one page from the click to the display: the navigation check finds it missing on disk,
// unpacks its entry from the book and lets the navigation go on, so that the browser finds the
// file.
TEST_F(ViewerTest, PageIsUnpackedWhenTheReaderGoesThere) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    const String page = Reported("html/001/002.html");
    // The tail is 18 characters long: 5 for \html, 4 for \001 and 9 for \002.html. It shows that
    // Reported gives the address with backslashes, which the navigation check has to cope with.
    EXPECT_EQ(page.substr(page.size() - 18), u"\\html\\001\\002.html");
    headless::SimulateLink(browser(), page);
    // After an unpacking LastUrl holds the entry's path below the working folder, not the full
    // address. PageOnDiskIsNotUnpackedAgain relies on this difference.
    EXPECT_EQ(Unit1State().LastUrl, u"html\\001\\002.html");
    EXPECT_EQ(ReadFile(Work() / "html/001/002.html"), "<html><body><p>第二章 chapter two</p></body></html>");
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
    EXPECT_TRUE(browserState().loads.back().found);
    EXPECT_TRUE(desk().errors.empty());
}

// The name travels through the address, LastUrl, the search in the archive and the path on disk. A
// wrong conversion at one of these steps would leave the page missing or under another name.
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
    // Leaves the page first, so that the next line is a new navigation to it.
    headless::SimulateLink(browser(), Reported("index.html"));
    headless::SimulateLink(browser(), page);
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    // LastUrl is the full address here, not the short entry path, which shows that this visit took
    // the way without unpacking.
    EXPECT_EQ(Unit1State().LastUrl, page);
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
}

// What another edition of the book, or another book claiming this one's folder, left there is
// never shown: a file that differs from its entry (read-only or not) is replaced by the entry.
TEST_F(ViewerTest, FileFromAnEarlierRunThatDiffersFromItsEntryIsReplaced) {
    const BookSource source = SampleSource(Config(kSize));
    auto book = MakeBook(source);
    // One file of each kind: the start page, a page unpacked on demand, and a file that the first
    // start unpacks.
    for (const char* planted : {"index.html", "html/001/001.html", "html/style.css"}) {
        WriteFile(Work() / planted, "planted by another book");
        // Nobody may write these files, so replacing them has to work even where the old file
        // cannot be opened for writing.
        fs::permissions(Work() / planted, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Same size as the entry, other bytes: only the CRC-32 tells them apart.
    WriteFile(Work() / "html/book.js", std::string(source.files.at("html/book.js").size(), 'x'));
    OpenViewer(book);
    // A page on demand is only sure to be compared with its entry once the reader goes there, so
    // the check of all four files has to follow this visit.
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    for (const char* name : {"index.html", "html/001/001.html", "html/style.css", "html/book.js"})
        EXPECT_EQ(ReadFile(Work() / name), source.files.at(name)) << name;
    // Replacing goes on without asking the reader, and the read-only files cause no error.
    EXPECT_TRUE(headless::ShownPrompts().empty());
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(ViewerTest, FileFromAnEarlierRunThatMatchesItsEntryIsKept) {
    const BookSource source = SampleSource(Config(kSize));
    auto book = MakeBook(source);
    WriteFile(Work() / "html/style.css", source.files.at("html/style.css"));
    WriteFile(Work() / "html/001/001.html", source.files.at("html/001/001.html"));
    // One hour in the past, so that a rewrite shows as a newer time even where the file system
    // keeps coarse time stamps.
    const auto styleTime = fs::last_write_time(Work() / "html/style.css") - std::chrono::hours(1);
    fs::last_write_time(Work() / "html/style.css", styleTime);
    fs::last_write_time(Work() / "html/001/001.html", styleTime);
    OpenViewer(book);
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    // Not written again: the unpacking skipped them as omNever does.
    EXPECT_EQ(fs::last_write_time(Work() / "html/style.css"), styleTime);
    EXPECT_EQ(fs::last_write_time(Work() / "html/001/001.html"), styleTime);
}

// Links in the working folder are files to replace, never ways out of it.
TEST_F(ViewerTest, LinksInTheWorkingFolderAreReplacedNotFollowed) {
    const BookSource source = SampleSource(Config(kSize));
    auto book = MakeBook(source);
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere / "001");
    WriteFile(elsewhere / "kept.txt", "the reader's own file");
    fs::create_directories(Work());
    // A dangling start page, a style sheet pointing at a file of the reader's, and a folder of
    // pages that leads elsewhere.
    fs::create_symlink(temp_ / "created-outside.html", Work() / "index.html");
    fs::create_directories(Work() / "html");
    fs::create_symlink(elsewhere / "kept.txt", Work() / "html/style.css");
    fs::create_directory_symlink(elsewhere / "001", Work() / "html/001");
    // The settings file is covered too: writing through this link would overwrite kept.txt with
    // the book's config.
    fs::create_symlink(elsewhere / "kept.txt", Work() / "config.ini");
    OpenViewer(book);
    headless::SimulateLink(browser(), Reported("html/001/002.html"));
    // Writing through the dangling link would have created its target, so a missing target shows
    // that the link was not followed.
    EXPECT_FALSE(fs::exists(temp_ / "created-outside.html"));
    EXPECT_EQ(ReadFile(elsewhere / "kept.txt"), "the reader's own file");
    // Still empty, although 1.jpg and 002.html were both unpacked below html/001.
    EXPECT_TRUE(fs::is_empty(elsewhere / "001"));
    for (const char* name : {"index.html", "html/style.css", "html/001/002.html", "html/001/1.jpg"}) {
        // Both checks are needed. ReadFile reads through a link, so the content alone would also
        // be right if the entry had been written to the link's target.
        EXPECT_FALSE(fs::is_symlink(Work() / name)) << name;
        EXPECT_EQ(ReadFile(Work() / name), source.files.at(name)) << name;
    }
    // The folder needs its own check: is_symlink on html/001/1.jpg looks only at the last part of
    // the path and says nothing about a link further up.
    EXPECT_FALSE(fs::is_symlink(Work() / "html/001"));
    EXPECT_FALSE(fs::is_symlink(Work() / "config.ini"));
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
}

TEST_F(ViewerTest, LinksAnywhereInTheWorkingFolderAreRemovedBeforeTheBookIsShown) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    WriteFile(temp_ / "elsewhere/secret.txt", "the reader's own file");
    fs::create_directories(Work() / "html/extra");
    // One link lies two folders down and leads to a folder, the other lies at the top and leads to
    // a file, so the removal has to search subfolders and handle both kinds.
    fs::create_directory_symlink(temp_ / "elsewhere", Work() / "html/extra/home");
    fs::create_symlink(temp_ / "elsewhere/secret.txt", Work() / "notes.txt");
    OpenViewer(book);
    EXPECT_FALSE(fs::is_symlink(Work() / "html/extra/home"));
    EXPECT_FALSE(fs::is_symlink(Work() / "notes.txt"));
    // Only links go; a real folder from an earlier run stays.
    EXPECT_TRUE(fs::is_directory(Work() / "html/extra"));
    // The link itself is removed, without going into the folder behind it and deleting what is
    // there.
    EXPECT_EQ(ReadFile(temp_ / "elsewhere/secret.txt"), "the reader's own file");
}

TEST_F(ViewerTest, WorkingFolderIsTheReadersAlone) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    // The mask keeps the nine read, write and execute bits. Equality with owner_all means the
    // owner has all three and group and others have none.
    EXPECT_EQ(fs::status(Work()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(browserState().confinedTo, Reported(""));
}

TEST_F(ViewerTest, UnpackingErrorIsShownAndTheNavigationGoesOn) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    // Removed only after the start, so the start page is already out and the page below is the
    // first thing that misses the book.
    fs::remove(book);
    const String page = Reported("html/001/002.html");
    headless::SimulateLink(browser(), page);
    ASSERT_EQ(desk().errors.size(), 1u);
    // The first half keeps back() from being called on an empty list. Either way this page must
    // not be the last address cancelled.
    EXPECT_TRUE(browserState().cancelled.empty() || browserState().cancelled.back() != page);
    EXPECT_EQ(headless::CurrentUrl(browser()), page);
    EXPECT_FALSE(browserState().loads.back().found);
}

TEST_F(ViewerTest, ArchiveErrorAtShowEscapesTheMessageLoop) {
    auto book = MakeBook(SampleSource(Config(kSize)));
    // CreateViewer stops short of running the program, which leaves a gap between creating the
    // form and showing it in which the book can vanish.
    CreateViewer(book);
    fs::remove(book);
    // Nothing catches it before the loop: the program ends with its last-resort report.
    EXPECT_THROW(Application().Run(), Exception);
    EXPECT_EQ(desk().loopRuns, 0);
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
}

struct NavigationCase {
    const char* name;
    std::string address;  // "@" stands for the working folder in reported form
    bool cancelled;
    String lastUrl = u"";          // the entry path LastUrl is rewritten to; empty: the address as reported
    bool openedElsewhere = false;  // handed to the desktop's program for it
};

class NavigationCheckTest : public ViewerTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationCheckTest, LetsThroughOnlyPagesOfTheBook) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    std::string address = GetParam().address;
    String url = S(address);
    if (address.rfind("@", 0) == 0) url = Reported(address.substr(1));
    // Compared as a difference below, so that navigations cancelled during the start do not count.
    const auto before = browserState().cancelled.size();
    // The reader says yes to any question about leaving the book.
    headless::ScriptMessageResult(mrYes);
    headless::SimulateLink(browser(), url);
    EXPECT_EQ(browserState().cancelled.size() - before, GetParam().cancelled ? 1u : 0u);
    // LastUrl is set even when the navigation is cancelled.
    EXPECT_EQ(Unit1State().LastUrl, GetParam().lastUrl.empty() ? url : GetParam().lastUrl);
    EXPECT_EQ(desk().externalAddresses, GetParam().openedElsewhere ? std::vector<String>{url} : std::vector<String>{});
    EXPECT_EQ(headless::ShownPrompts().size(), GetParam().openedElsewhere ? 1u : 0u)
        << "asked about an address it keeps";
    // None of these unpacks a page.
    EXPECT_FALSE(fs::exists(Work() / "html/001/001.html"));
    EXPECT_FALSE(fs::exists(Work() / "html/001/002.html"));
    EXPECT_TRUE(desk().errors.empty());
}

// The web and mail addresses are offered to the desktop; the others are cancelled without a
// question. Several of these end in .html because the ending alone must not let an address
// through, as in "/etc/passwd#.html". In "@html/../../{A1B2}x/index.html" the first ".." only
// undoes html, and the second leaves the working folder for a folder beside it.
INSTANTIATE_TEST_SUITE_P(Addresses, NavigationCheckTest,
                         ::testing::Values(NavigationCase{"WebAddress", "https://example.org/", true, u"", true},
                                           NavigationCase{"WebPageOutsideTheBook", "http://127.0.0.1:8/a.html", true,
                                                          u"", true},
                                           NavigationCase{"MailAddress", "mailto:reader@example.org", true, u"", true},
                                           NavigationCase{"OtherScheme", "ftp://example.org/a.html", true},
                                           NavigationCase{"DataAddress", "data:text/html,<p>x</p>.html", true},
                                           NavigationCase{"Picture", "@html/001/1.jpg", true},
                                           NavigationCase{"FileOutsideTheBook", "/etc/passwd", true},
                                           NavigationCase{"FileOutsideNamedLikeAPage", "/etc/passwd#.html", true},
                                           NavigationCase{"KeyWithPageQuery", "@../../../.ssh/id_rsa?x.html", true},
                                           NavigationCase{"ClimbsOutOfTheBook", "@html/../../{A1B2}x/index.html", true},
                                           NavigationCase{"OtherBooksPage", "@../{C3D4}/index.html", true},
                                           NavigationCase{"TheWorkingFolderItself", "@", true},
                                           NavigationCase{"FragmentInsideTheName", "@html/001/002.html#top", true},
                                           NavigationCase{"AboutBlank", "about:blank", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A hostile book whose archive names one deflated 1 MB picture from 200 directory records: 200 MB
// if every record were unpacked at the first start. Each record overlapping the picture's data is
// refused, so even a reader who answers Ignore to every failure gets no more on disk than the one
// entry's declared size.
TEST_F(ViewerTest, OverlapBombBookIsRefusedAndWritesNoMoreThanOneEntry) {
    const fs::path book = temp_ / "bomb";
    // The archive is appended to a copy of the program, which is why the script adds base, the
    // length of that copy, to the offsets it writes.
    fs::copy_file(ToHostPath(GetExecutablePath()), book);
    WriteFile(temp_ / "config.ini", Config(kSize));
    // Built by hand because the directory has to contradict the data: local() writes the picture
    // once, but record() names it 200 times with the same offset. With config.ini and index.html
    // that makes the 202 records given at the end. The -15 makes zlib write a raw deflate stream,
    // the form a zip entry holds.
    WriteFile(temp_ / "bomb.py", R"PY(
import struct, sys, zlib
book, config = sys.argv[1], open(sys.argv[2], "rb").read()
base = len(open(book, "rb").read())
body, central = b"", b""
def local(name, method, data, packed):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, zlib.crc32(data), len(packed),
                       len(data), len(name), 0) + name + packed
def record(name, method, data, packed, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, zlib.crc32(data),
                       len(packed), len(data), len(name), 0, 0, 0, 0, 0x20, base + offset) + name
for name, data in ((b"config.ini", config), (b"index.html", b"<html><body>start</body></html>")):
    central += record(name, 0, data, data, len(body))
    body += local(name, 0, data, data)
picture = b"A" * (1 << 20)
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = packer.compress(picture) + packer.flush()
at = len(body)
body += local(b"html/images/bomb.jpg", 8, picture, packed)
for i in range(200):
    central += record(b"html/images/bomb%03d.jpg" % i, 8, picture, packed, at)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 202, 202, len(central), base + len(body), 0)
open(book, "ab").write(body + central + end)
)PY");
    ASSERT_EQ(std::system(("python3 " + Quote((temp_ / "bomb.py").string()) + " " + Quote(book.string()) + " " +
                           Quote((temp_ / "config.ini").string()))
                              .c_str()),
              0);
    // More answers than there are picture records. If the viewer did ask about each, every
    // question would get Ignore and the run would still reach the size check.
    for (int i = 0; i < 250; ++i) headless::ScriptMessageResult(mrIgnore);

    OpenViewer(book);

    std::uintmax_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Work() / "html"))
        if (entry.is_regular_file()) written += entry.file_size();
    // The limit is 1,048,576 bytes, the size of one picture; all 200 would come to 209,715,200.
    // Everything below html is added up, whatever its name.
    EXPECT_LE(written, std::uintmax_t{1} << 20);
    // Told once, in words, and not asked about each entry.
    EXPECT_TRUE(headless::ShownPrompts().empty());
    // Whole lists are compared, so a second report for another of the 200 records would fail here.
    // The one report names the first of them.
    EXPECT_EQ(desk().errors,
              (std::vector<String>{DamagedEntryText(u"html/images/bomb000.jpg", TZAErrorDetail::Overlap)}));
    // An entry that shares no data with another is still unpacked, so the start page is there in
    // spite of the refused pictures.
    EXPECT_EQ(ReadFile(Work() / "index.html"), "<html><body>start</body></html>");
}

}  // namespace
}  // namespace folio::testing
