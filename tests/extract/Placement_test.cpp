// Where and how ExtractFiles puts entries on disk: overwrite modes and the overwrite prompt, the
// read-only rule, CreateDirs, attributes, folder entries, the base folder and the per-entry events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// DOS date-time of every entry make_fixtures.py writes (2024-05-17 10:30:00) and its neighbours.
constexpr std::int32_t kEntryTime = (22705 << 16) | 21440;
// The date is in the high word with the day in its lowest five bits (22705 = 44 * 512 + 5 * 32 +
// 17), so one less is 16 May and one more is 18 May, both still at 10:30.
constexpr std::int32_t kDayBefore = (22704 << 16) | 21440;
constexpr std::int32_t kDayAfter = (22706 << 16) | 21440;

// Entries in these fixtures hold their own full name, so comparing this text with an entry name
// shows which entry a file came from, even after a rename or when two entries share one output
// path.
std::string Content(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Entry names Windows cannot hold, and neighbours it can: a reserved device name (with an
// extension too, and as a folder), a trailing dot or space, the characters "*<>?| and control
// characters. A colon (a drive, or a stream of another file there) is refused on every system.
// Each entry holds its own name.
enum class TRefused { Nowhere, OnWindows, Everywhere };

// One row gives an entry name and the systems on which extracting it must fail. The same rows
// build windows-names.zip and the expected results, so the two cannot drift apart.
struct TNameCase {
    const char* entry;
    TRefused refused;
};

// The order of the rows is the order of the entries in the archive, and the refusals are compared
// in that order. Of the 23 rows, 16 are refused on Windows only, one everywhere and six nowhere:
// Windows writes 6 files, other systems 22.
const TNameCase kNameCases[] = {
    {"CON", TRefused::OnWindows},
    {"nul.txt", TRefused::OnWindows},
    {"aux.tar.gz", TRefused::OnWindows},
    {"COM1", TRefused::OnWindows},
    {"lpt9.log", TRefused::OnWindows},
    {"prn/inner.txt", TRefused::OnWindows},
    {"trail.", TRefused::OnWindows},
    {"trail ", TRefused::OnWindows},
    {"dots./inner.txt", TRefused::OnWindows},
    {"star*.txt", TRefused::OnWindows},
    {"ask?.txt", TRefused::OnWindows},
    {"pipe|.txt", TRefused::OnWindows},
    {"less<.txt", TRefused::OnWindows},
    {"more>.txt", TRefused::OnWindows},
    {"quote\".txt", TRefused::OnWindows},
    {"bell\x07.txt", TRefused::OnWindows},
    {"ok.txt:stream", TRefused::Everywhere},
    {"CONSOLE.txt", TRefused::Nowhere},
    {"COM0", TRefused::Nowhere},
    {"nul_.txt", TRefused::Nowhere},
    {".lead", TRefused::Nowhere},
    {"in.dot.txt", TRefused::Nowhere},
    {"ok.txt", TRefused::Nowhere},
};

// The archives, made once per run (tests/support/SharedFixtures.h): a.zip with files, folders and
// a read-only entry; bad.zip whose folder entry points its local header nowhere; windows-names.zip
// with the names above; cases.zip with "Read.me" and "read.me".
std::string Fixture(const std::string& name) {
    // Static, so the tests of one process share the store and the archives in it; a test must not
    // change them.
    static SharedFixtures store("placement");
    // The name picks the recipe, and a name that matches no branch builds bad.zip. A new archive
    // therefore needs its own branch before the last else.
    store.MakeWithHostTools(name, [&] {
        if (name == "windows-names.zip") {
            std::string names;
            for (const TNameCase& c : kNameCases) names += " " + Quote(c.entry);
            MakeFixture("names " + Quote(store.File(name)) + names);
        } else if (name == "cases.zip") {
            MakeFixture("names " + Quote(store.File(name)) + " Read.me read.me");
        } else if (name == "a.zip") {
            // Each name is followed by its attributes: 10 for folders, 20 for plain files, 21 for
            // the read-only one. html/002/ has no entry of its own, so that folder can only come
            // from the path of its file. Only top.txt and ro.txt match *.txt, which several tests
            // count on.
            MakeFixture("attrs " + Quote(store.File("a.zip")) +
                        " top.txt 20 html/ 10 html/001/ 10 html/001/000.html 20 html/002/000.html 20 ro.txt 21");
        } else {
            // d.zip is only the source for the next step, which derives bad.zip from it by
            // damaging the folder entry and leaving folder/f.txt as it is.
            MakeFixture("attrs " + Quote(store.File("d.zip")) + " folder/ 10 folder/f.txt 20");
            MakeFixture("badoffset " + Quote(store.File("d.zip")) + " " + Quote(store.File("bad.zip")) + " folder/");
        }
    });
    return store.File(name);
}

// Gives each test a freshly opened a.zip and an output folder of its own, so options, handlers and
// files set by one test do not reach the next.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scripted answers and recorded prompts are shared by the whole process. They are cleared
        // before and after each test, so an unused answer cannot decide a later prompt.
        headless::ResetDialogs();
        fs::create_directories(out.Path());
        archive = std::make_unique<OpenedArchive>(Fixture("a.zip"));
        (*archive)->SetBaseDir(out.PathS());
    }
    void TearDown() override { headless::ResetDialogs(); }

    // The first dereference reaches the OpenedArchive, the second the archiver inside it. Valid
    // only after SetUp has filled the pointer.
    TZipArchiver& A() { return **archive; }
    // An existing output file with old content and the given time.
    void Existing(const std::string& name, std::int32_t time) {
        // The text goes in before the date is set, because writing would move the file's time to
        // now.
        WriteText(out.File(name), "old");
        // A failed ASSERT leaves only this helper, not the test that called it; the test still
        // runs on and is reported as failed.
        ASSERT_EQ(FileSetDate(S(out.File(name)), time), 0);
    }

    // Declared before the archive, so it is destroyed after it: the archiver is gone by the time
    // the folder is removed.
    TempDir out;
    std::unique_ptr<OpenedArchive> archive;
};

