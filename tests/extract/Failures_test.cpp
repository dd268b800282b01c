// What extraction does when an entry cannot be decoded: passwords, corrupt or unsupported data,
// sizes beyond the declared one, names that would leave the base folder, full disks, cancels.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/PkzipClassic.h"
#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// Exposes the pipeline entry point to the tests.
class TTestArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::ExtractItemToStream;
};

// The archives of these tests, each made on first use, once per run (tests/support/SharedFixtures.h).
class FailureFixtures {
public:
    // Building the object writes only the source files and fills the table of recipes. No zip or
    // 7z command runs here, so a test that needs one archive does not pay for the others.
    FailureFixtures() {
        const std::string src = dir.File("src");
        // The seeds 21 to 24 differ so that no two files share their contents. The sizes matter to
        // later tests: b.txt must exceed the 10000 bytes of the short stream, and c.bin must not
        // fit on a disk of 256 KiB.
        dir.MakeOnce("src", [&] {
            WriteFileBytes(src + "/a.txt", SampleText(50000, 21));
            WriteFileBytes(src + "/b.txt", SampleText(70000, 22));
            WriteFileBytes(src + "/c.bin", SampleNoise(3 * 1024 * 1024, 23));
            WriteFileBytes(src + "/d.txt", SampleText(1000, 24));
        });
        const std::string cd = "cd " + Quote(src) + " && ";
        // Returns a recipe that makes one archive by altering another. File(from) is called when
        // the recipe runs, not when it is built, so sources are made first: badcrc-4113.zip asks
        // for badcrc.zip, which asks for plain.zip. The captures are copies because the recipe
        // outlives this call.
        const auto derived = [this](const char* command, const char* from, const char* to, const std::string& rest) {
            return [=, this] {
                MakeFixture(std::string(command) + " " + Quote(File(from)) + " " + Quote(dir.File(to)) + " " + rest);
            };
        };
        // The recipes hold a pointer to this object, so it must stay where it was built; the
        // static in Fixtures() sees to that. Each key must equal the file name its recipe writes,
        // because File() returns the path made from the key.
        recipes_ = {
            {"enc.zip",
             [=, this] {
                 // c.bin is left out, so this archive has three entries. The tests that count
                 // password prompts rely on that.
                 RunOrThrow(cd + "zip -q -X -P secret " + Quote(dir.File("enc.zip")) + " a.txt b.txt d.txt");
             }},
            {"plain.zip",
             [=, this] { RunOrThrow(cd + "zip -q -X " + Quote(dir.File("plain.zip")) + " a.txt b.txt c.bin d.txt"); }},
            {"plain-stored.zip",
             [=, this] { RunOrThrow(cd + "zip -q -X -0 " + Quote(dir.File("plain-stored.zip")) + " a.txt b.txt"); }},
            {"deflate64.zip",
             [=, this] {
                 RunOrThrow(cd + "7z a -bd -bso0 -tzip -mm=Deflate64 " + Quote(dir.File("deflate64.zip")) + " a.txt");
             }},
            {"bzip2.zip", [this] { MakeFixture("method " + Quote(dir.File("bzip2.zip")) + " x.txt bzip2"); }},
            {"corrupt.zip", derived("corrupt", "plain.zip", "corrupt.zip", "b.txt")},
            {"corrupt-stored.zip", derived("corrupt", "plain-stored.zip", "corrupt-stored.zip", "b.txt")},
            {"oversize.zip", derived("shrink", "plain.zip", "oversize.zip", "b.txt 1000")},
            {"oversize-stored.zip", derived("shrink", "plain-stored.zip", "oversize-stored.zip", "b.txt 1000")},
            {"badcrc.zip", derived("patchcd", "plain.zip", "badcrc.zip", "a.txt crc 0x12345678")},
            {"badcrc-4113.zip", derived("patchcd", "badcrc.zip", "badcrc-4113.zip", "a.txt version 0x4113")},
            {"badcrc-4114.zip", derived("patchcd", "badcrc.zip", "badcrc-4114.zip", "a.txt version 0x4114")},
            {"method7.zip", derived("patchcd", "plain-stored.zip", "method7.zip", "a.txt method 7")},
            // Names that would leave the base folder, stored as they stand, beside harmless ones.
            {"evil.zip",
             [this] {
                 // Names with backslashes pass through two layers of quoting. In 'a\\\\b' the C++
                 // literal leaves two backslashes, and the single quotes keep the shell from
                 // removing either, so the stored name has two.
                 MakeFixture("names " + Quote(dir.File("evil.zip")) +
                             " ../x a/../../y 'C:\\z' 'a\\\\b' /abs/top.txt ok.txt 'sub\\..\\w' '..\\v'");
             }},
            {"up.zip", [this] { MakeFixture("names " + Quote(dir.File("up.zip")) + " ../x"); }},
        };
    }

