// Extraction of archives written by other tools (Info-ZIP zip, Python's zipfile, self-extracting
// layouts), to streams and to disk, compared byte for byte with the files they were made from.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// The source tree every archive of this suite is made from.
const std::map<std::string, Bytes>& SourceFiles() {
    // Built once and returned by reference, so archives are written from and compared with the
    // same bytes. The empty file covers an entry without data. The two big ones ask for 3158073
    // and 5243657 bytes, neither a multiple of 1024, so their last block is a partial one for any
    // block size that is a multiple of 1 KiB.
    static const std::map<std::string, Bytes> files = {
        {"config.ini", SampleText(300, 3)},
        {"index.html", SampleText(4000, 4)},
        {"empty.txt", Bytes()},
        {"html/001/000.html", SampleText(20000, 5)},
        {"html/001/1.jpg", SampleNoise(100000, 6)},
        // Several blocks of compressed data (incompressible) and several of output.
        {"big/noise.bin", SampleNoise(3 * 1024 * 1024 + 12345, 8)},
        {"big/text.txt", SampleText(5 * 1024 * 1024 + 777, 9)},
    };
    return files;
}

// The book of the viewer's road: config, start page, pages, pictures, style and music.
const std::map<std::string, Bytes>& BookFiles() {
    // The mix of names matters to the viewer test: index.html and two further pages match *.html,
    // the other four files do not, and its exclusion mask splits them on that.
    static const std::map<std::string, Bytes> files = {
        {"config.ini", SampleText(200, 41)},         {"index.html", SampleText(3000, 42)},
        {"html/001/000.html", SampleText(5000, 43)}, {"html/001/001.html", SampleText(6000, 44)},
        {"html/001/1.jpg", SampleNoise(40000, 45)},  {"html/css/style.css", SampleText(900, 46)},
        {"bgmusic.mp3", SampleNoise(150000, 47)},
    };
    return files;
}

// The archives of this suite, each made on first use, once per run (tests/support/SharedFixtures.h).
class ArchiveFixtures {
public:
    // Writes the source tree but only registers how to make the archives; each recipe runs when
    // File() first asks for its name. The recipes capture this, so the object must stay where it
    // was built, which the static in Fixtures() ensures.
    ArchiveFixtures() {
        const std::string src = dir.File("src");
        dir.MakeOnce("src", [&] {
            for (const auto& [name, bytes] : SourceFiles()) WriteFileBytes(src + "/" + name, bytes);
        });
        // Running zip inside the source folder keeps entry names relative, such as
        // html/001/000.html, so they match the keys of SourceFiles().
        const std::string cd = "cd " + Quote(src) + " && ";
        // Returns a recipe that runs long after the constructor has ended, so the locals are
        // captured by value. The name given here must equal the recipe's key in the table, because
        // File() returns the path built from the key.
        const auto zip = [=, this](const char* options, const char* name) {
            return [=, this] { RunOrThrow(cd + "zip -q -r -X " + options + " " + Quote(dir.File(name)) + " ."); };
        };
        // Self-extracting layouts: a program stub in front, offsets adjusted (zip -A) or left
        // relative to the archive.
        const auto sfx = [this](bool adjust) {
            return [=, this] {
                WriteFileBytes(dir.File("stub.bin"), SampleNoise(70000, 11));
                const char* name = adjust ? "sfx-adjusted.exe" : "sfx-relative.exe";
                // The archive comes through File(), not dir.File(), so it is made first if no test
                // has asked for it yet. Its first local header, at offset 0 in deflated.zip, then
                // lies at byte 70000 behind the stub.
                RunOrThrow("cat " + Quote(dir.File("stub.bin")) + " " + Quote(File("deflated.zip")) + " > " +
                           Quote(dir.File(name)));
                // After the adjustment the directory records 70000 for that first header; without
                // it the 0 stays, and the reader has to work out the length of the prefix itself.
                if (adjust) RunOrThrow("zip -q -A " + Quote(dir.File(name)));
            };
        };
        recipes_ = {
            {"deflated.zip", zip("", "deflated.zip")},
            {"stored.zip", zip("-0", "stored.zip")},
            {"encrypted.zip", zip("-P secret", "encrypted.zip")},
            {"encrypted-stored.zip", zip("-P secret -0", "encrypted-stored.zip")},
            // Written to a pipe, zip cannot seek back: sizes and CRC go to data descriptors (flag bit 3).
            {"streamed.zip",
             [=, this] { RunOrThrow(cd + "zip -q -r -X -P secret - . | cat > " + Quote(dir.File("streamed.zip"))); }},
            {"python.zip", [=, this] { MakeFixture("tree " + Quote(dir.File("python.zip")) + " " + Quote(src)); }},
            {"sfx-relative.exe", sfx(false)},
            {"sfx-adjusted.exe", sfx(true)},
            // Two entries whose names differ only in letter case.
            {"cases.zip",
             [this] {
                 // Writing the entries from strings needs no files on disk, so it also works on a
                 // file system that cannot hold both names. The order is fixed: index 0 holds
                 // "upper" and index 1 "lower", which the test by index relies on.
                 RunOrThrow(
                     "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                     "z.writestr('Read.me','upper'); z.writestr('read.me','lower'); z.close()\" " +
                     Quote(dir.File("cases.zip")));
             }},
            {"dup.zip",
             [this] { MakeFixture("names " + Quote(dir.File("dup.zip")) + " index.html html/001/index.html"); }},
            // A book-like self-extracting file: every file entry deflated and PKWARE-encrypted
            // behind a program stub.
            {"folio.exe",
             [this] {
                 // The book gets a folder of its own, so its files never mix with the tree that
                 // the other archives pack.
                 const std::string book = dir.File("folio.exe.src");
                 for (const auto& [name, bytes] : BookFiles()) WriteFileBytes(book + "/" + name, bytes);
                 RunOrThrow("cd " + Quote(book) + " && zip -q -r -X -P t4Rq8vNz2Lw6 " + Quote(book + ".zip") +
                            " config.ini index.html html bgmusic.mp3");
                 WriteFileBytes(book + ".stub", SampleNoise(300000, 48));
                 // The stub moves every header 300000 bytes back, and zip -A rewrites the recorded
                 // offsets to match. It has to run after cat, on the joined file.
                 RunOrThrow("cat " + Quote(book + ".stub") + " " + Quote(book + ".zip") + " > " +
                            Quote(dir.File("folio.exe")) + " && zip -q -A " + Quote(dir.File("folio.exe")));
             }},
        };
    }