// One row of the overwrite table: the mode, the age of the file in the way and the user's answer
// go in; whether the file was replaced and which mode is left come out. The last field matters
// because the "to all" answers change the option itself.
struct OverwriteCase {
    const char* name;
    TZAOverwriteMode mode;
    std::int32_t existingTime;
    TModalResult answer;  // for omPrompt
    bool replaced;
    TZAOverwriteMode modeAfter;
};

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class OverwriteModeTest : public PlacementTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteModeTest, DecidesAboutTheExistingFile) {
    const OverwriteCase& c = GetParam();
    Existing("top.txt", c.existingTime);
    A().Options().OverwriteMode = c.mode;
    // Only the prompt mode gets an answer. The other modes must decide without a dialog, which the
    // prompt count at the end checks.
    if (c.mode == omPrompt) headless::ScriptMessageResult(c.answer);
    A().ExtractFiles(u"top.txt");
    EXPECT_EQ(Content(out.File("top.txt")), c.replaced ? "top.txt" : "old");
    EXPECT_EQ(A().Options().OverwriteMode, c.modeAfter);
    EXPECT_EQ(headless::ShownPrompts().size(), c.mode == omPrompt ? 1u : 0u);
}

// The entry is dated 17 May. IfNewer replaces a file of 16 May but keeps one of 17 or 18 May, and
// IfOlder replaces only the one of 18 May, so equal times keep the file in both modes. Closing the
// prompt counts as No for this file and leaves the mode alone.
INSTANTIATE_TEST_SUITE_P(
    Modes, OverwriteModeTest,
    ::testing::Values(OverwriteCase{"AlwaysReplaces", omAlways, kDayAfter, mrNone, true, omAlways},
                      OverwriteCase{"NeverKeeps", omNever, kDayBefore, mrNone, false, omNever},
                      OverwriteCase{"IfNewerReplacesOlderFile", omIfNewer, kDayBefore, mrNone, true, omIfNewer},
                      OverwriteCase{"IfNewerKeepsSameTime", omIfNewer, kEntryTime, mrNone, false, omIfNewer},
                      OverwriteCase{"IfNewerKeepsNewerFile", omIfNewer, kDayAfter, mrNone, false, omIfNewer},
                      OverwriteCase{"IfOlderReplacesNewerFile", omIfOlder, kDayAfter, mrNone, true, omIfOlder},
                      OverwriteCase{"IfOlderKeepsSameTime", omIfOlder, kEntryTime, mrNone, false, omIfOlder},
                      OverwriteCase{"IfOlderKeepsOlderFile", omIfOlder, kDayBefore, mrNone, false, omIfOlder},
                      OverwriteCase{"PromptYesReplaces", omPrompt, kEntryTime, mrYes, true, omPrompt},
                      OverwriteCase{"PromptNoKeeps", omPrompt, kEntryTime, mrNo, false, omPrompt},
                      OverwriteCase{"PromptClosedKeeps", omPrompt, kEntryTime, mrCancel, false, omPrompt},
                      OverwriteCase{"PromptYesToAllSwitchesToAlways", omPrompt, kEntryTime, mrYesToAll, true, omAlways},
                      OverwriteCase{"PromptNoToAllSwitchesToNever", omPrompt, kEntryTime, mrNoToAll, false, omNever}),
    [](const ::testing::TestParamInfo<OverwriteCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(PlacementTest, OverwritePromptShowsDestinationThenSource) {
    Existing("top.txt", kEntryTime);
    A().Options().OverwriteMode = omPrompt;
    A().ExtractFiles(u"top.txt");
    const auto shown = headless::ShownPrompts();
    ASSERT_EQ(shown.size(), 1u);
    // The destination is shown as a full path joined with a forward slash, the source as the bare
    // entry name.
    EXPECT_EQ(shown[0].Text, u"Overwrite file \"" + out.PathS() + u"/top.txt\" with \"top.txt\"");
    EXPECT_EQ(shown[0].Buttons,
              (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll}));
    EXPECT_EQ(Content(out.File("top.txt")), "old");  // empty script answers No
}

// Both *.txt entries meet an existing file. The first answer switches the mode to omAlways, so the
// second file is replaced unasked. Were it asked, the script would be empty, the answer No, and
// ro.txt would still hold "old".
TEST_F(PlacementTest, YesToAllIsAskedOnceForTheWholeBatch) {
    Existing("top.txt", kEntryTime);
    Existing("ro.txt", kEntryTime);
    A().Options().OverwriteMode = omPrompt;
    headless::ScriptMessageResult(mrYesToAll);
    A().ExtractFiles(u"*.txt");
    EXPECT_EQ(headless::ShownPrompts().size(), 1u);
    EXPECT_EQ(Content(out.File("top.txt")), "top.txt");
    EXPECT_EQ(Content(out.File("ro.txt")), "ro.txt");
    EXPECT_EQ(A().Options().OverwriteMode, omAlways);
}

TEST_F(PlacementTest, OverwriteHandlerThatLeavesConfirmKeepsTheFile) {
    Existing("top.txt", kEntryTime);
    A().Options().OverwriteMode = omPrompt;
    // confirm arrives as false, so a handler that does nothing declines. With a handler set, its
    // verdict decides and no scripted answer is needed.
    A().OnConfirmOverwrite = [](TComponent*, const String&, String&, bool&) {};
    A().ExtractFiles(u"top.txt");
    EXPECT_EQ(Content(out.File("top.txt")), "old");
}

TEST_F(PlacementTest, OverwriteHandlerMayRedirectTheOutput) {
    Existing("top.txt", kEntryTime);
    A().Options().OverwriteMode = omPrompt;
    // dest is passed by reference, and the path left in it is where the entry is written. The file
    // that caused the question stays untouched.
    A().OnConfirmOverwrite = [&](TComponent*, const String& source, String& dest, bool& confirm) {
        EXPECT_EQ(source, u"top.txt");
        EXPECT_FALSE(confirm);
        dest = S(out.File("other.txt"));
        confirm = true;
    };
    A().ExtractFiles(u"top.txt");
    EXPECT_EQ(Content(out.File("top.txt")), "old");
    EXPECT_EQ(Content(out.File("other.txt")), "top.txt");
}

TEST_F(PlacementTest, NeverStillCountsAndReportsTheEntry) {
    Existing("top.txt", kEntryTime);
    A().Options().OverwriteMode = omNever;
    std::vector<std::string> reports;
    A().OnFileProgress = [&](TComponent*, const String& name, double, TZAProcessOperation, TZAProgressPhase phase,
                             bool&) { reports.push_back(U8(name) + " " + std::to_string(phase)); };
    A().ExtractFiles(u"top.txt");
    // The kept file still gives the entry its reports for phases 0 and 2, with nothing in between,
    // so a caller that counts entries stays in step.
    EXPECT_EQ(reports, (std::vector<std::string>{"top.txt 0", "top.txt 2"}));
}

TEST_F(PlacementTest, ReadOnlyFileIsKeptWithoutReplaceReadOnlyWhateverTheMode) {
    Existing("top.txt", kDayBefore);
    // Set last, since a read-only file could no longer be filled with the old content. The same
    // file then goes through two batches that differ only in ReplaceReadOnly, so that option alone
    // explains the two results.
    ASSERT_EQ(FileSetAttr(S(out.File("top.txt")), faReadOnly), 0);
    A().Options().OverwriteMode = omAlways;
    A().Options().ReplaceReadOnly = false;
    A().ExtractFiles(u"top.txt");
    EXPECT_EQ(Content(out.File("top.txt")), "old");
    A().Options().ReplaceReadOnly = true;
    A().ExtractFiles(u"top.txt");
    EXPECT_EQ(Content(out.File("top.txt")), "top.txt");
}

TEST_F(PlacementTest, WithoutCreateDirsEverythingLandsInTheBaseFolder) {
    A().Options().CreateDirs = false;
    A().ExtractFiles(u"*.*", 511, String());
    // Four file entries give three files: html/001/000.html and html/002/000.html both shrink to
    // 000.html.
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"000.html", "ro.txt", "top.txt"}));
    EXPECT_EQ(Content(out.File("000.html")), "html/002/000.html");  // the later entry replaced the earlier
    EXPECT_FALSE(fs::exists(out.File("html")));
}

