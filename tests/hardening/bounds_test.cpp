// Bounds a hostile archive must not break: an entry never produces more than its declared
// uncompressed size, directory records whose local data overlaps (an overlap bomb) are refused,
// names crafted to share one bucket of the name index or to be all
// equal keep every lookup result, and counts the archive claims allocate nothing by themselves.
#include <gtest/gtest.h>

#include <string>

#include "tests/hardening/HardeningSupport.h"

namespace folio::hardening {
namespace {

class BoundsTest : public ::testing::Test {
protected:
    TempDir dir;
};

std::int64_t DeclaredSize(const TDirItem& item) {
    return item.CentralDir.unCompSize == 0xFFFFFFFFu ? static_cast<std::int64_t>(item.Zip64ExtInfo.uncompSize)
                                                     : static_cast<std::int64_t>(item.CentralDir.unCompSize);
}

// Each entry alone stays within its declared size, but the sum over many records is unbounded
// (2000 records here; a 600 KB file can declare 100 GB). Entries whose local data overlaps
// another entry's are refused before anything is written, as unzip 6.0-28 refuses them.
TEST_F(BoundsTest, OverlapBombEntriesAreRefusedWithNative8AndNothingIsWritten) {
    // 2000 directory records, each a 100,000-byte entry, all over one 100-odd-byte local entry.
    MakeFixture(dir.File("bomb.zip"), "bomb 2000 100000");
    QuietArchiver arc;
    std::vector<TZAErrorDetail> details;
    arc.OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t Native, std::int32_t,
                                   const String&, TZAAction& Action) {
        arc.failures.push_back(Native);
        details.push_back(arc.FailureDetail());
        Action = fxaIgnore;
    };
    arc.Open(dir.File("bomb.zip"));
    ASSERT_EQ(arc.DirManager()->CDir.Count(), 2000);
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(2000, 8));
    EXPECT_EQ(details, std::vector<TZAErrorDetail>(2000, TZAErrorDetail::Overlap));
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
    CountingStream out;
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"bomb01999.txt", out); }), 8);
    EXPECT_EQ(out.written, 0);
    EXPECT_STREQ(ZAErrorDetailText(TZAErrorDetail::Overlap), "overlaps another entry (possible zip bomb)");
}

TEST_F(BoundsTest, BombThatLiesAboutItsSizeStopsAtTheDeclaredSizeWithNative8) {
    // The data inflates to 10 MB, the directory declares 1000 bytes for each of 50 records.
    MakeFixture(dir.File("liar.zip"), "liar 50 1000 10000000");
    QuietArchiver arc;
    arc.Open(dir.File("liar.zip"));
    for (int i = 0; i < arc.DirManager()->CDir.Count(); ++i) {
        CountingStream out;
        EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(arc.DirManager()->CDir.GetItemPtr(i)->Name, out); }), 8);
        EXPECT_LE(out.written, 1000);
    }
    // On disk nothing of a failed entry stays.
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(50, 8));
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
}

TEST_F(BoundsTest, WithExtractCorruptedFilesTheOutputUpToTheDeclaredSizeStays) {
    MakeFixture(dir.File("liar.zip"), "liar 1 1000 10000000");
    QuietArchiver arc;
    arc.SetExtractCorruptedFiles(true);
    arc.Open(dir.File("liar.zip"));
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_TRUE(arc.failures.empty());
    ASSERT_EQ(TreeBelow(dir.File("out")).size(), 1u);
    EXPECT_EQ(ReadText(dir.File("out/bomb00000.txt")), std::string(1000, 'A'));
}

// Keeping damaged output does not reach overlapping entries: they are refused all the same.
TEST_F(BoundsTest, WithExtractCorruptedFilesOverlappingEntriesAreStillRefused) {
    MakeFixture(dir.File("liar.zip"), "liar 3 1000 10000000");
    QuietArchiver arc;
    arc.SetExtractCorruptedFiles(true);
    arc.Open(dir.File("liar.zip"));
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(3, 8));
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
}

// Compressed sizes near the top of what a stream offset holds, as a directory rebuilt from local
// headers may hand them on unchecked: the data size, the data's end and, for an encrypted entry,
// the size without the encryption header are computed without overflow, and such data, which
// would run past the end of the archive file, is cut off however far the sum saturates.
struct HugeSizeCase {
    const char* name;
    const char* zipOptions;  // Info-ZIP options the fixture is made with
    std::uint64_t compressedSize;
};

void PrintTo(const HugeSizeCase& c, std::ostream* os) { *os << c.name; }

class HugeCompressedSizeTest : public ::testing::TestWithParam<HugeSizeCase> {
protected:
    TempDir dir;
};

class DecodingArchiver : public QuietArchiver {
public:
    using TZABaseArchiver::DecodeItem;
    using TZABaseArchiver::FDecodeFailure;
};

