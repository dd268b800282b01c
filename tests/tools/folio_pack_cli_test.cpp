// folio-pack run as a user runs it; the books it writes are read back with Info-ZIP, 7-Zip and Python.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FolioConfig.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Lines;
using tooltest::Quote;
using tooltest::ReadFile;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
using tooltest::WriteFile;
namespace fs = std::filesystem;

const std::string kArchivePassword = config::kArchivePassword;

std::string Noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return s;
}

const std::string kConfig = "[config]\r\ngetguid={A1B2}\r\nbgmusic=1\r\nname=Test book\r\nwidth=800\r\nheight=600\r\n";

class FolioPackCli : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(src("config.ini"), kConfig);
        WriteFile(src("index.html"), "<html><a href=\"html/001/000.html\">start</a><img src=\"html/img/pic.jpg\"></html>\n");
        WriteFile(src("html/001/000.html"), "<p><a href=\"../../index.html\">home</a> <a href=\"001.html\">next</a></p>\n");
        WriteFile(src("html/001/001.html"), "<p>" + std::string(5000, 'x') + "</p>\n");
        WriteFile(src("html/img/pic.jpg"), Noise(70000, 7));
        WriteFile(src("bgmusic.mp3"), Noise(30000, 9));
        WriteFile(src(".hidden"), "not for the book");
    }

    std::string src(const std::string& name) const { return dir / ("src/" + name); }
    std::string book() const { return dir / "out/book"; }

    TRun Pack(const std::string& args) const {
        return RunShell(dir, Quote(FOLIO_PACK_BIN) + " " + args);
    }
    TRun PackBook(const std::string& extra = "") const {
        fs::create_directories(dir / "out");
        return Pack(Quote(dir / "src") + " -o " + Quote(book()) + " --viewer " + Quote(FOLIO_VIEWER_STUB) + " " + extra);
    }
    // The book's config.ini as stored.
    std::string StoredConfig() const {
        return RunShell(dir, "unzip -p -P " + Quote(kArchivePassword) + " " + Quote(book()) + " config.ini").out;
    }
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(FolioPackCli, BookIsTheViewerFollowedByAnArchiveThatUnzipAnd7zRead) {
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string stub = ReadFile(FOLIO_VIEWER_STUB);
    const std::string bytes = ReadFile(book());
    ASSERT_GT(bytes.size(), stub.size());
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);

    const auto unzip = RunShell(dir, "unzip -P " + Quote(kArchivePassword) + " -t " + Quote(book()));
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    EXPECT_EQ(unzip.err, "");  // no "extra bytes at beginning": the offsets are absolute
    const auto sevenZip = RunShell(dir, "7z t -p" + Quote(kArchivePassword) + " " + Quote(book()));
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.out;
    EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos) << sevenZip.out;
}

TEST_F(FolioPackCli, EntriesComeInBookOrderWithTheirNames) {
    ASSERT_EQ(PackBook().status, 0);
    const auto list = RunShell(dir, "unzip -Z1 " + Quote(book()));
    EXPECT_EQ(Lines(list.out), (std::vector<std::string>{"config.ini", "index.html", "bgmusic.mp3", "html/", "html/001/",
                                                         "html/001/000.html", "html/001/001.html", "html/img/",
                                                         "html/img/pic.jpg"}));
    const auto sevenZip = RunShell(dir, "7z l -ba -slt " + Quote(book()) + " | grep '^Path = ' | sort");
    EXPECT_EQ(Lines(sevenZip.out).size(), 9u) << sevenZip.out;
}

TEST_F(FolioPackCli, EveryFileIsDeflatedAndEncryptedUnderTheArchivePassword) {
    ASSERT_EQ(PackBook().status, 0);
    WriteFile(dir / "flags.py",
              "import sys, zipfile\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    print(i.filename, i.is_dir() or (i.flag_bits & 0x801 == 0x801 and i.compress_type == 8))\n");
    const auto run = RunShell(dir, "python3 " + Quote(dir / "flags.py") + " " + Quote(book()));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& line : Lines(run.out)) EXPECT_EQ(line.substr(line.size() - 4), "True") << line;
    EXPECT_NE(RunShell(dir, "unzip -P wrong -t " + Quote(book())).status, 0);
}

