// Archives whose central directory is missing or damaged, rebuilt from their local headers: the
// archiver says that it rebuilt the catalogue, an entry whose data was cut off stays in the
// catalogue and fails with native 8, an empty file stays a file, zip64 local headers are read, and
// a file of nothing but signatures is not an archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/hardening/HardeningSupport.h"

namespace folio::hardening {
namespace {

using folio::testing::Bytes;
using folio::testing::ReadFileBytes;
using folio::testing::SampleNoise;
using folio::testing::SampleText;
using folio::testing::WriteFileBytes;

// The names of the catalogue, in its order.
std::vector<String> Names(QuietArchiver& arc) {
    std::vector<String> names;
    const TZADirArray& cdir = arc.DirManager()->CDir;
    for (int i = 0; i < cdir.Count(); ++i) names.push_back(cdir.GetItemPtr(i)->Name);
    return names;
}

const TDirItem& Entry(QuietArchiver& arc, const String& name) {
    int at = -1;
    if (!arc.DirManager()->CDir.FileExists(name, at)) throw std::runtime_error("no entry " + U8(name));
    return *arc.DirManager()->CDir.GetItemPtr(at);
}

// How a damaged archive is made from one written by a peer tool, and what the rebuild makes of it.
struct DamageCase {
    const char* name;
    const char* writer;           // make_fixtures.py recipe of the intact archive
    std::size_t keep;             // bytes of it left after a cut; 0: the directory is removed instead
    std::vector<String> entries;  // catalogue after the rebuild
    std::vector<String> lost;     // entries that fail with native 8, in batch order
};

class DamagedArchive : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override {
        const DamageCase& c = GetParam();
        if (c.keep == 0) {
            CopyFixture(StoreFixtureWithoutDirectory(c.writer), dir.File("damaged.zip"));
        } else {
            WriteText(dir.File("damaged.zip"), ReadText(StoreFixture(c.writer)).substr(0, c.keep));
        }
        arc.Open(dir.File("damaged.zip"));
    }
    TempDir dir;
    QuietArchiver arc;
};

TEST_P(DamagedArchive, IsRecoveredAndEveryEntryWhoseDataIsCutOffFailsWithNative8) {
    EXPECT_TRUE(arc.Recovered());
    EXPECT_EQ(Names(arc), GetParam().entries);
    arc.OnProcessFileFailure = [&](TComponent*, const String& FileName, TZAProcessOperation, std::int32_t Native,
                                   std::int32_t, const String&, TZAAction& Action) {
        arc.failures.push_back(Native);
        arc.failedNames.push_back(FileName);
        Action = fxaIgnore;
    };
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failedNames, GetParam().lost);
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(GetParam().lost.size(), 8));
    // What is not lost is written whole; a lost entry leaves nothing.
    for (const String& name : GetParam().entries) {
        const std::string path = dir.File("out/" + U8(name));
        const bool lost = std::find(GetParam().lost.begin(), GetParam().lost.end(), name) != GetParam().lost.end();
        if (lost) {
            EXPECT_FALSE(fs::exists(path)) << U8(name);
        } else if (name.back() == u'/') {
            EXPECT_TRUE(fs::is_directory(path)) << U8(name);
        } else {
            ASSERT_TRUE(fs::is_regular_file(path)) << U8(name);
            EXPECT_EQ(fs::file_size(path), Entry(arc, name).UncompressedSize()) << U8(name);
        }
    }
    arc.CloseArchive();
    EXPECT_FALSE(arc.Recovered());
}

const std::vector<String> kAll{u"a.txt", u"b.bin", u"empty.txt", u"d/"};

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedArchive,
    ::testing::Values(
        // A download cut short in the middle of b.bin: its header is there, its data is not.
        DamageCase{"CutInTheFirstEntry", "zip64local", 300, {u"a.txt"}, {u"a.txt"}},
        DamageCase{"DirectoryGone", "streamed", 0, kAll, {}},
        DamageCase{"CutInStreamedData", "streamed", 200000, {u"a.txt", u"b.bin"}, {u"b.bin"}},
        DamageCase{"Zip64DirectoryGone", "zip64local", 0, {u"a.txt", u"b.bin", u"empty.txt"}, {}},
        DamageCase{"Zip64StreamedDirectoryGone", "streamed zip64", 0, kAll, {}},
        DamageCase{"Zip64CutInStreamedData", "streamed zip64", 200000, {u"a.txt", u"b.bin"}, {u"b.bin"}}),
    [](const ::testing::TestParamInfo<DamageCase>& testInfo) { return std::string(testInfo.param.name); });