    // The path of a fixture archive, made now if it is not there yet.
    std::string File(const std::string& name) {
        // A name is recorded only after its recipe has returned, so one that throws is tried again
        // at the next request. An unknown name makes at() throw std::out_of_range.
        if (!made_.count(name)) {
            dir.MakeWithHostTools(name, recipes_.at(name));
            made_.insert(name);
        }
        return dir.File(name);
    }

    SharedFixtures dir{"extract-archives"};

private:
    // Recipes are keyed by archive file name; made_ holds the names already requested in this
    // process.
    std::map<std::string, std::function<void()>> recipes_;
    std::set<std::string> made_;
};

// Made on first use.
ArchiveFixtures& Fixtures() {
    static ArchiveFixtures fixtures;
    return fixtures;
}

// Holds a file name and not a path, so registering the cases at program start builds no archive;
// Path() resolves it when a test runs.
struct ArchiveCase {
    const char* name;
    const char* file;
    const char* password;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class ToolArchiveTest : public ::testing::TestWithParam<ArchiveCase> {
protected:
    // Both tests end by checking that no prompt was shown, so prompts from earlier tests must not
    // be counted.
    void SetUp() override { headless::ResetDialogs(); }
    std::string Path() const { return Fixtures().File(GetParam().file); }
};

TEST_P(ToolArchiveTest, EveryFileExtractsToAStreamByteForByte) {
    OpenedArchive archive(Path(), GetParam().password);
    for (const auto& [name, bytes] : SourceFiles()) {
        const Bytes got = ExtractBytes(*archive, S(name));
        // The size is compared on its own because a mismatch then prints both numbers; the content
        // check only names the file.
        EXPECT_EQ(got.size(), bytes.size()) << name;
        EXPECT_TRUE(got == bytes) << name;
    }
    // The password given at opening must be enough for every entry, without the password dialog
    // ever appearing.
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

TEST_P(ToolArchiveTest, ExtractFilesRecreatesTheTreeOnDisk) {
    TempDir out;
    OpenedArchive archive(Path(), GetParam().password);
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*", 511, String());
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : SourceFiles()) {
        expected.push_back(name);
        EXPECT_TRUE(ReadFileBytes(out.File(name)) == bytes) << name;
    }
    std::sort(expected.begin(), expected.end());
    // Comparing the whole list catches surplus files as well as missing ones; the loop above would
    // notice only the latter.
    EXPECT_EQ(FilesBelow(out.Path()), expected);
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, ToolArchiveTest,
                         ::testing::Values(ArchiveCase{"InfoZipDeflated", "deflated.zip", ""},
                                           ArchiveCase{"InfoZipStored", "stored.zip", ""},
                                           ArchiveCase{"InfoZipEncrypted", "encrypted.zip", "secret"},
                                           ArchiveCase{"InfoZipEncryptedStored", "encrypted-stored.zip", "secret"},
                                           ArchiveCase{"InfoZipStreamedWithDataDescriptors", "streamed.zip", "secret"},
                                           ArchiveCase{"PythonZipfile", "python.zip", ""},
                                           ArchiveCase{"SfxWithAdjustedOffsets", "sfx-adjusted.exe", ""},
                                           ArchiveCase{"SfxWithRelativeOffsets", "sfx-relative.exe", ""}),
                         [](const ::testing::TestParamInfo<ArchiveCase>& testInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the cases carry their own names instead of reusing file
                             // names with dots and hyphens.
                             return std::string(testInfo.param.name);
                         });

// Guards the fixture itself: if zip wrote sizes and CRC into the local headers after all, the
// streamed case above would still pass but would no longer test data descriptors.
TEST(ToolArchiveFixtureTest, StreamedArchiveReallyUsesDataDescriptors) {
    OpenedArchive archive(Fixtures().File("streamed.zip"), "secret");
    TZADirArray& dir = archive->DirManager()->CDir;
    ASSERT_GT(dir.Count(), 0);
    for (int i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = *dir.GetItemPtr(i);
        // zip -r also stores the folders as entries, with names ending in a slash. They have no
        // data to encrypt or describe, so the flags are checked on files only.
        if (item.Name.back() == u'/') continue;
        // Bit 3 (0x08) announces a data descriptor and bit 0 (0x01) an encrypted entry.
        EXPECT_TRUE(item.CentralDir.genPurposeFlag & 0x08) << U8(item.Name);
        EXPECT_TRUE(item.CentralDir.genPurposeFlag & 0x01) << U8(item.Name);
    }
}

TEST(ToolArchiveFixtureTest, LargeEntriesSpanSeveralBlocks) {
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    TZAArchiveItem item;
    ASSERT_TRUE(archive->FindFirst(u"big/noise.bin", item, 10431));
    // Noise hardly compresses, so the 3158073 bytes asked for stay above 3145728 even when packed.
    // The text does compress, so for that file the unpacked size is checked: 5243657 against
    // 5242880.
    EXPECT_GT(item.CompressedSize, 3 * 1024 * 1024);
    ASSERT_TRUE(archive->FindFirst(u"big/text.txt", item, 10431));
    EXPECT_GT(item.UncompressedSize, 5 * 1024 * 1024);
}

TEST(ExtractToStreamTest, WritesFromTheStreamsPosition) {
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    TMemoryStream stream;
    const Bytes prefix = {1, 2, 3};
    // Leaves the position at 3. The extraction has to go on from there, neither rewinding the
    // stream nor dropping what it already holds.
    stream.WriteBuffer(prefix.data(), 3);
    archive->ExtractToStream(u"config.ini", stream);
    Bytes expected = prefix;
    const Bytes& config = SourceFiles().at("config.ini");
    expected.insert(expected.end(), config.begin(), config.end());
    EXPECT_TRUE(stream.Bytes() == expected);
}

TEST(ExtractToStreamTest, FindsANameInOtherLetterCaseOrWithBackslashes) {
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    // The lookup by name folds letter case and treats a backslash as a slash, so both spellings
    // reach the stored entry.
    EXPECT_TRUE(ExtractBytes(*archive, u"CONFIG.INI") == SourceFiles().at("config.ini"));
    EXPECT_TRUE(ExtractBytes(*archive, u"html\\001\\000.html") == SourceFiles().at("html/001/000.html"));
}

TEST(ExtractToStreamTest, MissingNameRaises15AndRestoresRecurse) {
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    TMemoryStream stream;
    try {
        archive->ExtractToStream(u"nope.txt", stream);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 15);
        // The message starts with the component's name and pads the native number to five digits,
        // so 15 appears as 00015.
        EXPECT_EQ(e.Message(), u"Archiver: File \"nope.txt\" not found - Native error: 00015");
    }
    // Checked after the exception: a failed lookup must not leave Recurse off, or a later
    // ExtractFiles on the same archiver would stop matching names in subfolders.
    EXPECT_TRUE(archive->Options().Recurse);
}