    // The path of a fixture archive, made now if it is not there yet.
    std::string File(const std::string& name) {
        // made_ remembers what this process has already asked for. A name is added only after the
        // call above it has returned, so a recipe that throws is tried again at the next request.
        // An unknown name throws from at() instead of giving a path to nothing.
        if (!made_.count(name)) {
            dir.MakeWithHostTools(name, recipes_.at(name));
            made_.insert(name);
        }
        return dir.File(name);
    }

    // A wrong password passes the one-byte header check of an entry with a chance of 1 in 256, and
    // zip writes new random header bytes each time the fixture is made; tests that need a wrong
    // password to be noticed use one that every entry of enc.zip rejects.
    const AnsiString& Wrong() {
        // An empty wrong_ means that the search has not run yet. The result is kept, so every test
        // in the run is given the same password and enc.zip is searched once.
        if (wrong_.empty()) wrong_ = PasswordRejectedByEveryEntry(File("enc.zip"));
        return wrong_;
    }

    // Public because tests compare extracted output with the source files below src, which are
    // reached through it.
    SharedFixtures dir{"extract-failures"};

private:
    std::map<std::string, std::function<void()>> recipes_;
    std::set<std::string> made_;
    AnsiString wrong_;
};

// Made on first use.
FailureFixtures& Fixtures() {
    // A local static is built at the first call, so nothing is written while the test program
    // starts up. The parameter tables further down therefore hold plain archive names and not
    // paths, and each test calls F() in its body.
    static FailureFixtures fixtures;
    return fixtures;
}

std::string F(const char* name) { return Fixtures().File(name); }

class FailureTest : public ::testing::Test {
protected:
    // Scripted answers and recorded prompts are shared by the whole process. Clearing them before
    // and after each test keeps an unused answer or an old prompt from changing the counts in the
    // next one.
    void SetUp() override { headless::ResetDialogs(); }
    void TearDown() override { headless::ResetDialogs(); }
};

// ---- passwords ----

TEST_F(FailureTest, PasswordGivenByTheEventStaysForLaterEntries) {
    OpenedArchive archive(F("enc.zip"));
    std::vector<std::string> asked;
    archive->OnPassword = [&](TComponent* sender, const String& name, AnsiString& password, bool&) {
        EXPECT_EQ(sender, archive.archiver.get());
        asked.push_back(U8(name) + "|" + (password.empty() ? "" : "wrong"));
        // The name was pushed just above, so the size is 1 during the first call. That call hands
        // out the wrong password and the second the right one.
        password = asked.size() == 1 ? Fixtures().Wrong() : "secret";
    };
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*");
    // Both questions concern a.txt: first with no password, then with the rejected one handed
    // back. b.txt and d.txt ask nothing, because the accepted password stays in the archive.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt|", "a.txt|wrong"}));
    EXPECT_EQ(archive->Password(), "secret");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
    // Comparing the contents of a later entry shows that the kept password really decrypts it, not
    // merely that a file was created.
    EXPECT_TRUE(ReadFileBytes(out.File("b.txt")) == ReadFileBytes(Fixtures().dir.File("src/b.txt")));
}