TEST_P(HugeCompressedSizeTest, DataPastTheEndIsCutOffWithoutOverflow) {
    const HugeSizeCase& c = GetParam();
    const std::string text(300000, 'q');
    const std::string folder = FixtureStore().File("huge-source");
    FixtureStore().MakeOnce("huge-source", [&] { WriteText(folder + "/a.txt", text); });
    CopyFixture(StoreFixture(std::string("huge-") + c.name + ".zip",
                             [&](const std::string& out) {
                                 return "cd " + Quote(folder) + " && zip -q -X " + c.zipOptions + " " + Quote(out) +
                                        " a.txt";
                             }),
                dir.File("huge.zip"));
    DecodingArchiver arc;
    arc.SetPassword("pw");
    arc.Open(dir.File("huge.zip"));
    TDirItem item = *arc.DirManager()->CDir.GetItemPtr(0);
    item.CentralDir.compSize = 0xFFFFFFFFu;
    item.Zip64ExtInfo.compSize = c.compressedSize;
    TFileStream source(S(dir.File("huge.zip")), fmOpenRead | fmShareDenyNone);
    source.SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
    TMemoryStream out;
    EXPECT_FALSE(arc.DecodeItem(source, out, item));
    EXPECT_EQ(arc.FDecodeFailure, TZAErrorDetail::TruncatedData);
    EXPECT_TRUE(out.Bytes().empty());
    // The size the archive records decodes.
    source.SetPosition(static_cast<std::int64_t>(item.LocalHeaderOffset()));
    EXPECT_TRUE(arc.DecodeItem(source, out, *arc.DirManager()->CDir.GetItemPtr(0)));
    EXPECT_TRUE(out.Bytes() == std::vector<std::uint8_t>(text.begin(), text.end()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeCompressedSizeTest,
                         ::testing::Values(HugeSizeCase{"DeflatedJustBelow2To63", "", 0x7FFFFFFFFFFFFFF0ull},
                                           HugeSizeCase{"Deflated2To64Minus1", "", 0xFFFFFFFFFFFFFFFFull},
                                           HugeSizeCase{"StoredJustBelow2To63", "-0", 0x7FFFFFFFFFFFFFFFull},
                                           HugeSizeCase{"PkwareEncrypted2To63", "-P pw", 0x8000000000000000ull},
                                           HugeSizeCase{"PkwareEncrypted2To63Plus11", "-P pw", 0x800000000000000Bull}),
                         [](const ::testing::TestParamInfo<HugeSizeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Found by fuzz_extract: an uncompressed size of 0xFFFFFFFF sends the size check to the zip64
// field, which this entry does not have (so it declares 0), while the compressed size is a plain
// 32-bit value. The output stop used 0xFFFFFFFF and let the whole data through; it now stops at
// the size the check compares with. Rebuilt from a data descriptor and read from a directory.
struct LiarCase {
    const char* name;
    const char* fixture;
};

class UndeclaredZip64Test : public ::testing::TestWithParam<LiarCase> {
protected:
    TempDir dir;
};

TEST_P(UndeclaredZip64Test, OutputStopsAtTheSizeTheCheckExpects) {
    MakeFixture(dir.File("liar.zip"), std::string(GetParam().fixture) + " 20000");
    QuietArchiver arc;
    arc.Open(dir.File("liar.zip"));
    ASSERT_EQ(arc.DirManager()->CDir.Count(), 1);
    const TDirItem& item = *arc.DirManager()->CDir.GetItemPtr(0);
    ASSERT_EQ(item.CentralDir.unCompSize, 0xFFFFFFFFu);
    ASSERT_EQ(DeclaredSize(item), 0);
    CountingStream out;
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"liar.txt", out); }), 8);
    EXPECT_EQ(out.written, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UndeclaredZip64Test,
                         ::testing::Values(LiarCase{"DataDescriptor", "descriptorliar"},
                                           LiarCase{"CentralDirectory", "nozip64"}),
                         [](const ::testing::TestParamInfo<LiarCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// The other side of the same rule: an entry whose compressed size alone is in the zip64 field is
// well formed (Info-ZIP and Python read it; the fixture is made only when unzip tests it clean)
// and extracts whole.
TEST_F(BoundsTest, CompressedSizeAloneInZip64ExtractsWhole) {
    CopyFixture(StoreFixture("zip64split-tested-by-unzip.zip",
                             [](const std::string& out) {
                                 return "python3 " + FixtureScript() + " zip64split " + Quote(out) +
                                        " 3000 && unzip -tqq " + Quote(out) + " >/dev/null 2>&1";
                             }),
                dir.File("split.zip"));
    QuietArchiver arc;
    arc.Open(dir.File("split.zip"));
    TMemoryStream out;
    arc.ExtractToStream(u"split.bin", out);
    ASSERT_EQ(out.Size(), 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(out.Memory()[i], static_cast<std::uint8_t>((i * 7) & 0xFF)) << i;
}

// Each size field is resolved on its own for the progress maximum too: with the compressed size
// alone in the zip64 field the file's progress still runs up to 100 and not past it (it used to
// take the uncompressed size from the zip64 field as well, found 0 there and reported 150,000).
TEST_F(BoundsTest, CompressedSizeAloneInZip64ReportsProgressUpTo100) {
    MakeFixture(dir.File("split.zip"), "zip64split 3000");
    QuietArchiver arc;
    std::vector<double> reported;
    arc.OnFileProgress = [&](TComponent*, const String&, double Progress, TZAProcessOperation, TZAProgressPhase Phase,
                             bool&) {
        if (Phase == ppProcess) reported.push_back(Progress);
    };
    arc.Open(dir.File("split.zip"));
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"split.bin");
    EXPECT_TRUE(arc.failures.empty());
    ASSERT_FALSE(reported.empty());
    for (double progress : reported) EXPECT_LE(progress, 100.0);
    EXPECT_DOUBLE_EQ(reported.back(), 100.0);
    EXPECT_EQ(fs::file_size(dir.File("out/split.bin")), 3000u);
}

// 65,535 distinct names whose index hash is 0, so that they share a bucket at every table size;
// the count 0xFFFF also sends the load down the rebuild from local headers. Every name is found
// at its own entry. (The open time of this archive and of the next is measured in bench/hostile.)
TEST_F(BoundsTest, NamesThatShareOneHashBucketAreEachFoundAtTheirEntry) {
    MakeFixture(dir.File("collide.zip"), "collide 65535");
    QuietArchiver arc;
    arc.Open(dir.File("collide.zip"));
    TZADirArray& cdir = arc.DirManager()->CDir;
    ASSERT_EQ(cdir.Count(), 65535);
    for (int i = 0; i < cdir.Count(); i += 97) {
        const String name = cdir.GetItemPtr(i)->Name;
        ASSERT_EQ(TZAStringHash(1000).HashOf(name), 0u);
        int at = -1;
        ASSERT_TRUE(cdir.FileExists(UpperCase(name), at));
        EXPECT_EQ(at, i);
    }
    int at = 0;
    EXPECT_FALSE(cdir.FileExists(u"not there", at));
    EXPECT_EQ(at, -1);
    // The names spread over the buckets although their hash is the same: no chain walk of the
    // load (one per entry) can cost more than a few dozen comparisons.
    EXPECT_LT(cdir.NameIndex().ValueHashLongestChain(), 64u);
}

TEST_F(BoundsTest, EqualNamesAllLoadAndTheLastOneIsFound) {
    MakeFixture(dir.File("equal.zip"), "equal 65534");
    QuietArchiver arc;
    arc.Open(dir.File("equal.zip"));
    TZADirArray& cdir = arc.DirManager()->CDir;
    ASSERT_EQ(cdir.Count(), 65534);
    int at = -1;
    ASSERT_TRUE(cdir.FileExists(u"SAME.TXT", at));
    EXPECT_EQ(at, 65533);
    EXPECT_EQ(arc.FileCount(), 65534);
}

// Counts and sizes claimed by end records: nothing is allocated for them before the stream has
// shown that the records are there, so each open ends in an error of our hierarchy at once.
struct ClaimCase {
    const char* name;
    std::string bytes;
    bool openCorrupted;
};

std::string EndRecord(std::uint16_t entries, std::uint32_t dirSize, std::uint32_t dirOffset) {
    std::string r("PK\x05\x06", 4);
    auto put16 = [&](std::uint16_t v) { r += static_cast<char>(v & 0xFF), r += static_cast<char>(v >> 8); };
    auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v)), put16(static_cast<std::uint16_t>(v >> 16));
    };
    put16(0), put16(0), put16(entries), put16(entries), put32(dirSize), put32(dirOffset), put16(0);
    return r;
}

