// folio-pack run as a user runs it; the books it writes are read back with Info-ZIP, 7-Zip and Python.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FolioConfig.h"
#include "folio/Version.h"
#include "tests/platform/CaseName.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Lines;
using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
using tooltest::WriteText;
namespace fs = std::filesystem;

// Every outside tool that has to read the encrypted entries gets this on its command line: unzip
// and 7z here, folio-zip on Windows. Listing names with unzip -Z1 or 7z l works without it, so a
// test that only lists entries proves nothing about the password.
const std::string kArchivePassword = config::kArchivePassword;

#ifdef _WIN32
// A constant instead of more preprocessor branches: the tests choose with plain if and ?:, so both
// sides are compiled on both platforms and a change cannot break the other one unnoticed.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The book's name: a Windows viewer (the stub of the Windows build) makes a Windows book, named
// .exe (a name given so stays as it is).
const char* const kBookName = kWindows ? "book.exe" : "book";

// Why a test that plants symbolic links does not run on Windows.
constexpr const char* kNoLinks =
    "the links are POSIX symbolic links (ln -s); Wine makes none for a Windows program (create_symlink is not "
    "implemented there)";

// Repeatable bytes that deflate can hardly shrink. The unsigned product wraps around by design,
// and the shift by 16 takes the better mixed upper bits, because the low bits of such a generator
// repeat after a few steps. Seed 7 gives x = 3429651764 in its first step; x >> 16 is 52332, whose
// low byte is 108, so the picture of the fixture begins with "l". The same n and seed give the
// same content in every run.
std::string Noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return s;
}

// The tests build on this exact text. It ends with a line end, so that "cache=1\r\n" can simply be
// appended; without it the last line would become "height=600cache=1". It has no cache line and no
// Password line, and one test compares the source file with it byte for byte after packing.
const std::string kConfig = "[config]\r\ngetguid={A1B2}\r\nbgmusic=1\r\nname=Test book\r\nwidth=800\r\nheight=600\r\n";

// Builds a small book source in a scratch folder, runs folio-pack on it as a child process and
// judges the run by exit status, both outputs and the files left behind. GoogleTest makes a new
// object for every test, so each one starts from the tree of SetUp and may overwrite, add or
// remove files before it packs. PackBook is the usual way in; Pack serves tests that need another
// target, viewer or a wrong command line. The parameterized suites further down derive from this
// class and change only one thing per case.
class FolioPackCli : public ::testing::Test {
protected:
    // All links among these pages resolve, so a plain run gives no warnings, and FolioPackReaders
    // relies on that when it compares the whole list of warnings. The sizes matter too: the 70,000
    // and 30,000 bytes go into the megabyte figures expected there. A file added here also changes
    // the entry lists and counts that other tests compare exactly.
    void SetUp() override {
        WriteText(src("config.ini"), kConfig);
        WriteText(src("index.html"),
                  "<html><a href=\"html/001/000.html\">start</a><img src=\"html/img/pic.jpg\"></html>\n");
        WriteText(src("html/001/000.html"),
                  "<p><a href=\"../../index.html\">home</a> <a href=\"001.html\">next</a></p>\n");
        WriteText(src("html/001/001.html"), "<p>" + std::string(5000, 'x') + "</p>\n");
        WriteText(src("html/img/pic.jpg"), Noise(70000, 7));
        WriteText(src("bgmusic.mp3"), Noise(30000, 9));
        // Planted so that every book is made from a folder with something to leave out; folio-pack
        // has to skip it and report it on standard output.
        WriteText(src(".hidden"), "not for the book");
    }

    std::string src(const std::string& name) const { return dir.File("src/" + name); }
    // Lies in out/, which SetUp does not create. PackBook creates it; a test that calls Pack with
    // this path has to do so first.
    std::string book() const { return dir.File(std::string("out/") + kBookName); }

    // The arguments reach the shell as they are, so paths must come quoted from the caller, and a
    // case may use shell quoting of its own, such as '--x...' for a word with odd characters.
    TRun Pack(const std::string& args) const { return RunShell(dir, Quote(FOLIO_PACK_BIN) + " " + args); }
    // Can be called several times in one test: create_directories accepts an existing folder, and
    // the later book replaces the earlier one under the same name. The extra options come last and
    // are not quoted, so one string can carry several words.
    TRun PackBook(const std::string& extra = "") const {
        fs::create_directories(dir.File("out"));
        return Pack(Quote(dir.File("src")) + " -o " + Quote(book()) + " --viewer " + Quote(FOLIO_VIEWER_STUB) + " " +
                    extra);
    }
    // The book's config.ini as stored, as unzip reads it (under Wine, which cannot run unzip, as
    // folio-zip reads it).
    std::string StoredConfig() const {
        // Only the output is returned. If the tool fails, its status and message are dropped here,
        // and the test notices it by text that it does not find.
        if (kWindows)
            return RunShell(dir, Quote(FOLIO_ZIP_BIN) + " cat " + Quote(book()) + " config.ini -P " +
                                     Quote(kArchivePassword))
                .out;
        return RunShell(dir, "unzip -p -P " + Quote(kArchivePassword) + " " + Quote(book()) + " config.ini").out;
    }
    // Looks at one level only, and includes names that begin with a dot, so a temporary book such
    // as .book.tmp-... that was left behind shows up in the result. The names are sorted because a
    // directory is listed in no particular order. A folder that does not exist makes the iterator
    // throw, so out/ must have been created before.
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

// Takes the offset that folio-pack prints and checks that the book is split exactly there: the
// viewer's bytes before it, the first ZIP entry at it. Then the book is run, and two independent
// archive programs test every entry of the same file.
TEST_F(FolioPackCli, BookIsTheViewerFollowedByAnArchiveThatUnzipAnd7zRead) {
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string stub = ReadText(FOLIO_VIEWER_STUB);
    const std::string bytes = ReadText(book());
    // The viewer goes in as far as the system loads it (its symbol table and section headers stay
    // out), the archive right after it, and the book still runs as that program.
    const std::string offset = "(archive from offset ";
    const auto at = run.out.find(offset);
    ASSERT_NE(at, std::string::npos) << run.out;
    // stoul stops at the first character that is no digit, so the rest of the printed line may
    // follow the number.
    const std::size_t archiveAt = std::stoul(run.out.substr(at + offset.size()));
    // An archive that starts before the end of the stub shows that the stub's tail was dropped.
    // The next check keeps the offset inside the book, where substr and compare would otherwise
    // throw.
    ASSERT_LT(archiveAt, stub.size());
    ASSERT_GT(bytes.size(), archiveAt);
    // Bytes 0x28 to 63 are left out of the comparison. In a 64-bit ELF header of 64 bytes the
    // position of the section header table stands at 0x28, and the number and size of its entries
    // follow near the end; these may change once the section headers are gone. Everything before
    // them, and everything from byte 64 up to the archive, must be the stub's own.
    EXPECT_EQ(bytes.substr(0, 0x28), stub.substr(0, 0x28));
    EXPECT_EQ(bytes.substr(64, archiveAt - 64), stub.substr(64, archiveAt - 64));
    // The signature of a ZIP local file header, so the first entry begins right at the printed
    // offset, without padding.
    EXPECT_EQ(bytes.compare(archiveAt, 4, "PK\x03\x04"), 0);
    // chmod makes this test independent of the mode the book was written with;
    // BookIsAProgramThatStillRuns checks that mode.
    const auto started = RunShell(dir, "chmod +x " + Quote(book()) + " && " + Quote(book()));
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.out, "viewer stub\n");