TEST(ExtractToStreamTest, ClosedArchiveRaises13) {
    // Never opened and without a file name; both entry points must refuse with 13 before they look
    // for any entry.
    TZipArchiver archiver;
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archiver.ExtractToStream(u"a", stream); }), 13);
    EXPECT_EQ(NativeErrorOf([&] { archiver.ExtractFiles(u"*.*"); }), 13);
}

TEST(ExtractToStreamTest, ReportsStartProcessAndEndInOrder) {
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    std::vector<std::string> events;
    archive->OnOverallProgress = [&](TComponent* sender, double progress, TZAProcessOperation op,
                                     TZAProgressPhase phase, bool&) {
        EXPECT_EQ(sender, archive.archiver.get());
        EXPECT_EQ(op, poExtract);
        // Progress events in between are left out of the list because their number depends on how
        // the data is split into blocks.
        if (phase != ppProcess)
            events.push_back("overall " + std::to_string(phase) + " " + std::to_string(int(progress)));
    };
    // Starts below any real percentage, so the first event passes the ordering check, and the
    // final check for at least 0 proves that at least one progress event came.
    double lastFile = -1;
    archive->OnFileProgress = [&](TComponent*, const String& name, double progress, TZAProcessOperation,
                                  TZAProgressPhase phase, bool&) {
        EXPECT_EQ(name, u"html/001/000.html");
        if (phase == ppProcess) {
            EXPECT_GE(progress, lastFile);
            EXPECT_LE(progress, 100.0);
            lastFile = progress;
        } else {
            events.push_back("file " + std::to_string(phase) + " " + std::to_string(int(progress)));
        }
    };
    TMemoryStream stream;
    archive->ExtractToStream(u"html/001/000.html", stream);
    // Phase 0 is the start and 2 the end. The file reports no start of its own here, and its end
    // comes before the overall end.
    EXPECT_EQ(events, (std::vector<std::string>{"overall 0 0", "file 2 100", "overall 2 100"}));
    EXPECT_GE(lastFile, 0.0);
}