TEST_F(PlacementTest, FolderThatCannotBeCreatedGives20WithItsPath) {
    // A plain file called html blocks the path, so html/001/ cannot be made below it.
    WriteText(out.File("html"), "a file where the folder should go");
    String message;
    std::vector<int> natives;
    A().OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t native, std::int32_t,
                                   const String& text, TZAAction&) {
        natives.push_back(native);
        if (message.empty()) message = text;
    };
    A().ExtractFiles(u"html/001/000.html", 10431, String());
    EXPECT_EQ(natives, (std::vector<int>{20}));
    // The message names the folder, with its closing slash, and not the entry; the native code is
    // padded to five digits.
    EXPECT_EQ(message, u"Archiver: Cannot create directory \"" + out.PathS() + u"/html/001/\" - Native error: 00020");
}

TEST_F(PlacementTest, FolderEntriesCreateTheirFolders) {
    A().ExtractFiles(u"html/*", 511, String());
    // Checked on its own because FilesBelow lists files and not folders.
    EXPECT_TRUE(fs::is_directory(out.File("html/001")));
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"html/001/000.html", "html/002/000.html"}));
}

TEST_F(PlacementTest, FolderEntryIsNeverReadFromTheArchive) {
    OpenedArchive bad(Fixture("bad.zip"));
    bad->SetBaseDir(out.PathS());
    bad->ExtractFiles(u"*.*", 511, String());
    // Following the folder's broken offset would be an error, so the absence of a dialog and the
    // extracted f.txt together show that the folder was made from its name alone.
    EXPECT_TRUE(headless::ShownPrompts().empty());
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"folder/f.txt"}));
}