TEST_F(FolioPackCli, EntriesCarryTheirFilesTimesAndTheBestDeflateLevel) {
    // Two files with times of their own; the others keep the time they were written at.
    ASSERT_EQ(RunShell(dir, "touch -d '2021-03-04 05:06:08' " + Quote(src("html/001/000.html"))).status, 0);
    ASSERT_EQ(RunShell(dir, "touch -d '1999-12-31 23:59:58' " + Quote(src("html/img/pic.jpg"))).status, 0);
    // Word soup, which zlib packs about 8% smaller at level 9 than at its default level 6.
    std::string words;
    const char* const vocabulary[] = {"river", "stone", "mist", "the", "of", "and",
                                      "mountain", "a", "light", "shadow", "quiet", "water"};
    unsigned x = 7;
    for (int i = 0; i < 40000; ++i) {
        x = x * 1103515245u + 12345u;
        words += std::string(i ? " " : "") + vocabulary[(x >> 16) % 12];
    }
    WriteFile(src("html/001/words.html"), words);
    ASSERT_EQ(PackBook().status, 0);
    // Python computes what each entry must hold from the source files: the local DOS time of the
    // file's last write, and the size of a level-9 raw deflate stream plus the 12-byte
    // encryption header.
    WriteFile(dir / "check.py",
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
    const auto run = RunShell(dir, "python3 " + Quote(dir / "check.py") + " " + Quote(book()) + " " + Quote(dir / "src"));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 7u) << run.out;
    for (const auto& line : lines) EXPECT_EQ(line.substr(line.find(' ')), " True True") << line;
    EXPECT_NE(run.out.find("html/img/pic.jpg True"), std::string::npos) << run.out;
}

TEST_F(FolioPackCli, ExtractedFilesEqualTheSourceAndHiddenFilesAreLeftOut) {
    const auto run = PackBook();
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("left out .hidden"), std::string::npos) << run.out;
    ASSERT_EQ(RunShell(dir, "unzip -q -P " + Quote(kArchivePassword) + " -d " + Quote(dir / "x") + " " + Quote(book())).status, 0);
    for (const char* name : {"config.ini", "index.html", "bgmusic.mp3", "html/001/000.html", "html/img/pic.jpg"})
        EXPECT_TRUE(ReadFile(dir / (std::string("x/") + name)) == ReadFile(src(name))) << name;
    EXPECT_FALSE(fs::exists(dir / "x/.hidden"));
}

TEST_F(FolioPackCli, BookIsAProgramThatStillRuns) {
    ASSERT_EQ(PackBook().status, 0);
    const auto perms = fs::status(book()).permissions();
    EXPECT_EQ(perms & fs::perms::all, fs::perms(0755));
    const auto run = RunShell(dir, Quote(book()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "viewer stub\n");
}

TEST_F(FolioPackCli, SameSourceGivesTheSameEntriesInTheSameOrder) {
    ASSERT_EQ(PackBook().status, 0);
    const auto first = RunShell(dir, "unzip -Zv " + Quote(book()) + " | grep -E '^  (file last modified|32-bit CRC|offset of local)'");
    ASSERT_EQ(PackBook().status, 0);
    const auto second = RunShell(dir, "unzip -Zv " + Quote(book()) + " | grep -E '^  (file last modified|32-bit CRC|offset of local)'");
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
}

TEST_F(FolioPackCli, BrokenLinksAreWarningsNamingPageAndLine) {
    WriteFile(src("html/001/000.html"), "<p>\n<a href=\"../../index.html\">home</a>\n<a href=\"missing.html\">x</a></p>\n");
    const auto run = PackBook();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("folio-pack: warning: html/001/000.html:3: link \"missing.html\" (html/001/missing.html) is not in the book"),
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
    const std::string guid = run.out.substr(at + head.size() - 1, 38);
    EXPECT_EQ(guid.back(), '}');
    EXPECT_NE(StoredConfig().find("getguid=" + guid + "\r\n"), std::string::npos) << StoredConfig();
    EXPECT_EQ(ReadFile(src("config.ini")), kConfig);
}

TEST_F(FolioPackCli, NewGuidLetsAFileWithoutGetguidThrough) {
    WriteFile(src("config.ini"), "[config]\nwidth=640\nheight=480\n");
    EXPECT_NE(PackBook().status, 0);
    const auto run = PackBook("--new-guid");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(StoredConfig())[1].substr(0, 9), "getguid={");
}

std::u16string ViewerDecode(const std::string& value) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2)
        out += static_cast<char16_t>(std::stoi(value.substr(i, 2), nullptr, 16) ^ config::kPasswordKey[(i / 2) % 8]);
    return out;
}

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
    EXPECT_EQ(ReadFile(book()).find("Let me in"), std::string::npos);
}