TEST_F(FailureTest, SkipDeletesTheOutputFileAndTheBatchGoesOn) {
    OpenedArchive archive(F("enc.zip"), Fixtures().Wrong());
    int calls = 0;
    archive->OnPassword = [&](TComponent*, const String& name, AnsiString& password, bool& skip) {
        ++calls;
        // Skipping leaves the password as it was, so the wrong one is still set when b.txt starts
        // and the handler is called a second time.
        if (name == u"a.txt") skip = true;
        else password = "secret";
    };
    TempDir out;
    // The skipped entry's target exists beforehand. It has to be gone afterwards, so a skip
    // removes the file even where an older one stood at that path.
    WriteText(out.File("a.txt"), "existed before");
    archive->SetBaseDir(out.PathS());
    std::vector<std::string> ended;
    archive->OnFileProgress = [&](TComponent*, const String& name, double, TZAProcessOperation, TZAProgressPhase phase,
                                  bool&) {
        // The skipped entry is expected in this list too: its end is reported just like that of an
        // extracted one.
        if (phase == ppEnd) ended.push_back(U8(name));
    };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(calls, 2);  // a.txt skipped, b.txt given the password, d.txt uses it without asking
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"b.txt", "d.txt"}));
    EXPECT_EQ(ended, (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
}

TEST_F(FailureTest, EmptyPasswordAsksBeforeTheHeaderIsChecked) {
    OpenedArchive archive(F("enc.zip"));
    int calls = 0;
    // A single call is expected, with an empty password. If the empty password were first tried on
    // the header, it could pass the one-byte check by chance and the handler would not be asked.
    archive->OnPassword = [&](TComponent*, const String&, AnsiString& password, bool&) {
        ++calls;
        EXPECT_EQ(password, "");
        password = "secret";
    };
    EXPECT_TRUE(ExtractBytes(*archive, u"d.txt") == ReadFileBytes(Fixtures().dir.File("src/d.txt")));
    EXPECT_EQ(calls, 1);
}

TEST_F(FailureTest, HandlerThatNeverHelpsIsAskedAgainAndAgain) {
    OpenedArchive archive(F("enc.zip"), Fixtures().Wrong());
    int calls = 0;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) {
        // The handler leaves the wrong password in place, so the same question comes back. The
        // test has to end the loop itself, which it does by skipping at the fifth call.
        if (++calls == 5) skip = true;
    };
    TMemoryStream stream;
    archive->ExtractToStream(u"a.txt", stream);  // skipped: returns normally
    EXPECT_EQ(calls, 5);
    // Still empty after five rejected attempts: the password is checked before any decoded byte
    // reaches the stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(FailureTest, DefaultPasswordDialogAsksUntilRightAndKeepsThePassword) {
    OpenedArchive archive(F("enc.zip"));
    // The answers are used in this order, one for each dialog. The empty and the wrong one each
    // lead to another dialog for a.txt, which makes three prompts, and the later entries show
    // none.
    headless::ScriptPassword(u"");
    headless::ScriptPassword(S(Fixtures().Wrong()));
    headless::ScriptPassword(u"secret");
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*");
    const auto shown = headless::ShownPrompts();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& prompt : shown) {
        EXPECT_EQ(prompt.Kind, headless::TPromptKind::PasswordDialog);
        EXPECT_EQ(prompt.Caption, u"Password for \"a.txt\"");
        EXPECT_EQ(prompt.Text, u"Enter password: ");
    }
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
    EXPECT_EQ(archive->Password(), "secret");
}

TEST_F(FailureTest, CancelledPasswordDialogSkipsEveryEntryAndRemovesOldFiles) {
    OpenedArchive archive(F("enc.zip"));
    TempDir out;
    WriteText(out.File("a.txt"), "old");
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*");  // empty script: every dialog is cancelled
    // One prompt for each of the three entries. A cancelled dialog skips its entry and leaves no
    // password behind, so the next entry asks again.
    EXPECT_EQ(headless::ShownPrompts().size(), 3u);
    EXPECT_TRUE(FilesBelow(out.Path()).empty());
}

// ---- corrupt and unsupported data ----

TEST_F(FailureTest, FlippedByteInDeflatedDataGives8) {
    OpenedArchive archive(F("corrupt.zip"));
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"b.txt", stream); }), 8);
    // The error belongs to one entry only: the same open archive still extracts another one
    // correctly.
    EXPECT_TRUE(ExtractBytes(*archive, u"a.txt") == ReadFileBytes(Fixtures().dir.File("src/a.txt")));
}