// Windows cannot hold some names another system can: such an entry is refused (19, or 20 for its
// folder) before it reaches the system, so nothing else is written and no device is opened. Other
// systems write them.
TEST_F(PlacementTest, NamesWindowsCannotHoldAreRefusedThereAndWrittenElsewhere) {
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    OpenedArchive names(Fixture("windows-names.zip"));
    names->SetBaseDir(out.PathS());
    std::vector<std::string> refused;
    names->OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                      std::int32_t, const String&, TZAAction&) {
        const std::string entry = U8(name);
        // The code tells which part was refused: "CON" fails as a file with 19, "prn/inner.txt"
        // fails at its folder with 20. A row with a bad file name inside a good folder would not
        // fit this rule.
        EXPECT_EQ(native, entry.find('/') == std::string::npos ? 19 : 20) << entry;
        refused.push_back(entry);
    };
    names->ExtractFiles(u"*.*", 511, String());
    std::vector<std::string> expectRefused, expectWritten;
    for (const TNameCase& c : kNameCases) {
        const bool refuses = c.refused == TRefused::Everywhere || (windows && c.refused == TRefused::OnWindows);
        (refuses ? expectRefused : expectWritten).push_back(c.entry);
    }
    // Sorted to match the order of FilesBelow. The refused names stay unsorted, as they must
    // arrive in archive order.
    std::sort(expectWritten.begin(), expectWritten.end());
    EXPECT_EQ(refused, expectRefused);
    EXPECT_EQ(FilesBelow(out.Path()), expectWritten);
    for (const std::string& name : expectWritten) EXPECT_EQ(Content(out.File(name)), name);
}