// By index a caller reaches each of two entries whose names differ only in letter case (a lookup
// by name folds case and finds only one of them), with the same events as by name.
TEST(ExtractToStreamTest, ByIndexReachesEachOfTwoNamesThatDifferInCase) {
    OpenedArchive archive(Fixtures().File("cases.zip"));
    int overallEnds = 0;
    archive->OnOverallProgress = [&](TComponent*, double, TZAProcessOperation, TZAProgressPhase phase, bool&) {
        if (phase == ppEnd) ++overallEnds;
    };
    TMemoryStream first, second;
    archive->ExtractToStream(0, first);
    archive->ExtractToStream(1, second);
    EXPECT_EQ(std::string(first.Bytes().begin(), first.Bytes().end()), "upper");
    EXPECT_EQ(std::string(second.Bytes().begin(), second.Bytes().end()), "lower");
    // Each call by index is an operation of its own and reports its own end, so two calls give
    // two.
    EXPECT_EQ(overallEnds, 2);
    TMemoryStream outside;
    // With two entries the valid indexes are 0 and 1. One past the end and a negative index fail
    // alike with 16, not with the 15 of a name that is not found.
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(2, outside); }), 16);
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(-1, outside); }), 16);
}

TEST(ExtractFilesTest, WithoutRecurseAPlainNameTakesTheSingleEntryShortcut) {
    TempDir out;
    OpenedArchive archive(Fixtures().File("dup.zip"));
    archive->SetBaseDir(out.PathS());
    // Recurse is still on here, so a name without a folder matches in every folder and both
    // entries come out.
    archive->ExtractFiles(u"index.html", 10431, String());
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"html/001/index.html", "index.html"}));
    // A fresh folder, since files left by the first extraction would hide what the second one
    // wrote.
    TempDir out2;
    archive->SetBaseDir(out2.PathS());
    archive->Options().Recurse = false;
    archive->ExtractFiles(u"index.html", 10431, String());
    EXPECT_EQ(FilesBelow(out2.Path()), (std::vector<std::string>{"index.html"}));
}