TEST_F(FailureTest, FlippedByteInStoredDataGives8OrKeepsTheOutput) {
    OpenedArchive archive(F("corrupt-stored.zip"));
    TMemoryStream stream;
    try {
        archive->ExtractToStream(u"b.txt", stream);
        // FAIL() returns from the test, so an extraction that raises nothing cannot slip through
        // to the checks below.
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(
            e.Message(),
            u"Archiver: Invalid size or check sum of file or unsupported compression format - Native error: 00008");
    }
    // With this setting the same entry no longer raises, and the output that failed the check is
    // kept.
    archive->SetExtractCorruptedFiles(true);
    const Bytes got = ExtractBytes(*archive, u"b.txt");
    const Bytes original = ReadFileBytes(Fixtures().dir.File("src/b.txt"));
    ASSERT_EQ(got.size(), original.size());
    int differences = 0;
    // Stored data is copied without decoding, so one flipped byte in the archive must give exactly
    // one differing byte in the output. More would mean that the copy itself went wrong.
    for (std::size_t i = 0; i < got.size(); ++i) differences += got[i] != original[i];
    EXPECT_EQ(differences, 1);
}

TEST_F(FailureTest, CorruptFileOnDiskIsDeletedAndReportedWith8) {
    OpenedArchive archive(F("corrupt.zip"));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    std::vector<int> natives;
    archive->OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation op, std::int32_t native,
                                        std::int32_t code, const String& message, TZAAction& action) {
        EXPECT_EQ(name, u"b.txt");
        EXPECT_EQ(op, poExtract);
        EXPECT_EQ(code, 4);
        EXPECT_NE(message.find(u"Native error: 00008"), String::npos);
        // The action arrives preset to ignore. This handler leaves it alone, which is why c.bin
        // and d.txt are still extracted after b.txt has failed.
        EXPECT_EQ(action, fxaIgnore);
        natives.push_back(native);
    };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(natives, (std::vector<int>{8}));
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "c.bin", "d.txt"}));
}

TEST_F(FailureTest, Deflate64Gives55WithoutComponentName) {
    OpenedArchive archive(F("deflate64.zip"));
    // Makes sure that the tool really wrote method 9 into the first entry. With another method the
    // rest of the test would check something else.
    ASSERT_EQ(archive->DirManager()->CDir.GetItemPtr(0)->CompressionMethod, 9);
    TMemoryStream stream;
    try {
        archive->ExtractToStream(u"a.txt", stream);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 55);
        // Unlike the message for native error 8, this one does not start with the component name.
        EXPECT_EQ(e.Message(), u"Deflate64 compression method is not supported - Native error: 00055");
    }
}

TEST_F(FailureTest, UnknownMethodGives8AndWritesNothing) {
    OpenedArchive archive(F("bzip2.zip"));
    // 12 is the number the zip format gives to bzip2. The assertion guards the fixture, as in the
    // Deflate64 test.
    ASSERT_EQ(archive->DirManager()->CDir.GetItemPtr(0)->CompressionMethod, 12);
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"x.txt", stream); }), 8);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(FailureTest, CrcIsCheckedBelowVersion4114AndNotFromIt) {
    const Bytes original = ReadFileBytes(Fixtures().dir.File("src/a.txt"));
    {
        // Both archives of this test carry the same wrong CRC for a.txt and differ only in the
        // version field, 0x4113 here and 0x4114 below. The different outcome can therefore come
        // only from that field.
        OpenedArchive archive(F("badcrc-4113.zip"));
        TMemoryStream stream;
        EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"a.txt", stream); }), 8);
        EXPECT_TRUE(stream.Bytes() == original);  // the whole output was written before the check
    }
    OpenedArchive archive(F("badcrc-4114.zip"));
    EXPECT_TRUE(ExtractBytes(*archive, u"a.txt") == original);
}

TEST_F(FailureTest, HandBuiltUnknownMethodGives8) {
    OpenedArchive archive(F("method7.zip"));
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"a.txt", stream); }), 8);
    // Keeping corrupted output removes the error but cannot supply a decoder, so the stream is
    // still empty after this second attempt.
    archive->SetExtractCorruptedFiles(true);
    archive->ExtractToStream(u"a.txt", stream);  // no error, nothing decoded
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(FailureTest, IndexOutsideTheCatalogueGives16) {
    TTestArchiver archiver;
    archiver.Name = u"Archiver";
    archiver.SetFileName(S(F("plain.zip")));
    archiver.OpenArchive();
    TMemoryStream stream;
    // plain.zip has four entries, so the valid indexes are 0 to 3. The test tries the nearest
    // value on each side, -1 and 4.
    EXPECT_EQ(NativeErrorOf([&] { archiver.ExtractItemToStream(-1, stream); }), 16);
    EXPECT_EQ(NativeErrorOf([&] { archiver.ExtractItemToStream(4, stream); }), 16);
}