    const auto unzip = RunShell(dir, "unzip -P " + Quote(kArchivePassword) + " -t " + Quote(book()));
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    EXPECT_EQ(unzip.err, "");  // no "extra bytes at beginning": the offsets are absolute
    const auto sevenZip = RunShell(dir, "7z t -p" + Quote(kArchivePassword) + " " + Quote(book()));
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.out;
    EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos) << sevenZip.out;
}

// The expected list is compared as a whole, order included: settings and start page first, then
// the other top-level file, then each folder before what it holds. Since nothing else may appear,
// it also shows that .hidden is missing.
TEST_F(FolioPackCli, EntriesComeInBookOrderWithTheirNames) {
    ASSERT_EQ(PackBook().status, 0);
    const auto list = RunShell(dir, "unzip -Z1 " + Quote(book()));
    EXPECT_EQ(Lines(list.out),
              (std::vector<std::string>{"config.ini", "index.html", "bgmusic.mp3", "html/", "html/001/",
                                        "html/001/000.html", "html/001/001.html", "html/img/", "html/img/pic.jpg"}));
    // With -ba 7-Zip leaves out its heading, which has a "Path = " line for the archive itself;
    // with it the count would be 10. The nine are the six files and three folders.
    const auto sevenZip = RunShell(dir, "7z l -ba -slt " + Quote(book()) + " | grep '^Path = ' | sort");
    EXPECT_EQ(Lines(sevenZip.out).size(), 9u) << sevenZip.out;
}

// The Python script prints one line per entry, ending in True or False. In the flags 0x801, bit 0
// means encrypted and bit 11 (0x800) means that the name is UTF-8; compression type 8 is deflate.
// Folder entries hold no data and count as True without a look at their flags.
TEST_F(FolioPackCli, EveryFileIsDeflatedAndEncryptedUnderTheArchivePassword) {
    ASSERT_EQ(PackBook().status, 0);
    WriteText(dir.File("flags.py"),
              "import sys, zipfile\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    print(i.filename, i.is_dir() or (i.flag_bits & 0x801 == 0x801 and i.compress_type == 8))\n");
    const auto run = RunShell(dir, "python3 " + Quote(dir.File("flags.py")) + " " + Quote(book()));
    ASSERT_EQ(run.status, 0) << run.err;
    // The last four characters decide: "False" gives "alse", so any entry that misses a flag is
    // named in the failure.
    for (const auto& line : Lines(run.out)) EXPECT_EQ(line.substr(line.size() - 4), "True") << line;
    // The counterpart to the flags: an entry marked as encrypted must really fail to open under
    // another password.
    EXPECT_NE(RunShell(dir, "unzip -P wrong -t " + Quote(book())).status, 0);
}

TEST_F(FolioPackCli, EntriesCarryTheirFilesTimesAndTheBestDeflateLevel) {
    // Two files with times of their own; the others keep the time they were written at.
    ASSERT_EQ(RunShell(dir, "touch -d '2021-03-04 05:06:08' " + Quote(src("html/001/000.html"))).status, 0);
    // Both planted times have even seconds, because a DOS time counts in steps of two. The files
    // that keep their own time may have been written in an odd second, so the script rounds down:
    // 05:06:09 is expected as 05:06:08.
    ASSERT_EQ(RunShell(dir, "touch -d '1999-12-31 23:59:58' " + Quote(src("html/img/pic.jpg"))).status, 0);
    // Word soup, which zlib packs about 8% smaller at level 9 than at its default level 6.
    std::string words;
    // Few words in random order leave deflate many short matches to choose from, which is where a
    // higher level pays. Text as uniform as the row of x in 001.html would hardly tell the levels
    // apart.
    const char* const vocabulary[] = {"river",    "stone", "mist",  "the",    "of",    "and",
                                      "mountain", "a",     "light", "shadow", "quiet", "water"};
    // The same generator as in Noise, written out because it picks words here. A fixed start makes
    // the text, and so its compressed size, the same in every run.
    unsigned x = 7;
    for (int i = 0; i < 40000; ++i) {
        x = x * 1103515245u + 12345u;
        // Again the upper bits choose. The first step gives x >> 16 = 52332, which 12 divides
        // without a remainder, so the text begins with "river". The 12 is the number of words in
        // the vocabulary and must change with it.
        words += std::string(i ? " " : "") + vocabulary[(x >> 16) % 12];
    }
    WriteText(src("html/001/words.html"), words);
    ASSERT_EQ(PackBook().status, 0);
    // Python computes what each entry must hold from the source files: the local DOS time of the
    // file's last write, and the size of a level-9 raw deflate stream plus the 12-byte
    // encryption header.
    WriteText(dir.File("check.py"),
              "import os, sys, time, zlib, zipfile\n"
              "src = sys.argv[2]\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    if i.is_dir(): continue\n"
              "    path = os.path.join(src, i.filename)\n"
              "    want = time.localtime(os.stat(path).st_mtime)[:6]\n"
              "    want = want[:5] + (want[5] // 2 * 2,)\n"
              "    c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
              "    data = open(path, 'rb').read()\n"
              "    size = len(c.compress(data) + c.flush()) + 12\n"
              "    print(i.filename, i.date_time == want, i.compress_size == size)\n");
    // The script prints "name True True" for an entry whose time and size both fit. The size is
    // compared exactly, so the packer must produce a stream as long as the one Python's zlib makes
    // at level 9; a packer at the default level fails on words.html.
    const auto run =
        RunShell(dir, "python3 " + Quote(dir.File("check.py")) + " " + Quote(book()) + " " + Quote(dir.File("src")));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    // The six files of the fixture and words.html. Folders are skipped by the script, so without
    // this count a missing file would go unnoticed.
    EXPECT_EQ(lines.size(), 7u) << run.out;
    // Cuts at the first blank of the line, which works as long as no entry name contains one.
    for (const auto& line : lines) EXPECT_EQ(line.substr(line.find(' ')), " True True") << line;
    // Makes sure that the picture, whose planted time lies in 1999, is among the checked entries
    // and that its time was found right.
    EXPECT_NE(run.out.find("html/img/pic.jpg True"), std::string::npos) << run.out;
}

TEST_F(FolioPackCli, ExtractedFilesEqualTheSourceAndHiddenFilesAreLeftOut) {
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0);
    // The note is expected on standard output, not among the warnings on stderr. FolioPackLinks
    // depends on this when it looks for "left out" in stderr alone.
    EXPECT_NE(run.out.find("left out .hidden"), std::string::npos) << run.out;
    ASSERT_EQ(
        RunShell(dir, "unzip -q -P " + Quote(kArchivePassword) + " -d " + Quote(dir.File("x")) + " " + Quote(book()))
            .status,
        0);
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both contents on a failure,
    // and two of these files are tens of thousands of bytes of noise.
    for (const char* name : {"config.ini", "index.html", "bgmusic.mp3", "html/001/000.html", "html/img/pic.jpg"})
        EXPECT_TRUE(ReadText(dir.File(std::string("x/") + name)) == ReadText(src(name))) << name;
    EXPECT_FALSE(fs::exists(dir.File("x/.hidden")));
}