TEST(ExtractFilesTest, NothingMatchingIsNoError) {
    TempDir out;
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    archive->SetBaseDir(out.PathS());
    int overall = 0;
    archive->OnOverallProgress = [&](TComponent*, double, TZAProcessOperation, TZAProgressPhase, bool&) { ++overall; };
    // Unlike ExtractToStream, which raises 15 for a missing name, a mask without matches is a
    // normal empty batch that still reports its start and end.
    archive->ExtractFiles(u"*.nothing", 10431, String());
    EXPECT_TRUE(FilesBelow(out.Path()).empty());
    EXPECT_EQ(overall, 2);  // start and end of the batch
}

TEST(ExtractFilesTest, SetsTheEntryTimeOnTheFile) {
    TempDir out;
    OpenedArchive archive(Fixtures().File("deflated.zip"));
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"index.html");
    TZAArchiveItem item;
    ASSERT_TRUE(archive->FindFirst(u"index.html", item, 10431));
    // Packs the DOS date into the high 16 bits and the time into the low ones, the form FileAge is
    // compared in. For 2 January 2024, 12:00:00 the words are 0x5822 and 0x6000, giving
    // 0x58226000. The date is widened to unsigned first because from 2044 on its top bit is set
    // and would be shifted into the sign.
    const std::int32_t entryTime =
        static_cast<std::int32_t>((std::uint32_t(item.LastModFileDate) << 16) | item.LastModFileTime);
    EXPECT_EQ(FileAge(S(out.File("index.html"))), entryTime);
}

// The viewer's road through the engine on a book-like self-extracting file: every file entry
// deflated and PKWARE-encrypted behind a program stub, opened the way the viewer opens it.
TEST(ViewerRoadTest, SettingsStartPageNonPagesAndOnePage) {
    headless::ResetDialogs();
    TempDir work;
    const std::map<std::string, Bytes>& book = BookFiles();

    TZipArchiver archiver;
    archiver.Name = u"Archiver";
    // Has no effect while the folder is empty; it decides the second visit at the end of the test.
    archiver.Options().OverwriteMode = omNever;
    archiver.SetFileName(S(Fixtures().File("folio.exe")));
    archiver.OpenArchive();
    // Set after opening, which works because the directory is readable without the password; only
    // extracting an entry needs it. It stays set across the later closing and opening, so it is
    // given once.
    archiver.SetPassword("t4Rq8vNz2Lw6");
    TMemoryStream settings;
    archiver.ExtractToStream(u"config.ini", settings);
    archiver.CloseArchive();
    EXPECT_TRUE(settings.Bytes() == book.at("config.ini"));

    const std::string root = work.File("root");
    archiver.SetBaseDir(S(root + "/"));
    archiver.OpenArchive(fmShareDenyNone);
    // The start page needs a call of its own because the next one excludes all *.html files,
    // index.html among them.
    archiver.ExtractFiles(u"index.html", 10431, String());
    archiver.ExtractFiles(u"*.*", 511, u"*.html");
    archiver.CloseArchive();
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"bgmusic.mp3", "config.ini", "html/001/1.jpg",
                                                          "html/css/style.css", "index.html"}));

    archiver.OpenArchive(fmShareDenyNone);
    // A path with backslashes picks exactly one page; the other page in the same folder must still
    // be missing afterwards.
    archiver.ExtractFiles(u"html\\001\\001.html", 10431, String());
    archiver.CloseArchive();
    for (const auto& name : FilesBelow(root)) EXPECT_TRUE(ReadFileBytes(root + "/" + name) == book.at(name)) << name;
    EXPECT_TRUE(fs::exists(root + "/html/001/001.html"));
    EXPECT_FALSE(fs::exists(root + "/html/001/000.html"));

    // A second visit with omNever leaves what is on disk alone.
    WriteText(root + "/index.html", "kept");
    archiver.OpenArchive(fmShareDenyNone);
    archiver.ExtractFiles(u"index.html", 10431, String());
    archiver.CloseArchive();
    // Extraction would have restored the page from the book. The four bytes show that it was
    // skipped, and the empty prompt list that omNever did not ask first.
    EXPECT_EQ(ReadFileBytes(root + "/index.html"), (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

}  // namespace
}  // namespace folio