struct OversizeCase {
    // Used as the suffix of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* file;
};

// Lets a failed test print the case by its name instead of the raw bytes of the struct. The
// function must stay in the namespace of the type, where the test library looks it up.
void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

class OversizeTest : public ::testing::TestWithParam<OversizeCase> {};

// b.txt really has 70000 bytes, but these archives declare 1000. The excess has to be noticed
// without passing it on, so at most 1000 bytes may be in the stream when the error is raised.
TEST_P(OversizeTest, OutputNeverPassesTheDeclaredSize) {
    OpenedArchive archive(F(GetParam().file));
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"b.txt", stream); }), 8);
    EXPECT_LE(stream.Size(), 1000);
    archive->SetExtractCorruptedFiles(true);
    const Bytes got = ExtractBytes(*archive, u"b.txt");
    const Bytes original = ReadFileBytes(Fixtures().dir.File("src/b.txt"));
    // With corrupted output kept, the result is cut at the declared size: exactly the first 1000
    // bytes of the original.
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), original.begin()));
}

// The last argument turns each case into a readable test name, such as
// Methods/OversizeTest.OutputNeverPassesTheDeclaredSize/Stored.
INSTANTIATE_TEST_SUITE_P(Methods, OversizeTest,
                         ::testing::Values(OversizeCase{"Deflated", "oversize.zip"},
                                           OversizeCase{"Stored", "oversize-stored.zip"}),
                         [](const ::testing::TestParamInfo<OversizeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---- the reason a failure carries ----

struct DetailCase {
    const char* name;
    const char* file;
    const char16_t* entry;
    std::int32_t native;
    // Six of the seven cases below share the native number neBadItem, so the number alone cannot
    // tell a CRC mismatch from an excess of data or an unknown method. This field can.
    TZAErrorDetail detail;
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

class FailureDetailTest : public ::testing::TestWithParam<DetailCase> {};

// The detail names the failed check; the message stays the one its native number selects.
TEST_P(FailureDetailTest, ExceptionNamesTheFailedCheckAndKeepsItsMessage) {
    const DetailCase& c = GetParam();
    OpenedArchive archive(F(c.file));
    TMemoryStream stream;
    try {
        archive->ExtractToStream(c.entry, stream);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, c.native);
        EXPECT_EQ(e.Detail, c.detail) << ZAErrorDetailText(e.Detail);
        // The expected text comes from a fresh exception with the same native number and no
        // detail. The archiver is passed only for neBadItem, because the Deflate64 message carries
        // no component name.
        EXPECT_EQ(e.Message(),
                  EZAException(c.native, c.native == neBadItem ? archive.archiver.get() : nullptr).Message());
    }
}

// Changed data and a changed CRC field both give Crc32, since the check only compares the two and
// cannot know which side is wrong.
INSTANTIATE_TEST_SUITE_P(
    Checks, FailureDetailTest,
    ::testing::Values(DetailCase{"StoredByteFlipped", "corrupt-stored.zip", u"b.txt", neBadItem, TZAErrorDetail::Crc32},
                      DetailCase{"CrcFieldChanged", "badcrc-4113.zip", u"a.txt", neBadItem, TZAErrorDetail::Crc32},
                      DetailCase{"DeflatedBeyondSize", "oversize.zip", u"b.txt", neBadItem, TZAErrorDetail::Size},
                      DetailCase{"StoredBeyondSize", "oversize-stored.zip", u"b.txt", neBadItem, TZAErrorDetail::Size},
                      DetailCase{"Bzip2", "bzip2.zip", u"x.txt", neBadItem, TZAErrorDetail::UnsupportedMethod},
                      DetailCase{"Method7", "method7.zip", u"a.txt", neBadItem, TZAErrorDetail::UnsupportedMethod},
                      DetailCase{"Deflate64", "deflate64.zip", u"a.txt", neDeflate64,
                                 TZAErrorDetail::UnsupportedMethod}),
    [](const ::testing::TestParamInfo<DetailCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FailureTest, FailureEventSeesTheDetailOfItsEntry) {
    OpenedArchive archive(F("badcrc.zip"));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    std::vector<TZAErrorDetail> details;
    // The event has no parameter for the detail, so the handler reads it from the archive while
    // the call is still running.
    archive->OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                        const String&, TZAAction&) { details.push_back(archive->FailureDetail()); };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(details, (std::vector<TZAErrorDetail>{TZAErrorDetail::Crc32}));
}

TEST_F(FailureTest, PasswordRejectedWithoutTheEventIsTheReasonOfTheFailure) {
    // Makes the switch for the password event reachable. With it set, a rejected password cannot
    // lead to a question, so it has to end as an error.
    class TQuietArchiver : public TZipArchiver {
    public:
        using TZABaseArchiver::FSuppressPasswordEvent;
    } archiver;
    archiver.SetFileName(S(F("enc.zip")));
    archiver.OpenArchive();
    archiver.FSuppressPasswordEvent = true;
    archiver.SetPassword(Fixtures().Wrong());
    TMemoryStream stream;
    try {
        archiver.ExtractToStream(u"a.txt", stream);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, neBadItem);
        // The native number is the same as for damaged data. Only the detail tells the caller that
        // the password was the cause.
        EXPECT_EQ(e.Detail, TZAErrorDetail::WrongPassword);
    }
}

// ---- names that would leave the base folder ----

TEST_F(FailureTest, NoStoredNameCreatesAnythingOutsideTheBaseFolder) {
    TempDir work;
    // The base lies two levels below the work folder, so that a file that escaped would still land
    // where the test looks. Both ../x and a/../../y would end up directly in work/base.
    const std::string base = work.File("base/inner");
    fs::create_directories(base);
    OpenedArchive archive(F("evil.zip"));
    archive->SetBaseDir(S(base));
    std::vector<std::string> refused;
    archive->OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                        std::int32_t, const String& message, TZAAction&) {
        EXPECT_EQ(native, 19) << U8(name);
        EXPECT_NE(message.find(u"Cannot create file"), String::npos);
        refused.push_back(U8(name));
    };
    archive->ExtractFiles(u"*.*", 511, String());
    // Each refused name as the archive stores it.
    EXPECT_EQ(refused, (std::vector<std::string>{"../x", "a/../../y", "C:\\z", "a\\\\b", "sub\\..\\w", "..\\v"}));
    // Only the two harmless names exist anywhere below the work folder.
    EXPECT_EQ(FilesBelow(work.Path()), (std::vector<std::string>{"base/inner/abs/top.txt", "base/inner/ok.txt"}));
    // The fixture stores each name as its entry's contents. These bytes show that the file came
    // from /abs/top.txt, whose leading slash was dropped so that it landed below the base instead
    // of being refused.
    EXPECT_EQ(ReadFileBytes(base + "/abs/top.txt"),
              (Bytes{'/', 'a', 'b', 's', '/', 't', 'o', 'p', '.', 't', 'x', 't'}));
    // FilesBelow lists files only, so this loop also looks for stray folders. Each path must begin
    // with the base, the one exception being the base's own parent.
    for (const auto& e : fs::recursive_directory_iterator(work.Path())) {
        EXPECT_TRUE(e.path().generic_string().rfind(base, 0) == 0 || e.path() == fs::path(work.File("base")))
            << e.path();
    }
}