TEST_F(FolioPackCli, BookIsAProgramThatStillRuns) {
    ASSERT_EQ(PackBook().status, 0);
    // Windows keeps no mode bits; its C run-time writes text lines ending in CR LF.
    if (!kWindows) {
        const auto perms = fs::status(book()).permissions();
        // The mode must be exactly rwxr-xr-x: a missing execute bit fails as well as a write bit
        // for the group. The mask drops bits beyond the nine permission bits.
        EXPECT_EQ(perms & fs::perms::all, fs::perms(0755));
    }
    const auto run = RunShell(dir, Quote(book()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kWindows ? "viewer stub\r\n" : "viewer stub\n");
}

// Packs twice to the same path, so the listing of the first book has to be taken before the second
// run replaces it. Compared are each entry's time, checksum and position; equal positions also
// mean that the entries before them have equal sizes. The encrypted bytes themselves are not
// compared.
TEST_F(FolioPackCli, SameSourceGivesTheSameEntriesInTheSameOrder) {
    ASSERT_EQ(PackBook().status, 0);
    const auto first =
        RunShell(dir, "unzip -Zv " + Quote(book()) + " | grep -E '^  (file last modified|32-bit CRC|offset of local)'");
    ASSERT_EQ(PackBook().status, 0);
    const auto second =
        RunShell(dir, "unzip -Zv " + Quote(book()) + " | grep -E '^  (file last modified|32-bit CRC|offset of local)'");
    // Without this check two empty listings, from a failed unzip or a grep that finds nothing,
    // would count as equal.
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
}

TEST_F(FolioPackCli, BrokenLinksAreWarningsNamingPageAndLine) {
    WriteText(src("html/001/000.html"),
              "<p>\n<a href=\"../../index.html\">home</a>\n<a href=\"missing.html\">x</a></p>\n");
    const auto run = PackBook();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(
        run.err.find(
            "folio-pack: warning: html/001/000.html:3: link \"missing.html\" (html/001/missing.html) is not in the book"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(book()));
}

TEST_F(FolioPackCli, NewGuidGoesIntoTheBookButNotIntoTheSource) {
    const auto run = PackBook("--new-guid");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string head = "folio-pack: new book folder name {";
    const auto at = run.out.find(head);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The searched text ends with the opening brace, so one step back from its end is where the
    // name begins. The 38 characters are two braces around the 36 of a GUID: 32 hex digits and 4
    // hyphens.
    const std::string guid = run.out.substr(at + head.size() - 1, 38);
    EXPECT_EQ(guid.back(), '}');
    EXPECT_NE(StoredConfig().find("getguid=" + guid + "\r\n"), std::string::npos) << StoredConfig();
    // The new name goes into the stored copy only. The author's file must stay identical to the
    // last byte.
    EXPECT_EQ(ReadText(src("config.ini")), kConfig);
}

TEST_F(FolioPackCli, NewGuidLetsAFileWithoutGetguidThrough) {
    WriteText(src("config.ini"), "[config]\nwidth=640\nheight=480\n");
    // Shows first that this file is refused without the option; otherwise the success below would
    // say nothing about --new-guid.
    EXPECT_NE(PackBook().status, 0);
    const auto run = PackBook("--new-guid");
    ASSERT_EQ(run.status, 0) << run.err;
    // With no getguid line to replace, the new one must be inserted right below [config], as the
    // second line of the stored file.
    EXPECT_EQ(Lines(StoredConfig())[1].substr(0, 9), "getguid={");
}

std::u16string ViewerDecode(const std::string& value) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2)
        out += static_cast<char16_t>(std::stoi(value.substr(i, 2), nullptr, 16) ^ config::kPasswordKey[(i / 2) % 8]);
    return out;
}

// Finds the line by the line end before it, so a name that merely ends in "Password" does not
// match. The 11 is the length of that line end plus "Password=". If the value is the last thing in
// the file, the second find gives npos and substr simply takes the rest.
std::string StoredPassword(const std::string& config) {
    const auto at = config.find("\r\nPassword=");
    if (at == std::string::npos) return "<none>";
    const auto start = at + 11;
    return config.substr(start, config.find("\r\n", start) - start);
}

TEST_F(FolioPackCli, AccessPasswordIsStoredHexCodedAndNeverInTheClear) {
    ASSERT_EQ(PackBook("--access-password 'Let me in'").status, 0);
    const std::string config = StoredConfig();
    EXPECT_EQ(ViewerDecode(StoredPassword(config)), u"Let me in");
    EXPECT_EQ(config.find("Let me in"), std::string::npos);
    // Searches the whole book, viewer and archive structures included, while the check before it
    // covers only the settings.
    EXPECT_EQ(ReadText(book()).find("Let me in"), std::string::npos);
}

TEST_F(FolioPackCli, AccessPasswordFromAFile) {
    // The password is the first line without its CR LF; the second line must not count. The two
    // bytes C3 A9 are UTF-8 for one character, so they must come back as the single unit U+00E9
    // and not as two.
    WriteText(dir.File("pw.txt"), "caf\xC3\xA9 au lait\r\nsecond line\r\n");
    ASSERT_EQ(PackBook("--access-password-file " + Quote(dir.File("pw.txt"))).status, 0);
    EXPECT_EQ(ViewerDecode(StoredPassword(StoredConfig())), u"caf\u00E9 au lait");
}