// Info-ZIP's archive cut short inside a stored entry whose size exceeds what is left of the file:
// the entry used to vanish from the catalogue; now it is listed and fails.
TEST(Recovery, EntryWhoseDataRunsPastTheEndOfTheFileStaysAndFails) {
    TempDir dir;
    const std::string source = FixtureStore().File("stored-source");
    FixtureStore().MakeOnce("stored-source", [&] {
        WriteText(source + "/a.txt", "hello\n");
        std::string noise;
        for (std::uint32_t i = 0; i < 300000; ++i) noise.push_back(static_cast<char>((i * 7919u + i / 251) % 253));
        WriteText(source + "/big.bin", noise);
    });
    const std::string whole = StoreFixture("stored-by-zip.zip", [&](const std::string& out) {
        return "cd " + Quote(source) + " && zip -q -0 " + Quote(out) + " a.txt big.bin";
    });
    WriteText(dir.File("cut.zip"), ReadText(whole).substr(0, 200000));
    QuietArchiver arc;
    arc.Open(dir.File("cut.zip"));
    EXPECT_TRUE(arc.Recovered());
    EXPECT_EQ(Names(arc), (std::vector<String>{u"a.txt", u"big.bin"}));
    CountingStream out;
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"big.bin", out); }), 8);
    TMemoryStream a;
    arc.ExtractToStream(u"a.txt", a);
    EXPECT_EQ(a.Size(), 6);
}

// A book or self-extractor cut short: a program image that holds stray local-header signatures
// (one with no name, one whose name is no name, one that looks whole but declares data running
// over the archive, one whose data nothing follows) with a zip appended, cut by an interrupted
// download. The rebuild takes only the real headers, lists every entry, and only the cut one fails.
struct CutBookCase {
    const char* name;
    std::size_t cut;  // bytes cut from the end
    std::vector<String> entries;
    std::vector<String> lost;
};

class CutBook : public ::testing::TestWithParam<CutBookCase> {};