std::string Zip64Claim() {
    // A zip64 end record claiming 2^40 entries and a directory of 2^50 bytes, then its locator
    // and an end record that sends everything to zip64.
    std::string rec("PK\x06\x06", 4);
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) rec += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4), put(1ull << 40, 8), put(1ull << 40, 8),
        put(1ull << 50, 8), put(0, 8);
    std::string loc("PK\x06\x07", 4);
    auto putl = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) loc += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    putl(0, 4), putl(0, 8), putl(1, 4);
    return rec + loc + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
}

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {
protected:
    TempDir dir;
};

TEST_P(ClaimTest, OpenFailsCleanlyWithoutAllocatingForTheClaim) {
    WriteText(dir.File("claim.zip"), GetParam().bytes);
    QuietArchiver arc;
    arc.SetOpenCorruptedArchives(GetParam().openCorrupted);
    EXPECT_NE(NativeErrorOf([&] { arc.Open(dir.File("claim.zip")); }), 0);
    EXPECT_FALSE(arc.Active());
    arc.CloseArchive();
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimTest,
    ::testing::Values(ClaimCase{"MaxEntriesInA22ByteFile", EndRecord(0xFFFE, 0, 0), false},
                      ClaimCase{"MaxEntriesRebuiltFromNothing", EndRecord(0xFFFE, 0, 0), true},
                      ClaimCase{"DirectoryLargerThanTheFile", std::string(100, 'x') + EndRecord(5, 90, 10), false},
                      ClaimCase{"Zip64CountOfTwoToThe40", Zip64Claim(), false},
                      ClaimCase{"Zip64CountOfTwoToThe40Rebuilt", Zip64Claim(), true}),
    [](const ::testing::TestParamInfo<ClaimCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio::hardening