TEST_F(FailureTest, RefusedNameMessageNamesTheComposedPath) {
    TempDir work;
    OpenedArchive archive(F("up.zip"));
    archive->SetBaseDir(work.PathS() + u"/out");
    String message;
    archive->OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                        const String& text, TZAAction&) { message = text; };
    archive->ExtractFiles(u"*.*");
    // The message shows the base and the stored name joined as they are, with the ".." left in, so
    // the user can see why the name was refused.
    EXPECT_EQ(message, u"Archiver: Cannot create file \"" + work.PathS() + u"/out/../x\" - Native error: 00019");
    // The base folder did not exist beforehand and still does not: the name is refused before any
    // folder is created.
    EXPECT_FALSE(fs::exists(work.File("out")));
}

// ---- full disks ----

// A stream that takes at most `room` bytes in all; a write beyond takes what fits.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(std::int64_t room) : room_(room) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        // With room for 10000 bytes and the position at 9000, a write of 4096 takes 1000. The
        // inner max keeps the result at zero once the position has reached or passed the limit.
        const std::int64_t fits = std::min<std::int64_t>(count, std::max<std::int64_t>(room_ - Position(), 0));
        return TMemoryStream::Write(buffer, fits);
    }
    // Public so that a disk-full handler can enlarge it between two attempts.
    std::int64_t room_;
};