std::string StrayHeader(std::uint16_t version, std::uint16_t method, std::uint32_t compSize, const std::string& name,
                        std::uint16_t flags = 0) {
    std::string h = "PK\x03\x04";
    auto put = [&h](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(version, 2);
    put(flags, 2);
    put(method, 2);
    put(0, 8);  // time, date, CRC-32
    put(compSize, 4);
    put(compSize, 4);
    put(name.size(), 2);
    put(0, 2);
    return h + name;
}

TEST_P(CutBook, ListsEveryEntryAndFailsTheCutOneByName) {
    TempDir dir;
    WriteFileBytes(dir.File("src/config.ini"), SampleText(300, 41));
    WriteFileBytes(dir.File("src/index.html"), SampleText(6000, 42));
    WriteFileBytes(dir.File("src/last.bin"), SampleNoise(9000, 43));
    const std::string source = FixtureStore().File("book-source");
    FixtureStore().MakeOnce("book-source", [&] { fs::copy(fs::path(S(dir.File("src"))), fs::path(S(source))); });
    const std::string archive = StoreFixture("encrypted-by-zip.zip", [&](const std::string& out) {
        return "cd " + Quote(source) + " && zip -q -X -P pw " + Quote(out) + " config.ini index.html last.bin";
    });
    const Bytes noise = SampleNoise(20000, 44);
    std::string stub =
        "\x7f"
        "ELF" +
        std::string(noise.begin(), noise.begin() + 4000);
    stub += StrayHeader(0, 0, 0, "");  // no name
    stub += std::string(noise.begin() + 4000, noise.begin() + 8000);
    stub += StrayHeader(20, 8, 40, "\x01\x02\x03");  // a name that is no name
    stub += std::string(noise.begin() + 8000, noise.begin() + 12000);
    stub += StrayHeader(20, 8, 9000, "setup.dat");  // data declared to run over the archive
    stub += std::string(noise.begin() + 12000, noise.begin() + 16000);
    stub += StrayHeader(10, 0, 60, "text.rsrc");  // a plausible header nothing follows
    stub += std::string(noise.begin() + 16000, noise.end());
    const std::string book = stub + ReadText(archive);
    WriteText(dir.File("cut.zip"), book.substr(0, book.size() - GetParam().cut));

    QuietArchiver arc;
    arc.SetPassword("pw");
    arc.Open(dir.File("cut.zip"));
    EXPECT_TRUE(arc.Recovered());
    EXPECT_EQ(Names(arc), GetParam().entries);
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*");
    EXPECT_EQ(arc.failedNames, GetParam().lost);
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(GetParam().lost.size(), 8));
    for (const String& name : GetParam().entries) {
        const bool lost = std::find(GetParam().lost.begin(), GetParam().lost.end(), name) != GetParam().lost.end();
        if (lost) EXPECT_FALSE(fs::exists(dir.File("out/" + U8(name)))) << U8(name);
        else
            EXPECT_TRUE(ReadFileBytes(dir.File("out/" + U8(name))) == ReadFileBytes(dir.File("src/" + U8(name))))
                << U8(name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutBook,
    ::testing::Values(CutBookCase{"EndRecordGone", 22, {u"config.ini", u"index.html", u"last.bin"}, {}},
                      CutBookCase{"DirectoryCut", 150, {u"config.ini", u"index.html", u"last.bin"}, {}},
                      CutBookCase{"LastEntryCut", 5000, {u"config.ini", u"index.html", u"last.bin"}, {u"last.bin"}}),
    [](const ::testing::TestParamInfo<CutBookCase>& testInfo) { return std::string(testInfo.param.name); });

// A name marked UTF-8 (bit 11) in a rebuilt catalogue is read as UTF-8 whatever the ANSI code
// page; it used to go through the ANSI page, so on Windows (1252) "café" came out as "cafÃ©".
// A name without the mark still reads in the ANSI page. Two empty stored entries, no directory.
TEST(Recovery, NameMarkedUtf8IsReadAsUtf8WhateverTheAnsiCodePage) {
    struct Pages {
        Pages() { SetCurrentCodePages({1252, 437, 437}); }
        ~Pages() { ResetCurrentCodePages(); }
    } western;
    TempDir dir;
    WriteText(dir.File("names.zip"), StrayHeader(20, 0, 0, "caf\xC3\xA9/\xE4\xB9\xA6.txt", 0x0800) +
                                         StrayHeader(20, 0, 0, "r\xE9sum\xE9.txt"));
    QuietArchiver arc;
    arc.Open(dir.File("names.zip"));
    ASSERT_TRUE(arc.Recovered());
    EXPECT_EQ(Names(arc), (std::vector<String>{u"caf\u00E9/\u4E66.txt", u"r\u00E9sum\u00E9.txt"}));
}

TEST(Recovery, ArchiveWhoseDirectoryIsReadIsNotRecovered) {
    TempDir dir;
    MakeFixture(dir.File("whole.zip"), "streamed");
    QuietArchiver arc;
    EXPECT_FALSE(arc.Recovered());
    arc.Open(dir.File("whole.zip"));
    EXPECT_FALSE(arc.Recovered());
    EXPECT_EQ(Names(arc), kAll);
}

// In a rebuild only the name tells a folder: an empty file used to become a folder and was never
// created; "\" ends a folder name as "/" does.
TEST(Recovery, EmptyFileIsAFileAndANameEndingInASeparatorIsAFolder) {
    TempDir dir;
    const std::string make = FixtureStore().File("separators.py");
    FixtureStore().MakeOnce("separators.py", [&] {
        WriteText(
            make,
            "import zipfile,sys\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    for n in ['empty.txt', 'win\\\\', 'unix/', 'full.txt']:\n"
            "        z.writestr(zipfile.ZipInfo(n, (2024, 5, 17, 10, 30, 0)), b'' if n != 'full.txt' else b'x')\n");
    });
    CopyFixture(StoreFixture("separators-nodir.zip",
                             [&](const std::string& out) {
                                 return "python3 " + Quote(make) + " " + Quote(out + ".whole") + " && python3 " +
                                        FixtureScript() + " nodir " + Quote(out + ".whole") + " " + Quote(out);
                             }),
                dir.File("nodir.zip"));
    QuietArchiver arc;
    arc.Open(dir.File("nodir.zip"));
    ASSERT_TRUE(arc.Recovered());
    EXPECT_FALSE(Entry(arc, u"empty.txt").IsDirectory());
    EXPECT_FALSE(Entry(arc, u"full.txt").IsDirectory());
    EXPECT_TRUE(Entry(arc, u"win\\").IsDirectory());
    EXPECT_TRUE(Entry(arc, u"unix/").IsDirectory());
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_TRUE(arc.failures.empty());
    ASSERT_TRUE(fs::is_regular_file(dir.File("out/empty.txt")));
    EXPECT_EQ(fs::file_size(dir.File("out/empty.txt")), 0u);
}

// Zip64 local headers (32-bit sizes all ones) are read through their zip64 field; they used to be
// skipped, so the rebuilt archive looked empty.
TEST(Recovery, Zip64LocalHeadersGiveTheirSizesFromTheZip64Field) {
    TempDir dir;
    CopyFixture(StoreFixtureWithoutDirectory("zip64local"), dir.File("nodir.zip"));
    QuietArchiver arc;
    arc.Open(dir.File("nodir.zip"));
    const TDirItem& b = Entry(arc, u"b.bin");
    EXPECT_EQ(b.CentralDir.compSize, 0xFFFFFFFFu);
    EXPECT_EQ(b.UncompressedSize(), 3000u);
    TMemoryStream out;
    arc.ExtractToStream(u"b.bin", out);
    EXPECT_EQ(out.Size(), 3000);
}

// A file of local-header signatures and nothing else: no header in it makes an entry, so it is
// not an archive (it used to open as an empty one, after one stream-size query per signature).
TEST(Recovery, SignaturesWithoutAnyEntryAreNotAnArchive) {
    TempDir dir;
    MakeFixture(dir.File("sig.zip"), "signatures 1000000");
    QuietArchiver arc;
    EXPECT_EQ(NativeErrorOf([&] { arc.Open(dir.File("sig.zip")); }), 35);
    EXPECT_FALSE(arc.Active());
}

}  // namespace
}  // namespace folio::hardening