// Names that differ only in letter case are one file on Windows: the overwrite rules decide which
// entry it holds (Never keeps the first, Always takes the last). Elsewhere they are two files.
TEST_F(PlacementTest, NamesThatDifferInCaseAreOneFileOnWindowsByTheOverwriteRules) {
    for (const TZAOverwriteMode mode : {omNever, omAlways}) {
        // A new folder for each mode; otherwise the second round would find the file left by the
        // first.
        TempDir into;
        OpenedArchive cases(Fixture("cases.zip"));
        cases->SetBaseDir(into.PathS());
        cases->Options().OverwriteMode = mode;
        cases->ExtractFiles(u"*.*", 511, String());
#ifdef _WIN32
        // Only the number of files is compared, so the test does not depend on which spelling the
        // file on disk carries.
        EXPECT_EQ(FilesBelow(into.Path()).size(), 1u);
        EXPECT_EQ(Content(into.File("read.me")), mode == omNever ? "Read.me" : "read.me");
#else
        EXPECT_EQ(FilesBelow(into.Path()), (std::vector<std::string>{"Read.me", "read.me"}));
        EXPECT_EQ(Content(into.File("Read.me")), "Read.me");
#endif
    }
}

TEST_F(PlacementTest, SetAttributesMakesTheFileReadOnlyAfterWriting) {
    A().ExtractFiles(u"*.txt");
    EXPECT_EQ(Content(out.File("ro.txt")), "ro.txt");
    // The two entries differ in the lowest attribute bit, 21 against 20, and that bit is the
    // read-only flag.
    EXPECT_TRUE(FileGetAttr(S(out.File("ro.txt"))) & faReadOnly);
    EXPECT_FALSE(FileGetAttr(S(out.File("top.txt"))) & faReadOnly);
}

TEST_F(PlacementTest, WithoutSetAttributesTheFileStaysWritable) {
    A().Options().SetAttributes = false;
    A().ExtractFiles(u"ro.txt");
    EXPECT_FALSE(FileGetAttr(S(out.File("ro.txt"))) & faReadOnly);
}