TEST_F(FailureTest, ShortWriteWithoutHandlerRaises65) {
    OpenedArchive archive(F("plain.zip"));
    TShortStream stream(10000);
    try {
        archive->ExtractToStream(u"b.txt", stream);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 65);
        EXPECT_EQ(e.ErrorCode, 39);
        EXPECT_EQ(e.Message(), u"Disk is full. There is not enough free space on disk. - Native error: 00065");
    }
}

TEST_F(FailureTest, DiskFullHandlerThatFreesSpaceGetsTheWriteRetried) {
    OpenedArchive archive(F("plain.zip"));
    TShortStream stream(10000);
    int calls = 0;
    archive->OnDiskFull = [&](TComponent*, std::int32_t volume, const String& volumeName, bool& cancel) {
        ++calls;
        EXPECT_EQ(volume, 0);
        EXPECT_EQ(volumeName, S(F("plain.zip")));
        EXPECT_FALSE(cancel);
        // Each call adds 20000 bytes. Starting from 10000, three calls give exactly the 70000 that
        // b.txt needs, so the handler has to work more than once within one entry.
        stream.room_ += 20000;
    };
    archive->ExtractToStream(u"b.txt", stream);
    EXPECT_GE(calls, 1);
    // Equal contents show that a retry continues after the bytes already taken, with none lost or
    // written twice.
    EXPECT_TRUE(stream.Bytes() == ReadFileBytes(Fixtures().dir.File("src/b.txt")));
}

TEST_F(FailureTest, DiskFullHandlerThatCancelsEndsWithoutError) {
    OpenedArchive archive(F("plain.zip"));
    TShortStream stream(10000);
    // Cancelling is the caller's own choice, so the extraction returns normally and the stream
    // keeps at most what had fitted.
    archive->OnDiskFull = [&](TComponent*, std::int32_t, const String&, bool& cancel) { cancel = true; };
    archive->ExtractToStream(u"b.txt", stream);
    EXPECT_LE(stream.Size(), 10000);
}

// A small tmpfs mounted for one test (needs root; skipped elsewhere).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {
        fs::create_directories(path);
        // Mounting fails without the needed rights. That is only recorded here, and the test then
        // skips itself.
        mounted_ = RunCommand("mount -t tmpfs -o size=256k tmpfs " + Quote(path) + " 2>/dev/null") == 0;
    }
    ~SmallDisk() {
        // The lazy form detaches the disk even if something below it is still in use, so the
        // folder can be removed afterwards.
        if (mounted_) RunCommand("umount -l " + Quote(path_));
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(FailureTest, FullDiskDeletesThePartialFileAndShowsTheDefaultPrompt) {
#ifdef _WIN32
    GTEST_SKIP() << "no small disk to mount on Windows; the stream tests cover the write path";
#endif
    TempDir work;
    // Declared after work and before the archive. Destruction runs in reverse, so the archive is
    // closed first, then the disk is unmounted, and only then is the temporary folder removed.
    SmallDisk disk(work.File("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; the stream tests cover the write path";
    OpenedArchive archive(F("plain.zip"));
    archive->SetBaseDir(S(work.File("disk")));
    archive->ExtractFiles(u"*.*");  // c.bin (3 MiB) cannot fit; the default prompt is answered Abort
    const auto shown = headless::ShownPrompts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text,
              u"Disk is full. There is not enough free space on disk. - Native error: 00065. File processing error, "
              u"possibly disk is full");
    EXPECT_EQ(shown[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}));
    // a.txt and b.txt take 120000 of the 262144 bytes and stay. The part of c.bin that was written
    // is deleted, and d.txt is not tried because Abort ended the batch.
    EXPECT_EQ(FilesBelow(work.File("disk")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// ---- cancel ----

TEST_F(FailureTest, ProgressCancelStopsTheBatchAndLeavesNoPartialFile) {
    OpenedArchive archive(F("plain.zip"));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->OnFileProgress = [&](TComponent*, const String& name, double progress, TZAProcessOperation,
                                  TZAProgressPhase phase, bool& cancel) {
        // Waiting until more than 30 percent is done makes sure that part of c.bin has been
        // processed when the cancel arrives.
        if (name == u"c.bin" && phase == ppProcess && progress > 30) cancel = true;
    };
    bool endReported = false;
    archive->OnOverallProgress = [&](TComponent*, double, TZAProcessOperation, TZAProgressPhase phase, bool&) {
        if (phase == ppEnd) endReported = true;
    };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The end of the whole operation is reported after a cancel as well, so a progress display can
    // rely on it to close.
    EXPECT_TRUE(endReported);
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

TEST_F(FailureTest, CancelWithoutHandlerIsClearedByTheNextReport) {
    OpenedArchive archive(F("plain.zip"));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    // Only the overall report cancels; the file reports have no handler and clear the flag.
    int starts = 0;
    archive->OnOverallProgress = [&](TComponent*, double, TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
        // The first start report passes with cancel false, and each later one sets it. All four
        // files must still come out.
        if (phase == ppStart) cancel = ++starts > 1;
    };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(FilesBelow(out.Path()).size(), 4u);
}

// ---- failure policy ----

TEST_F(FailureTest, RetryRunsTheEntryAgainAndAbortEndsTheBatch) {
    OpenedArchive archive(F("corrupt.zip"));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    int attempts = 0;
    // This event comes once for each attempt at an entry, so it counts the retries independently
    // of the failure handler.
    archive->OnExtractFile = [&](TComponent*, String& name, std::uint32_t&, const AnsiString&) {
        if (name == u"b.txt") ++attempts;
    };
    int failures = 0;
    archive->OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                        const String&,
                                        TZAAction& action) { action = ++failures < 3 ? fxaRetry : fxaAbort; };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(attempts, 3);
    // Failures one and two ask for a retry and the third aborts, which makes three attempts. b.txt
    // is deleted, and c.bin and d.txt are never started.
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
}

TEST_F(FailureTest, DefaultFailurePromptRetryIgnoreAbort) {
    TempDir out;
    OpenedArchive archive(F("corrupt.zip"));
    archive->SetBaseDir(out.PathS());
    // The first answer runs b.txt again, which fails again and brings up the second prompt. The
    // second answer drops that entry and lets the batch go on to c.bin.
    headless::ScriptMessageResult(mrRetry);
    headless::ScriptMessageResult(mrIgnore);
    archive->ExtractFiles(u"*.*");
    const auto shown = headless::ShownPrompts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Caption, u"Confirm");
    EXPECT_EQ(shown[0].Text,
              u"Archiver: Invalid size or check sum of file or unsupported compression format - Native error: 00008. "
              u"File processing error: CRC-32 check failed");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "c.bin", "d.txt"}));
}

TEST_F(FailureTest, ClosingTheFailurePromptAborts) {
    TempDir out;
    OpenedArchive archive(F("corrupt.zip"));
    archive->SetBaseDir(out.PathS());
    // Closing the dialog gives mrCancel. If it counted as Ignore, c.bin and d.txt would appear in
    // the list below.
    headless::ScriptMessageResult(mrCancel);
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
}

TEST_F(FailureTest, NonArchiverExceptionEndsTheBatchAndDeletesTheFileInProgress) {
    TempDir out;
    OpenedArchive archive(F("plain.zip"));
    archive->SetBaseDir(out.PathS());
    archive->OnFileProgress = [&](TComponent*, const String& name, double, TZAProcessOperation, TZAProgressPhase phase,
                                  bool&) {
        // This is not an archiver exception, so it goes past the choice of retry, ignore or abort
        // and reaches the caller of ExtractFiles unchanged.
        if (name == u"b.txt" && phase == ppProcess) throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(archive->ExtractFiles(u"*.*"), std::runtime_error);
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
    // The lock was released: another batch runs.
    archive->OnFileProgress = nullptr;
    archive->ExtractFiles(u"d.txt");
    // a.txt is left from the first batch and d.txt comes from the second. b.txt, which was in
    // progress when the handler threw, has not come back.
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "d.txt"}));
}

}  // namespace
}  // namespace folio