TEST_F(FolioPackCli, AccessPasswordOutsideLatin1IsRefused) {
    // These three bytes are UTF-8 for U+4E66. The stored form has two hex digits per character,
    // which cannot hold more than U+00FF, so the password is refused and no book is made.
    const auto run = PackBook("--access-password '\xE4\xB9\xA6'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("U+00FF"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(book()));
}

struct TBadConfig {
    const char* name;
    std::string config;
    // Joined directly to the path, so it begins with a colon, followed by the line number where a
    // certain line is at fault.
    std::string message;  // expected on stderr after "<src>/config.ini"
};

class FolioPackRefuses : public FolioPackCli, public ::testing::WithParamInterface<TBadConfig> {};

TEST_P(FolioPackRefuses, BrokenSettingsNamingTheLineAndWritesNothing) {
    WriteText(src("config.ini"), GetParam().config);
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folio-pack: " + src("config.ini") + GetParam().message), std::string::npos) << run.err;
    // The folder exists, because PackBook creates it before the run, so an empty list means that
    // neither a book nor a temporary file was left.
    EXPECT_TRUE(FilesIn(dir.File("out")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackRefuses,
    ::testing::Values(TBadConfig{"WidthNotDecimal", "[config]\ngetguid={A}\nwidth=800px\nheight=600\n",
                                 ":3: width=800px: the window width"},
                      TBadConfig{"NoGetguid", "[config]\nwidth=800\nheight=600\n", ": no getguid line"},
                      TBadConfig{"UnknownSetting", "[config]\ngetguid={A}\nwidth=800\nheight=600\nzoom=2\n",
                                 ":5: unknown setting \"zoom\""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioPackCli, MissingStartPageIsRefused) {
    // Done after SetUp has written the tree, so the start page is the only thing this source
    // lacks.
    fs::remove(src("index.html"));
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("index.html\" is missing"), std::string::npos) << run.err;
}

// The viewer refuses at every start a book that unpacks more than 1 GiB before its first page; such
// a book is not made at all. The film is a sparse file, so the test writes almost nothing.
TEST_F(FolioPackCli, BookThatUnpacksMoreThanTheViewerAllowsAtStartIsNotMade) {
    // A good book comes first, so that the refused run has something it could damage.
    ASSERT_EQ(PackBook().status, 0);
    const std::string older = ReadText(book());
    fs::create_directories(src("html/film"));
    { std::ofstream(src("html/film/talk.mp4")); }
    // The limit of 1 GiB is 1,073,741,824 bytes, which the message rounds to 1074 MB in millions
    // of bytes. The film has exactly 1100 of them; with about 100,000 bytes of music, picture,
    // settings and start page the sum passes 1100 and is given as 1101. A change to the size of
    // the film or of the fixture's files can change this text.
    fs::resize_file(src("html/film/talk.mp4"), 1100000000);
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folio-pack: error: no reader could open this book: before its first page it unpacks "
                           "1101 MB (every file that is not a page, and the start page), and the viewer refuses a "
                           "book that unpacks more than 1074 MB at start; the largest: html/film/talk.mp4 (1100 MB)"),
              std::string::npos)
        << run.err;
    // The refusal must come before the old book is touched, and the list below shows that no
    // temporary file stays beside it.
    EXPECT_EQ(ReadText(book()), older);
    EXPECT_EQ(FilesIn(dir.File("out")), std::vector<std::string>{kBookName});
}

TEST_F(FolioPackCli, ViewerThatIsNotAProgramIsRefused) {
    WriteText(dir.File("notes.txt"), "hello");
    fs::create_directories(dir.File("out"));
    // Goes through Pack because PackBook always names the stub as viewer; hence the folder is
    // created by hand above.
    const auto run =
        Pack(Quote(dir.File("src")) + " -o " + Quote(book()) + " --viewer " + Quote(dir.File("notes.txt")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no ELF header"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(dir.File("out")).empty());
}

TEST_F(FolioPackCli, TargetFolderThatCannotTakeTheBookLeavesNothing) {
    // Nothing creates nowhere/ here, neither the test nor, as the last check demands, folio-pack.
    const auto run = Pack(Quote(dir.File("src")) + " -o " + Quote(dir.File("nowhere/book")) + " --viewer " +
                          Quote(FOLIO_VIEWER_STUB));
    EXPECT_EQ(run.status, 1);
    // The message names the book the author asked for (with .exe for Windows), not the hidden
    // temporary file.
    EXPECT_NE(
        run.err.find("folio-pack: error: Cannot write the book \"" + dir.File(std::string("nowhere/") + kBookName) +
                     "\": the folder \"" + dir.File("nowhere") + "\" does not exist"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(".tmp-"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));
}

// The first run puts a book into the source folder. The second finds it there while it writes the
// same path again, and has to leave it out. The second command also gives its options before the
// source folder, so both orders are covered.
TEST_F(FolioPackCli, BookWrittenIntoTheSourceFolderDoesNotPackItself) {
    const std::string inside = src("book");
    ASSERT_EQ(Pack(Quote(dir.File("src")) + " -o " + Quote(inside) + " --viewer " + Quote(FOLIO_VIEWER_STUB)).status,
              0);
    const auto run =
        Pack("-o " + Quote(inside) + " --viewer " + Quote(FOLIO_VIEWER_STUB) + " " + Quote(dir.File("src")));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto list = RunShell(dir, "unzip -Z1 " + Quote(inside));
    for (const auto& line : Lines(list.out)) EXPECT_NE(line, "book");
}

struct TUsageCase {
    const char* name;
    std::string args;
    std::string message;
};

class FolioPackUsage : public FolioPackCli, public ::testing::WithParamInterface<TUsageCase> {};

// Status 2 is kept for a command line that makes no sense, apart from the 1 that the tests expect
// when a valid request is refused. The message is only searched for, so a case may give just its
// telling part.
TEST_P(FolioPackUsage, WrongCommandLinesExitWithStatus2) {
    const auto run = Pack(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// Each case breaks one rule of the command line. The advice for a value that begins with "-"
// depends on the option: for a path ./-q works too, for a password only the form with "=" does, so
// that case expects no "./". The last case sends a raw escape character and expects it back as the
// printable text \x1B.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackUsage,
    ::testing::Values(
        TUsageCase{"NoArguments", "", "no source folder given"}, TUsageCase{"NoOutput", "src", "no book given"},
        TUsageCase{"UnknownOption", "src -o b --fast", "unknown option --fast"},
        TUsageCase{"MissingValue", "src -o", "-o needs a value"},
        TUsageCase{"TwoSources", "a b -o c", "more than one source folder"},
        TUsageCase{"BothPasswordOptions", "a -o b --access-password x --access-password-file y",
                   "either --access-password or --access-password-file"},
        // A value that looks like an option is a forgotten value, as the usual parsers take it.
        TUsageCase{"OutputLooksLikeAnOption", "src -o -q",
                   "folio-pack: -o needs a value, but \"-q\" looks like an option (for a value that begins "
                   "with \"-\" write --output=-q, or ./-q)"},
        TUsageCase{"LongOutputLooksLikeAnOption", "src --output --new-guid",
                   "--output needs a value, but \"--new-guid\" looks like an option"},
        TUsageCase{"ViewerLooksLikeAnOption", "src -o b --viewer -",
                   "--viewer needs a value, but \"-\" looks like an option (for a value that begins with "
                   "\"-\" write --viewer=-, or ./-)"},
        TUsageCase{"PasswordLooksLikeAnOption", "src -o b --access-password -q",
                   "--access-password needs a value, but \"-q\" looks like an option (for a value that "
                   "begins with \"-\" write --access-password=-q)"},
        TUsageCase{"ControlCharactersInAnUnknownOption", "src -o b '--x\x1b[2J'", "unknown option --x\\x1B[2J"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioPackCli, ValueBeginningWithADashIsTakenInItsInlineForm) {
    fs::create_directories(dir.File("out"));
    // The viewer's path in full: under Wine a path from / names a folder of the host only from the
    // drive that holds the host's files, and the book is written from a folder of another drive.
    const auto run = RunShell(
        dir, "cd " + Quote(dir.File("out")) + " && " + Quote(FOLIO_PACK_BIN) + " ../src --output=-q --viewer " +
                 Quote(fs::absolute(FOLIO_VIEWER_STUB).generic_string()) + " --access-password=-secret");
    ASSERT_EQ(run.status, 0) << run.err;
    // The exact list shows that -q was taken as a file name and not as the option for quiet
    // output.
    EXPECT_EQ(FilesIn(dir.File("out")), std::vector<std::string>{kWindows ? "-q.exe" : "-q"});
}

TEST_F(FolioPackCli, HelpAndVersion) {
    const auto help = Pack("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: folio-pack SOURCE_DIR -o BOOK"), std::string::npos);
    const auto version = Pack("--version");
    EXPECT_EQ(version.status, 0);
    // Compared as a whole, so a script can rely on a single line with name and version.
    EXPECT_EQ(version.out, std::string("folio-pack ") + FOLIO_VERSION_STRING + "\n");
}

// --- The book never replaces one of its inputs -----------------------------------------------

struct TOverInputCase {
    const char* name;
    std::string output;   // the -o value, relative to the scratch folder
    std::string input;    // the file that must stay as it was
    std::string prepare;  // shell command run in the scratch folder first
    std::string message;  // after "would overwrite "
};

class FolioPackOverInput : public FolioPackCli, public ::testing::WithParamInterface<TOverInputCase> {};

TEST_P(FolioPackOverInput, IsRefusedAndTheInputStaysAsItWas) {
    const auto& c = GetParam();
    // The viewer is copied into the scratch folder, so a book written over it by mistake cannot
    // destroy the stub that the other tests use. The copy and the password file come before the
    // case's own command, which may link to them. All steps are joined by &&, so a failed one
    // fails the test here.
    ASSERT_EQ(RunShell(dir, "cd " + Quote(dir.Path()) + " && cp " + Quote(FOLIO_VIEWER_STUB) +
                                " viewer && echo pw >pw.txt" + (c.prepare.empty() ? "" : " && " + c.prepare))
                  .status,
              0);
    // Read after the preparation, because some inputs exist only from then on.
    const std::string before = ReadText(dir.File(c.input));
    // The paths are relative and the command runs in the scratch folder, because the message must
    // repeat the path in the form the user typed.
    const auto run = RunShell(dir, "cd " + Quote(dir.Path()) + " && " + Quote(FOLIO_PACK_BIN) + " src -o " + c.output +
                                       " --viewer viewer --access-password-file pw.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folio-pack: error: The book \"" + c.output + "\" would overwrite " + c.message +
                           "; write the book somewhere else"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(dir.File(c.input)), before);
    // grep -c prints 0 when nothing matches, so the text is compared and not the status, which
    // would be 1. ls -a is needed because the temporary name begins with a dot.
    EXPECT_EQ(RunShell(dir, "ls -a " + Quote(dir.Path()) + " " + Quote(dir.File("src")) + " | grep -c tmp-").out,
              "0\n");
}

// One case for each kind of input, then other ways to reach the same file. Comparing path texts
// would miss the ones with "..", the symbolic links and the hard link; the last has no target to
// resolve and is a second name for the same file. Whatever way is taken, the message names the
// input by its ordinary path.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackOverInput,
    ::testing::Values(
        TOverInputCase{"SettingsFile", "src/config.ini", "src/config.ini", "",
                       "\"src/config.ini\", which goes into the book"},
        TOverInputCase{"StartPage", "src/index.html", "src/index.html", "",
                       "\"src/index.html\", which goes into the book"},
        TOverInputCase{"Page", "src/html/001/000.html", "src/html/001/000.html", "",
                       "\"src/html/001/000.html\", which goes into the book"},
        TOverInputCase{"PageThroughDotDot", "src/html/img/../001/001.html", "src/html/001/001.html", "",
                       "\"src/html/001/001.html\", which goes into the book"},
        TOverInputCase{"Music", "src/bgmusic.mp3", "src/bgmusic.mp3", "",
                       "\"src/bgmusic.mp3\", which goes into the book"},
        TOverInputCase{"Viewer", "viewer", "viewer", "", "the viewer program \"viewer\""},
        TOverInputCase{"PasswordFile", "pw.txt", "pw.txt", "", "the access password file \"pw.txt\""},
        TOverInputCase{"LinkToThePicture", "pic-link", "src/html/img/pic.jpg", "ln -s src/html/img/pic.jpg pic-link",
                       "\"src/html/img/pic.jpg\", which goes into the book"},
        TOverInputCase{"LinkToTheViewer", "v-link", "viewer", "ln -s viewer v-link", "the viewer program \"viewer\""},
        TOverInputCase{"HardLinkToTheSettings", "hard.ini", "src/config.ini", "ln src/config.ini hard.ini",
                       "\"src/config.ini\", which goes into the book"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- Symbolic links ---------------------------------------------------------------------------

struct TLinkedCase {
    const char* name;
    std::string prepare;  // shell command run in the source folder
    std::string options;
    // Folders are listed with a slash at the end, so html/img/up/ means the folder entry itself.
    std::string entry;    // the book entry the link would give
    bool packed;          // whether the entry is in the book
    std::string warning;  // expected on stderr after "folio-pack: warning: " ("" for none); "<out>" is the
                          // scratch folder with its links resolved
};

class FolioPackLinks : public FolioPackCli, public ::testing::WithParamInterface<TLinkedCase> {};

TEST_P(FolioPackLinks, OnlyLinksThatStayInsideAreFollowedUnlessAsked) {
    if (kWindows) GTEST_SKIP() << kNoLinks;
    const auto& c = GetParam();
    // outside/ lies beside src/, so a link in src/html reaches it by ../../outside.
    WriteText(dir.File("outside/secret.txt"), "not for the book");
    WriteText(dir.File("outside/folder/more.txt"), "nor this");
    ASSERT_EQ(RunShell(dir, "cd " + Quote(dir.File("src")) + " && " + c.prepare).status, 0);
    const auto run = PackBook(c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto list = Lines(RunShell(dir, "unzip -Z1 " + Quote(book())).out);
    // Checks both directions with one comparison: the entry must be there when packed is true and
    // absent when it is false.
    EXPECT_EQ(std::find(list.begin(), list.end(), c.entry) != list.end(), c.packed) << c.entry;
    if (c.warning.empty()) {
        // The .hidden file of the fixture is left out in every run, but its note goes to standard
        // output and does not disturb this check.
        EXPECT_EQ(run.err.find("left out"), std::string::npos) << run.err;
        return;
    }
    std::string warning = c.warning;
    // folio-pack names the resolved target, and the scratch folder may itself lie behind a link,
    // so the marker is replaced by the canonical path.
    if (const auto at = warning.find("<out>"); at != std::string::npos)
        warning.replace(at, 5, fs::canonical(dir.Path()).string());
    EXPECT_NE(run.err.find("folio-pack: warning: " + warning), std::string::npos) << run.err;
}

// A link's text is relative to the folder that holds the link: 001/000.html in html/ means
// html/001/000.html. Dangling runs with --follow-links to show that the option cannot help where
// there is no target. The loop is a link to itself, and html/img/up points to html, which holds
// it, so following it would never end.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackLinks,
    ::testing::Values(
        TLinkedCase{"FileOutside", "ln -s ../../outside/secret.txt html/secret.txt", "", "html/secret.txt", false,
                    "left out html/secret.txt: a link to \"<out>/outside/secret.txt\", outside the source folder "
                    "(--follow-links packs it)"},
        TLinkedCase{"AbsoluteLinkOutside", "ln -s /etc/hostname html/host.txt", "", "html/host.txt", false,
                    "left out html/host.txt: a link to \"/etc/hostname\", outside the source folder"},
        TLinkedCase{"FolderOutside", "ln -s ../../outside/folder html/more", "", "html/more/more.txt", false,
                    "left out html/more: a link to \"<out>/outside/folder\", outside the source folder"},
        TLinkedCase{"FileOutsideFollowed", "ln -s ../../outside/secret.txt html/secret.txt", "--follow-links",
                    "html/secret.txt", true, ""},
        TLinkedCase{"FolderOutsideFollowed", "ln -s ../../outside/folder html/more", "--follow-links",
                    "html/more/more.txt", true, ""},
        TLinkedCase{"FileInside", "ln -s 001/000.html html/first.html", "", "html/first.html", true, ""},
        TLinkedCase{"FolderInside", "ln -s img html/pictures", "", "html/pictures/pic.jpg", true, ""},
        TLinkedCase{"Dangling", "ln -s gone.jpg html/img/d.jpg", "--follow-links", "html/img/d.jpg", false,
                    "left out html/img/d.jpg: a link to \"gone.jpg\", which does not exist"},
        TLinkedCase{"Loop", "ln -s loop.jpg html/loop.jpg", "", "html/loop.jpg", false,
                    "left out html/loop.jpg: a link in a loop of links"},
        TLinkedCase{"BackToItsOwnFolder", "ln -s .. html/img/up", "", "html/img/up/", false,
                    "left out html/img/up: a link back to the folder"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioPackCli, SettingsFileLinkedFromOutsideIsRefused) {
    if (kWindows) GTEST_SKIP() << kNoLinks;
    WriteText(dir.File("outside/config.ini"), kConfig);
    // create_symlink fails if the name exists, so the settings file of SetUp has to go first.
    fs::remove(src("config.ini"));
    fs::create_symlink(dir.File("outside/config.ini"), src("config.ini"));
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("config.ini\" is a link to \"" + fs::canonical(dir.File("outside/config.ini")).string() +
                     "\", outside the source folder (--follow-links packs it); every book needs its own config.ini"),
        std::string::npos)
        << run.err;
    // The same source packs once links are followed, so the refusal was about the link and not
    // about the settings behind it.
    EXPECT_EQ(PackBook("--follow-links").status, 0);
}

// --- Control characters never reach the terminal ----------------------------------------------

struct TEscapeCase {
    const char* name;
    std::string file;  // written into the source folder
    std::string content;
    std::string printed;  // expected in the output, escaped
};

class FolioPackEscapes : public FolioPackCli, public ::testing::WithParamInterface<TEscapeCase> {};

TEST_P(FolioPackEscapes, ControlCharactersOfNamesAndTextsArePrintedEscaped) {
    // Only the cases with an escape character in the file name are skipped; those that have it
    // inside a page or the settings run on Windows too.
    if (kWindows && GetParam().file.find('\x1b') != std::string::npos)
        GTEST_SKIP() << "a Windows file name cannot hold a control character";
    WriteText(src(GetParam().file), GetParam().content);
    const auto run = PackBook();
    // Both outputs are joined because the notes on files left out go to one and the warnings to
    // the other. The status is not checked, since the case with the bad width is refused while the
    // others make a book.
    const std::string printed = run.out + run.err;
    EXPECT_NE(printed.find(GetParam().printed), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
    EXPECT_EQ(printed.find('\a'), std::string::npos);
}

// The planted texts are terminal commands: ESC ] 0 ; up to the bell sets the window title, ESC [2J
// clears the screen, ESC [31m turns text red. Printed, they must appear as \x1B and \x07. In a new
// case, mind that a C++ hex escape runs on through every hex digit that follows; here "[" or "]"
// ends it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackEscapes,
    ::testing::Values(
        TEscapeCase{"LinkText", "html/001/000.html", "<a href=\"x\x1b]0;owned\a.html\">",
                    "link \"x\\x1B]0;owned\\x07.html\" (html/001/x\\x1B]0;owned\\x07.html) is not in the book"},
        TEscapeCase{"LeftOutName", ".\x1b[2Jhidden", "x", "left out .\\x1B[2Jhidden"},
        TEscapeCase{"PageName", "html/\x1b[31mred.html", "<a href=\"nope.html\">", "html/\\x1B[31mred.html:1: link"},
        TEscapeCase{"SettingsValue", "config.ini", "[config]\ngetguid={A}\nwidth=8\x1b[2J\nheight=600\n",
                    "width=8\\x1B[2J: the window width"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- What readers will get --------------------------------------------------------------------

struct TReadersCase {
    const char* name;
    std::string cache;                  // the cache line of config.ini, "" for none
    std::vector<std::string> files;     // added to the source folder
    std::string summary;                // the summary line after "folio-pack: "
    std::vector<std::string> warnings;  // expected after "folio-pack: warning: "
};

class FolioPackReaders : public FolioPackCli, public ::testing::WithParamInterface<TReadersCase> {};

TEST_P(FolioPackReaders, SummaryAndFilesThatStayAfterClose) {
    const auto& c = GetParam();
    WriteText(src("config.ini"), kConfig + c.cache);
    // Each added file has 250,000 bytes, which the messages show as 0.2 MB. They are all x, and
    // the figures count what is unpacked, not what the archive stores.
    for (const auto& name : c.files) WriteText(src(name), std::string(250000, 'x'));
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    // The line end belongs to the searched text, so a summary expected without "the largest: ..."
    // fails if such a list is added.
    EXPECT_NE(run.out.find("folio-pack: " + c.summary + "\n"), std::string::npos) << run.out;
    std::vector<std::string> warnings;
    // rfind from position 0 tests whether the line begins with the prefix, whose length is the 21
    // cut off. The list is then compared as a whole, so an extra warning or another order fails.
    for (const auto& line : Lines(run.err))
        if (line.rfind("folio-pack: warning: ", 0) == 0) warnings.push_back(line.substr(21));
    EXPECT_EQ(warnings, c.warnings);
}

// In KeptCache the first start unpacks settings, start page, music and picture, about 100,000
// bytes; later ones only the first two. With cache=1 and big.jpg the first start has about 350,000
// bytes (0.4 MB). The music lies outside html/ and stays, so later starts unpack the other four
// files, about 320,000 bytes (0.3 MB). Other pages do not count before the first page, which is
// why page.Html and about.html add nothing to the number of files.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackReaders,
    ::testing::Values(
        // Besides its pages the fixture has config.ini, index.html, bgmusic.mp3 (30,000 bytes) and
        // html/img/pic.jpg (70,000); each added file has 250,000 bytes.
        TReadersCase{"KeptCache",
                     "",
                     {},
                     "before its first page the book unpacks 4 files (0.1 MB) at the first start and 2 files (0.0 MB) "
                     "at every later start",
                     {}},
        TReadersCase{"CacheRemovesPicturesSoEveryStartUnpacksThem",
                     "cache=1\r\n",
                     {"html/img/big.jpg"},
                     "before its first page the book unpacks 5 files (0.4 MB) at the first start and 4 files (0.3 MB) "
                     "at every later start; the largest: html/img/big.jpg (0.2 MB)",
                     {}},
        // The start-page call takes every entry named index.html, wherever it stands.
        TReadersCase{"EveryIndexPageIsUnpackedAtStart",
                     "cache=1\r\n",
                     {"html/001/index.html"},
                     "before its first page the book unpacks 5 files (0.4 MB) at the first start and 4 files (0.3 MB) "
                     "at every later start; the largest: html/001/index.html (0.2 MB)",
                     {}},
        TReadersCase{"UpperCaseExtensionsStay",
                     "cache=1\r\n",
                     {"html/img/PHOTO.JPG", "html/001/page.Html"},
                     "before its first page the book unpacks 5 files (0.4 MB) at the first start and 3 files (0.1 MB) "
                     "at every later start",
                     {"files below html/ whose extension is not in lower case stay on readers' disks after close (the "
                      "clean-up with cache=1 compares .html, .jpg, .mp3 and .mp4 exactly): html/001/page.Html, "
                      "html/img/PHOTO.JPG"}},
        TReadersCase{"OtherKindsAndPagesOutsideHtmlStay",
                     "cache=1\r\n",
                     {"html/style.css", "html/img/logo.png", "about.html", "pictures/cover.jpg"},
                     "before its first page the book unpacks 7 files (0.9 MB) at the first start and 3 files (0.1 MB) "
                     "at every later start",
                     {"pages outside html/ stay on readers' disks after close (the clean-up with cache=1 looks only "
                      "below html/): about.html",
                      "files below html/ stay on readers' disks after close (the clean-up with cache=1 removes only "
                      ".html, .jpg, .mp3 and .mp4 files): html/img/logo.png, html/style.css",
                      "files outside html/ stay on readers' disks after close (the clean-up with cache=1 looks only "
                      "below html/): pictures/cover.jpg"}},
        // Files of less than 0.1 MB are never named; of the larger ones the three largest are.
        TReadersCase{"TheLargestFilesOfEveryStartAreNamed",
                     "cache=1\r\n",
                     {"html/img/a.jpg", "html/img/b.jpg", "html/img/c.jpg", "html/img/d.jpg"},
                     "before its first page the book unpacks 8 files (1.1 MB) at the first start and 7 files (1.1 MB) "
                     "at every later start; the largest: html/img/a.jpg (0.2 MB), html/img/b.jpg (0.2 MB), "
                     "html/img/c.jpg (0.2 MB)",
                     {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioPackCli, NamesTheLargestFilesEveryStartUnpacksLargestFirst) {
    WriteText(src("config.ini"), kConfig + "cache=1\r\n");
    // Three sizes that differ when shown in tenths of a megabyte, so the order can be checked. The
    // line end expected after the third name shows that the picture of 70,000 bytes is not listed.
    WriteText(src("html/img/middle.jpg"), Noise(300000, 1));
    WriteText(src("html/img/huge.jpg"), Noise(1200000, 2));
    WriteText(src("html/img/large.jpg"), Noise(600000, 3));
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.out.find("at every later start; the largest: html/img/huge.jpg (1.2 MB), html/img/large.jpg (0.6 MB), "
                     "html/img/middle.jpg (0.3 MB)\n"),
        std::string::npos)
        << run.out;
}

// A page with each kind of link a reader can meet: to the web, to a mail address, to a page the
// viewer will not open, and a picture from the web.
TEST_F(FolioPackCli, WebAndMailLinksAreListedWithPageLineAndWhatTheReaderSees) {
    WriteText(src("html/001/000.html"),
              "<p><a href=\"../../index.html\">home</a> <a href=\"001.html\">next</a></p>\n"
              "<p><a href=\"https://example.org/more\">more</a></p>\n"
              "<p><a href=\"mailto:author@example.org\">write</a> <a href=\"javascript:history.back()\">back</a></p>\n"
              "<p><a href=\"old.htm\">old</a> <img src=\"http://example.org/logo.png\"></p>\n");
    // The page exists and goes into the book, so the warning about it is due to its ending .htm
    // and not to a missing file.
    WriteText(src("html/001/old.htm"), "<p>an old page</p>\n");
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    // Links that work for the reader are information on standard output; the two that do nothing
    // are warnings on stderr. The count of 2 leaves out the javascript link, which must not be
    // listed at all.
    EXPECT_NE(
        run.out.find("folio-pack: 2 links lead out of the book to the reader's own programs:\n"
                     "folio-pack:   html/001/000.html:2: link \"https://example.org/more\" asks the reader \"Open "
                     "... in your browser?\" and on Yes opens in their web browser (without one, an error "
                     "message)\n"
                     "folio-pack:   html/001/000.html:3: link \"mailto:author@example.org\" asks the reader "
                     "\"Open ... in your mail program?\" and on Yes opens their mail program (without one, an "
                     "error message)\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("warning: html/001/000.html:4: link \"old.htm\" (html/001/old.htm) does nothing when "
                           "clicked: the viewer opens only pages whose names end in \".html\"\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("warning: html/001/000.html:4: link \"http://example.org/logo.png\" is never loaded: the "
                           "viewer loads nothing from outside the book, so readers see nothing in its place\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("javascript"), std::string::npos) << run.out;
}

// The pages of SetUp link only to each other, so even the heading of the list must be absent, not
// a list of 0 links.
TEST_F(FolioPackCli, ABookWithoutWebLinksListsNone) {
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("out of the book"), std::string::npos) << run.out;
}

// --- Ctrl-C and SIGTERM -----------------------------------------------------------------------

struct TSignalCase {
    const char* name;
    const char* signal;
    int status;  // the shell's status of a process ended by that signal
    const char* said;
};

class FolioPackSignals : public FolioPackCli, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(FolioPackSignals, RemoveTheTemporaryBookAndEndByTheSignal) {
    if (kWindows)
        GTEST_SKIP() << "POSIX signals; on Windows Ctrl-C reaches a program through its console, which these tests "
                        "do not give it";
    // The book of an earlier run must survive a run that fails while it writes.
    ASSERT_EQ(PackBook().status, 0);
    const std::string older = ReadText(book());
    // A 1 GB file (sparse, so it costs no disk space; just below what a book may unpack at start)
    // keeps the packer busy for a second or more after the temporary book appears; the packer is
    // stopped there, given the signal and let go, so the signal always lands mid-write.
    { std::ofstream(src("html/big.bin")).put('x'); }
    // The limit is 1,073,741,824 bytes, so this file and the rest of the fixture stay below it. A
    // larger file would be refused before any writing, and there would be nothing to interrupt.
    fs::resize_file(src("html/big.bin"), 1'000'000'000);
    // A signal ignored by whoever started the packer stays ignored (as in a background job of a
    // shell), so the packer is started with both at their default, as from a terminal.
    const std::string pack = "env --default-signal=INT,TERM " + Quote(FOLIO_PACK_BIN) + " " + Quote(dir.File("src")) +
                             " -o " + Quote(book()) + " --viewer " + Quote(FOLIO_VIEWER_STUB);
    // The loop waits for the temporary book and also ends when the packer is gone, which kill -0
    // tells without sending anything; otherwise a packer that fails early would hang the test. A
    // signal sent to a stopped process stays pending until CONT. The pattern .book.tmp-* has to
    // match the packer's temporary name, or the loop would run until the packer has finished.
    const std::string script = "set -m; " + pack +
                               " & pid=$!; "
                               "until ls " +
                               Quote(dir.File("out")) +
                               "/.book.tmp-* >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null; do sleep 0.001; done; "
                               "kill -STOP $pid; kill -" +
                               GetParam().signal +
                               " $pid; kill -CONT $pid; "
                               // With job control wait also returns for the stop (status 128 + SIGSTOP); wait on.
                               "while wait $pid; s=$?; [ $s -eq 147 ]; do :; done; echo \"status $s\"";
    // The script is quoted as one word, so the outer sh passes it to bash unchanged and bash alone
    // expands $! and $pid.
    const auto run = RunShell(dir, "bash -c " + Quote(script));
    EXPECT_NE(run.out.find("status " + std::to_string(GetParam().status)), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find(std::string("folio-pack: ") + GetParam().said + " while writing " + book() +
                           "; no book was written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(book()), older);
    // The interrupted run must clean up after itself: only the older book remains, under its POSIX
    // name, since this suite is skipped on Windows.
    EXPECT_EQ(FilesIn(dir.File("out")), std::vector<std::string>{"book"});
}

// A shell reports a process ended by a signal as 128 plus its number: SIGINT is 2, so 130, and
// SIGTERM is 15, so 143. A packer that caught the signal and left with status 1 would fail here.
INSTANTIATE_TEST_SUITE_P(Cases, FolioPackSignals,
                         ::testing::Values(TSignalCase{"CtrlC", "INT", 130, "interrupted"},
                                           TSignalCase{"Terminate", "TERM", 143, "terminated"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The signing key: made once in the author's configuration folder, private, never printed, and
// the same key in every later book; a key given with --signing-key signs instead.
class FolioPackSigning : public FolioPackCli {
protected:
    // Not created by the tests: the packer has to make this folder, the one below it and the key
    // on first use.
    std::string Config() const { return dir.File("config-home"); }
    std::string KeyFile() const { return Config() + "/folio/signing-key"; }
    // The variable is set for this one command only, so the key is made and looked up in the
    // scratch folder and not in the configuration of whoever runs the tests. Calls within one test
    // share the folder, and with it the key.
    TRun PackWithConfig(const std::string& extra = "") const {
        fs::create_directories(dir.File("out"));
        return RunShell(dir, ConfigVariable() + Quote(Config()) + " " + Quote(FOLIO_PACK_BIN) + " " +
                                 Quote(dir.File("src")) + " -o " + Quote(book()) + " --viewer " +
                                 Quote(FOLIO_VIEWER_STUB) + " " + extra);
    }
    // The variable that names the configuration folder (Windows: %APPDATA%).
    static std::string ConfigVariable() { return kWindows ? "APPDATA=" : "XDG_CONFIG_HOME="; }
    // The public key a book's signature names (the archive comment, as Python's zipfile reads it;
    // under Wine, which cannot run Python, as folio-zip list shows it after the archive's line).
    std::string SignerOf(const std::string& path) const {
        std::string comment;
        if (kWindows) {
            const auto run = RunShell(dir, Quote(FOLIO_ZIP_BIN) + " list " + Quote(path));
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns a string.
            EXPECT_EQ(run.status, 0) << run.err;
            comment = Lines(run.out).at(1);
        } else {
            const auto run = RunShell(
                dir, "python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.decode())' " +
                         Quote(path));
            EXPECT_EQ(run.status, 0) << run.err;
            comment = run.out;
        }
        EXPECT_EQ(comment.rfind("FOLIO-SIGNATURE-1 ", 0), 0u) << comment;
        // Skips the 18 characters of the prefix and takes 64, the hex form of a 32-byte Ed25519
        // public key.
        return comment.substr(18, 64);
    }
    // The mask keeps the set-user, set-group and sticky bits as well, so a comparison with the
    // plain owner rights also rejects those.
    static fs::perms Mode(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }
};

TEST_F(FolioPackSigning, FirstUseMakesAPrivateKeyThatSignsEveryLaterBook) {
    const auto first = PackWithConfig();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("folio-pack: made a new signing key in " + KeyFile()), std::string::npos) << first.out;
    if (!kWindows) {  // Windows keeps no permission bits
        EXPECT_EQ(Mode(KeyFile()), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Mode(Config() + "/folio"), fs::perms::owner_all);
    }
    // Taken now, because the second run writes its book to the same path.
    const std::string signer = SignerOf(book());

    const auto second = PackWithConfig();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("made a new signing key"), std::string::npos) << second.out;
    EXPECT_EQ(SignerOf(book()), signer);

    // The key file's secret is in no output.
    const std::string keyText = ReadText(KeyFile());
    // The 64 characters after the label "ed25519-seed ", which is 13 long. They are read from the
    // key file itself, so the search below looks for the real secret in all four outputs.
    const std::string seed = keyText.substr(keyText.find("ed25519-seed ") + 13, 64);
    for (const std::string& output : {first.out, first.err, second.out, second.err})
        EXPECT_EQ(output.find(seed), std::string::npos);
}

TEST_F(FolioPackSigning, AKeyGivenWithTheOptionSignsInsteadOfTheOwnKey) {
    ASSERT_EQ(PackWithConfig().status, 0);
    const std::string own = SignerOf(book());
    const std::string other = dir.File("other-config");
    // Packing with another configuration folder is the way to get a second valid key. The book
    // made on the way shows which public key belongs to it, and has a name of its own so that it
    // does not replace the first.
    ASSERT_EQ(RunShell(dir, ConfigVariable() + Quote(other) + " " + Quote(FOLIO_PACK_BIN) + " -q " +
                                Quote(dir.File("src")) + " -o " + Quote(dir.File(std::string("scratch-") + kBookName)) +
                                " --viewer " + Quote(FOLIO_VIEWER_STUB))
                  .status,
              0);
    const auto run = PackWithConfig("--signing-key " + Quote(other + "/folio/signing-key"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SignerOf(book()), SignerOf(dir.File(std::string("scratch-") + kBookName)));
    // Two fresh keys must differ; without this the equality above would also hold if the option
    // were ignored and every folder got the same key.
    EXPECT_NE(SignerOf(book()), own);
}

struct TKeyRefusal {
    const char* name;
    const char* keyText;  // nullptr: no file
    fs::perms mode;
    const char* message;
};

class FolioPackKeyRefusals : public FolioPackSigning, public ::testing::WithParamInterface<TKeyRefusal> {};

TEST_P(FolioPackKeyRefusals, NameTheKeyFileAndWriteNoBook) {
    const TKeyRefusal& refusal = GetParam();
#ifdef _WIN32
    // Only the cases about permissions are skipped. A missing file and a file that is no key are
    // refused on Windows too: the first has no text, the second the mode owner_read.
    if (refusal.mode != fs::perms::owner_read && refusal.keyText)
        GTEST_SKIP() << "Windows keeps no permission bits: a user's files are private by the rights of the user's "
                        "folders";
#endif
    const std::string key = dir.File("given-key");
    if (refusal.keyText) {
        WriteText(key, refusal.keyText);
        // Set after the text is written, since a mode without the owner's write bit would prevent
        // the writing.
        fs::permissions(key, refusal.mode);
    }
    const auto run = PackWithConfig("--signing-key " + Quote(key));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"" + key + "\" " + refusal.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(book()));
    EXPECT_FALSE(fs::exists(KeyFile()));  // a given key never makes one of the author's own
}

// A well-formed key, so that in the permission cases the mode is the only thing to refuse. The
// cases keep pointers into this string, so it has to live as long as the tests run and must not
// change.
const std::string kSeedLine = "ed25519-seed " + std::string(64, 'a') + "\n";

// NotAKeyFile turns this around: its mode is private, but it has 2 digits after the label where a
// key has 64, so the refusal can only come from the content.
INSTANTIATE_TEST_SUITE_P(Cases, FolioPackKeyRefusals,
                         ::testing::Values(TKeyRefusal{"Missing", nullptr, fs::perms::none, "does not exist"},
                                           TKeyRefusal{"ReadableByTheGroup", kSeedLine.c_str(),
                                                       fs::perms::owner_read | fs::perms::group_read,
                                                       "can be read or changed by other users"},
                                           TKeyRefusal{"WritableByOthers", kSeedLine.c_str(),
                                                       fs::perms::owner_read | fs::perms::others_write,
                                                       "can be read or changed by other users"},
                                           TKeyRefusal{"NotAKeyFile", "ed25519-seed 12\n", fs::perms::owner_read,
                                                       "is not a folio-pack signing key"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio
