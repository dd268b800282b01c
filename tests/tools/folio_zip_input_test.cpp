// folio-zip with input that is not a plain archive file, names in legacy code pages, archive
// comments, and the words of its messages and --help.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/FolioZipSupport.h"

namespace folio {
namespace {

using namespace ziptest;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- Pipes and standard input -----------------------------------------------------------------

TEST_F(FolioZip, APipeGivenAsTheArchiveIsRefusedWithTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/stdin to name a pipe by";
#endif
    const auto run =
        RunShell(work, "cat " + Quote(Archive("deflated.zip")) + " | " + Quote(FOLIO_ZIP_BIN) + " list /dev/stdin");
    EXPECT_EQ(run.status, 9) << run.err;
    EXPECT_TRUE(Has(run.err,
                    "/dev/stdin: is a pipe, not a file: a ZIP archive is read from its end, so it must be a "
                    "file (give - to read standard input into a temporary file)"))
        << run.err;
    EXPECT_FALSE(Has(run.err, "cannot find the archive")) << run.err;
}

// Windows names its null device NUL (it used to be reported as "cannot find the archive").
TEST_F(FolioZip, ADeviceGivenAsTheArchiveIsRefusedWithTheReason) {
    const std::string device = kWindows ? "NUL" : "/dev/null";
    const auto run = Zip("list " + device);
    EXPECT_EQ(run.status, 9) << run.err;
    EXPECT_TRUE(Has(run.err, device + ": is a device, not a file")) << run.err;
}

TEST_F(FolioZip, DashReadsTheArchiveFromStandardInputAndLeavesNoCopyBehind) {
    // The copy goes below TMPDIR (on Windows below TEMP or TMP when TMPDIR is not set).
    const std::string zip =
        "TMPDIR=" + Quote(work.File("tmp")) + " TEMP=" + Quote(work.File("tmp")) + " " + Quote(FOLIO_ZIP_BIN) + " ";
    const std::string archive = ReadText(Archive("deflated.zip"));
    fs::create_directories(work.File("tmp"));
    const auto list = RunPiped(work, archive, zip + "list -");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "Archive: -\n")) << list.out;
    EXPECT_TRUE(Has(list.out, "docs/guide.html")) << list.out;
    const auto test = RunPiped(work, archive, zip + "test - --jobs 3");
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_TRUE(Has(test.out, "No errors detected in - (6 files tested)")) << test.out;
    const auto extract = RunPiped(work, archive, zip + "x - -d " + Quote(work.File("out")));
    EXPECT_EQ(extract.status, WholeExtractStatus()) << extract.err;
    EXPECT_EQ(ReadText(work.File("out/docs/guide.html")), SourceFiles().at("docs/guide.html"));
    EXPECT_EQ(testing::TreeBelow(work.File("tmp")), std::vector<std::string>{});
}

TEST_F(FolioZip, DashWithSomethingThatIsNoArchiveSaysSo) {
    const auto run = RunPiped(work, "no archive here", Quote(FOLIO_ZIP_BIN) + " list -");
    EXPECT_EQ(run.status, 9) << run.err;
    EXPECT_TRUE(Has(run.err, "folio-zip: -: not a ZIP archive")) << run.err;
}

// --- The archive comment -------------------------------------------------------------------------

struct TCommentCase {
    const char* name;
    std::string comment;  // Python bytes literal
    std::vector<std::string> shown;
};

class FolioZipComment : public FolioZip, public ::testing::WithParamInterface<TCommentCase> {};

TEST_P(FolioZipComment, ListShowsItAfterTheArchiveLine) {
    const auto& c = GetParam();
    fs::copy_file(PythonMade(std::string("comment-") + c.name + ".zip",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.comment = " +
                                 c.comment +
                                 "\n"
                                 "    z.writestr('only.txt', 'x')\n"),
                  work.File("c.zip"));
    const auto run = Zip("list " + Quote(work.File("c.zip")));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_GT(lines.size(), c.shown.size() + 1);
    EXPECT_EQ(lines[0], "Archive: " + work.File("c.zip"));
    for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(lines[i + 1], c.shown[i]) << run.out;
    EXPECT_EQ(lines[c.shown.size() + 1].rfind("    Size   Packed", 0), 0u) << run.out;
    // -q keeps to the entry lines.
    const auto quiet = Zip("list -q " + Quote(work.File("c.zip")));
    EXPECT_EQ(Lines(quiet.out).size(), 1u) << quiet.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipComment,
    ::testing::Values(TCommentCase{"None", "b''", {}},
                      TCommentCase{"TwoLinesWithWindowsLineEnds",
                                   "b'Made for the tests\\r\\nsecond line'",
                                   {"Made for the tests", "second line"}},
                      // Windows reads a comment without the UTF-8 mark in its OEM page and turns it into
                      // its ANSI page (437 and 1252 under Wine); letters 1252 lacks become "?".
                      TCommentCase{"Utf8",
                                   "'caf\\u00e9 \\u4e66'.encode()",
                                   {kWindows ? "caf?? ??\xC2\xAA" : "caf\xC3\xA9 \xE4\xB9\xA6"}},
                      // Not UTF-8: read in the legacy code page like names (437: 0x82 is e acute).
                      TCommentCase{"Cp437", "b'caf\\x82'", {"caf\xC3\xA9"}},
                      TCommentCase{"ControlCharactersEscaped", "b'\\x1b[2Jcleared'", {"\\x1B[2Jcleared"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- Names in a legacy code page --------------------------------------------------------------

// "中文名字.txt" in GBK with the UTF-8 flag clear, as a Chinese Windows zip stores it: Python writes
// a placeholder of the same length, whose bytes are then replaced (names carry no checksum).
class FolioZipCodePage : public FolioZip {
protected:
    void SetUp() override {
        fs::copy_file(
            PythonMade(
                "gbk.zip",
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                "    z.writestr('XXXXXXXX.txt', 'gbk\\n')\n"
                "    z.writestr('\\u00e9t\\u00e9.txt', 'utf-8\\n')\n"
                "data = open(sys.argv[1], 'rb').read().replace(b'XXXXXXXX.txt', '\\u4e2d\\u6587\\u540d\\u5b57.txt'.encode('gbk'))\n"
                "open(sys.argv[1], 'wb').write(data)\n"),
            archive);
    }
    TRun Zip(const std::string& args) const { return ZipIn("C.UTF-8", args); }
    TRun ZipIn(const std::string& locale, const std::string& args) const {
        return RunShell(work, "LC_ALL=" + locale + " " + Quote(FOLIO_ZIP_BIN) + " " + args);
    }
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97.txt";
    std::string archive = work.File("gbk.zip");
};

struct TCodePageCase {
    const char* name;
    const char* locale;
    std::string options;
    std::string shown;  // the GBK name as listed
};

class FolioZipCodePages : public FolioZipCodePage, public ::testing::WithParamInterface<TCodePageCase> {};

TEST_P(FolioZipCodePages, NamesWithoutTheUtf8FlagAreReadInTheCodePageGiven) {
    const auto& c = GetParam();
    if (kWindows && c.options.empty() && std::string(c.locale) != "C.UTF-8")
        GTEST_SKIP() << "Windows takes its code pages from the system's settings (GetACP, GetOEMCP), not from LC_ALL";
    const auto run = ZipIn(c.locale, "list " + Quote(archive) + " " + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "  " + c.shown + "\n")) << run.out;
    // A name with the UTF-8 flag is UTF-8 whatever page is named.
    EXPECT_TRUE(Has(run.out, "  \xC3\xA9t\xC3\xA9.txt\n")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipCodePages,
    ::testing::Values(
        // Without -O the page follows the locale's language: 437 for most, 936 for Chinese. Windows
        // turns the 437 letters into its ANSI page (1252 under Wine), which has none of them.
        TCodePageCase{"DefaultIs437", "C.UTF-8", "",
                      kWindows ? "????????.txt"
                               : "\xE2\x95\x93\xE2\x95\xA8\xE2\x95\xAC\xE2\x94\x80\xE2\x94\x9C\xE2\x88"
                                 "\x9A\xE2\x95\xAB\xE2\x95\x93.txt"},
        TCodePageCase{"DefaultInAChineseLocale", "zh_CN.UTF-8", "",
                      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97.txt"},
        TCodePageCase{"Number", "C.UTF-8", "-O 936", "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97.txt"},
        TCodePageCase{"Name", "C.UTF-8", "-O GBK", "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97.txt"},
        TCodePageCase{"LongOption", "C.UTF-8", "--code-page=cp936",
                      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97.txt"},
        TCodePageCase{
            "OverridesTheLocale", "zh_CN.UTF-8", "--code-page 437",
            "\xE2\x95\x93\xE2\x95\xA8\xE2\x95\xAC\xE2\x94\x80\xE2\x94\x9C\xE2\x88\x9A\xE2\x95\xAB\xE2\x95\x93.txt"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioZipCodePage, ExtractAndCatFindTheNameInTheCodePageGiven) {
    const auto extract = Zip("x " + Quote(archive) + " -O 936 -d " + Quote(work.File("out")));
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadText(work.File("out/" + chinese)), "gbk\n");
    const auto cat = Zip("cat -O 936 " + Quote(archive) + " " + Quote(chinese));
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, "gbk\n");
}

TEST_F(FolioZipCodePage, ACodePageItCannotReadIsAUsageErrorAnd7zSpellingGetsAHint) {
    const auto unknown = Zip("list " + Quote(archive) + " -O 1234");
    EXPECT_EQ(unknown.status, 10);
    EXPECT_TRUE(Has(unknown.err, "-O needs a code page folio-zip can read names in")) << unknown.err;
    const auto habit = Zip("list " + Quote(archive) + " -mcp=936");
    EXPECT_EQ(habit.status, 10);
    EXPECT_TRUE(Has(habit.err, "did you mean `folio-zip ... -O 936`?")) << habit.err;
}

// --- Messages and --help -----------------------------------------------------------------------

TEST_F(FolioZip, AFailureGivesItsCauseInWordsWithTheNativeNumberAfterIt) {
    fs::create_directories(work.File("out/readme.txt"));  // a folder where a file is to go
    const auto run = Zip("x " + Quote(Archive("deflated.zip")) + " readme.txt -o -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, ": readme.txt: Cannot create file \"")) << run.err;
    EXPECT_TRUE(Has(run.err, "readme.txt\" [native error ")) << run.err;
    EXPECT_FALSE(Has(run.err, "Native error")) << run.err;
}

// Every long option the parser takes, with a command line that uses it: --help lists each one.
struct TLongOption {
    const char* name;
    const char* option;
    const char* use;  // arguments after the archive
};

class FolioZipLongOptions : public FolioZip, public ::testing::WithParamInterface<TLongOption> {};

TEST_P(FolioZipLongOptions, AreAcceptedAndListedByHelp) {
    const auto& c = GetParam();
    const auto help = Zip("--help");
    EXPECT_TRUE(Has(help.out, c.option)) << help.out;
    const auto run = Zip(std::string("test ") + Quote(Archive("deflated.zip")) + " " + c.use);
    EXPECT_FALSE(Has(run.err, "unknown option")) << run.err;
    EXPECT_NE(run.status, 10) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FolioZipLongOptions,
                         ::testing::Values(TLongOption{"Quiet", "--quiet", "--quiet"},
                                           TLongOption{"Password", "--password", "--password secret"},
                                           TLongOption{"PasswordFile", "--password-file", "--password-file /dev/null"},
                                           TLongOption{"Exclude", "--exclude", "--exclude '*.jpg'"},
                                           TLongOption{"Jobs", "--jobs", "--jobs 2"},
                                           TLongOption{"CodePage", "--code-page", "--code-page 850"},
                                           TLongOption{"Help", "--help", "--help"},
                                           TLongOption{"Version", "--version", "--version"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FolioZip, DirectoryIsTheLongFormOfD) {
    EXPECT_TRUE(Has(Zip("--help").out, "-d, --directory DIR")) << Zip("--help").out;
    const auto run = Zip("x " + Quote(Archive("deflated.zip")) + " readme.txt --directory " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(work.File("out/readme.txt")), SourceFiles().at("readme.txt"));
}

}  // namespace
}  // namespace folio