TEST_F(FolioPackCli, AccessPasswordFromAFile) {
    WriteFile(dir / "pw.txt", "caf\xC3\xA9 au lait\r\nsecond line\r\n");
    ASSERT_EQ(PackBook("--access-password-file " + Quote(dir / "pw.txt")).status, 0);
    EXPECT_EQ(ViewerDecode(StoredPassword(StoredConfig())), u"caf\u00E9 au lait");
}

TEST_F(FolioPackCli, AccessPasswordOutsideLatin1IsRefused) {
    const auto run = PackBook("--access-password '\xE4\xB9\xA6'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("U+00FF"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(book()));
}

struct TBadConfig {
    const char* name;
    std::string config;
    std::string message;  // expected on stderr after "<src>/config.ini"
};

class FolioPackRefuses : public FolioPackCli, public ::testing::WithParamInterface<TBadConfig> {};

TEST_P(FolioPackRefuses, BrokenSettingsNamingTheLineAndWritesNothing) {
    WriteFile(src("config.ini"), GetParam().config);
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("folio-pack: " + src("config.ini") + GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackRefuses,
    ::testing::Values(
        TBadConfig{"WidthNotDecimal", "[config]\ngetguid={A}\nwidth=800px\nheight=600\n", ":3: width=800px: the window width"},
        TBadConfig{"NoGetguid", "[config]\nwidth=800\nheight=600\n", ": no getguid line"},
        TBadConfig{"UnknownSetting", "[config]\ngetguid={A}\nwidth=800\nheight=600\nzoom=2\n", ":5: unknown setting \"zoom\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolioPackCli, MissingStartPageIsRefused) {
    fs::remove(src("index.html"));
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("index.html\" is missing"), std::string::npos) << run.err;
}

TEST_F(FolioPackCli, ViewerThatIsNotAProgramIsRefused) {
    WriteFile(dir / "notes.txt", "hello");
    fs::create_directories(dir / "out");
    const auto run = Pack(Quote(dir / "src") + " -o " + Quote(book()) + " --viewer " + Quote(dir / "notes.txt"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no ELF header"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(dir / "out").empty());
}

TEST_F(FolioPackCli, TargetFolderThatCannotTakeTheBookLeavesNothing) {
    const auto run = Pack(Quote(dir / "src") + " -o " + Quote(dir / "nowhere/book") + " --viewer " + Quote(FOLIO_VIEWER_STUB));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Cannot create file"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(FolioPackCli, FailureWhileWritingKeepsTheOlderBookAndLeavesNoTemporaryFile) {
    ASSERT_EQ(PackBook().status, 0);
    const std::string older = ReadFile(book());
    // A file past the 4 GiB limit of a ZIP archive without zip64 fails after the other entries
    // have been written. It is sparse, so it costs no disk space.
    {
        std::ofstream(src("html/zz.bin")).put('x');
    }
    fs::resize_file(src("html/zz.bin"), (std::uintmax_t{1} << 32) + 1);
    const auto run = PackBook();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("4 GiB"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(book()), older);
    EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"book"});
}

TEST_F(FolioPackCli, BookWrittenIntoTheSourceFolderDoesNotPackItself) {
    const std::string inside = src("book");
    ASSERT_EQ(Pack(Quote(dir / "src") + " -o " + Quote(inside) + " --viewer " + Quote(FOLIO_VIEWER_STUB)).status, 0);
    const auto run = Pack("-o " + Quote(inside) + " --viewer " + Quote(FOLIO_VIEWER_STUB) + " " + Quote(dir / "src"));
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

TEST_P(FolioPackUsage, WrongCommandLinesExitWithStatus2) {
    const auto run = Pack(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioPackUsage,
    ::testing::Values(TUsageCase{"NoArguments", "", "no source folder given"},
                      TUsageCase{"NoOutput", "src", "no book given"},
                      TUsageCase{"UnknownOption", "src -o b --fast", "unknown option --fast"},
                      TUsageCase{"MissingValue", "src -o", "-o needs a value"},
                      TUsageCase{"TwoSources", "a b -o c", "more than one source folder"},
                      TUsageCase{"BothPasswordOptions", "a -o b --access-password x --access-password-file y",
                                 "either --access-password or --access-password-file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolioPackCli, HelpAndVersion) {
    const auto help = Pack("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: folio-pack SOURCE_DIR -o BOOK"), std::string::npos);
    const auto version = Pack("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("folio-pack ") + config::kVersion + "\n");
}

}  // namespace
}  // namespace folio