// An empty base folder is resolved at the first batch and then kept: ro.txt still lands in first
// although the current folder has moved to second.
TEST_F(PlacementTest, EmptyBaseDirUsesTheCurrentFolderOfTheFirstBatch) {
    const String saved = GetCurrentDir();
    TempDir first, second;
    A().SetBaseDir(String());
    ASSERT_TRUE(SetCurrentDir(first.PathS()));
    A().ExtractFiles(u"top.txt");
    ASSERT_TRUE(SetCurrentDir(second.PathS()));
    A().ExtractFiles(u"ro.txt");
    // The current folder belongs to the whole process, so it is put back before the temporary
    // folders are removed and other tests run.
    SetCurrentDir(saved);
    EXPECT_EQ(FilesBelow(first.Path()), (std::vector<std::string>{"ro.txt", "top.txt"}));
    EXPECT_TRUE(FilesBelow(second.Path()).empty());
}

TEST_F(PlacementTest, ExtractFileHandlerSeesSlashesAndMayRename) {
    std::vector<std::string> seen;
    A().OnExtractFile = [&](TComponent*, String& name, std::uint32_t& attr, const AnsiString&) {
        seen.push_back(U8(name));
        if (name == u"html/001/000.html") {
            name = u"renamed/page.html";
            // The archive stores 20 for this entry, so the read-only flag found on the file below
            // can only come from the handler.
            attr = 0x21;
        }
    };
    A().ExtractFiles(u"html/001/*", 511, String());
    EXPECT_EQ(seen, (std::vector<std::string>{"html/001/000.html"}));
    EXPECT_EQ(Content(out.File("renamed/page.html")), "html/001/000.html");
    EXPECT_TRUE(FileGetAttr(S(out.File("renamed/page.html"))) & faReadOnly);
}

TEST_F(PlacementTest, RefusedConfirmationLeavesTheEntryOut) {
    std::vector<std::string> started;
    A().OnConfirmProcessFile = [](TComponent*, const String& name, TZAProcessOperation op, bool& confirm) {
        EXPECT_EQ(op, poExtract);
        // Here confirm starts as true, unlike in the overwrite event, so a handler that does
        // nothing lets the entry through. A refused entry does not even report its start, whereas
        // one kept by omNever does.
        EXPECT_TRUE(confirm);
        confirm = name != u"top.txt";
    };
    A().OnFileProgress = [&](TComponent*, const String& name, double, TZAProcessOperation, TZAProgressPhase phase,
                             bool&) {
        if (phase == ppStart) started.push_back(U8(name));
    };
    A().ExtractFiles(u"*.txt");
    EXPECT_EQ(started, (std::vector<std::string>{"ro.txt"}));
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"ro.txt"}));
}

TEST_F(PlacementTest, BatchReportsOverallProgressFromStartToEnd) {
    std::vector<double> overall;
    A().OnOverallProgress = [&](TComponent*, double progress, TZAProcessOperation, TZAProgressPhase, bool&) {
        overall.push_back(progress);
    };
    A().ExtractFiles(u"*.txt");
    // Fatal on purpose: front and back below must not be called on an empty vector.
    ASSERT_GE(overall.size(), 2u);
    EXPECT_EQ(overall.front(), 0.0);
    EXPECT_EQ(overall.back(), 100.0);
    // Neighbours may be equal, since progress may stand still between two events but must not
    // fall.
    for (std::size_t i = 1; i < overall.size(); ++i) EXPECT_GE(overall[i], overall[i - 1]);
}

// The marks are read after the batch has ended. The two tagged entries are top.txt and ro.txt;
// folders and the html files must stay unmarked.
TEST_F(PlacementTest, MarksStayOnTheSelectedEntries) {
    A().ExtractFiles(u"*.txt");
    TZADirArray& dir = A().DirManager()->CDir;
    int tagged = 0;
    for (int i = 0; i < dir.Count(); ++i) {
        if (dir.GetItemPtr(i)->Tagged) {
            ++tagged;
            EXPECT_EQ(dir.GetItemPtr(i)->Operation, poExtract);
        }
    }
    EXPECT_EQ(tagged, 2);
}

}  // namespace
}  // namespace folio
