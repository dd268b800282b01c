// Deflate data that ends exactly at a block boundary, and seeded byte mutations of small archives:
// every entry either extracts or fails with an exception of the system, and never produces more
// than its declared size.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// The using declaration makes ExtractItemToStream public, so that a test can extract an entry by
// its index into a stream.
class TRobustArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::ExtractItemToStream;
};

// The archives of this file, made once per run (tests/support/SharedFixtures.h).
SharedFixtures& Store() {
    static SharedFixtures store("robustness");
    return store;
}

class BlockBoundaryTest : public ::testing::TestWithParam<int> {};

TEST_P(BlockBoundaryTest, DeflateDataEndingAtABlockEdgeCompletes) {
    const std::string name = "r" + std::to_string(GetParam()) + ".zip";
    const std::string zip = Store().File(name);
    Store().MakeWithHostTools(
        name, [&] { MakeFixture("rawdeflate " + Quote(zip) + " r.bin " + std::to_string(GetParam())); });
    OpenedArchive archive(zip);
    TZAArchiveItem item;
    ASSERT_TRUE(archive->FindFirst(u"r.bin", item, 10431));
    ASSERT_EQ(item.CompressedSize, GetParam());
    EXPECT_TRUE(ExtractBytes(*archive, u"r.bin") == ReadFileBytes(zip + ".content"));
}

// 1048576 is 2^20, tried with one byte less and one more; 2097152 ends at the second such edge.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockBoundaryTest, ::testing::Values(1048575, 1048576, 1048577, 2097152),
                         [](const ::testing::TestParamInfo<int>& testInfo) { return std::to_string(testInfo.param); });

TEST(MutationTest, MutatedArchivesFailCleanlyAndNeverPassTheDeclaredSize) {
    TempDir work;
    const std::string plain = Store().File("plain.zip");
    Store().MakeWithHostTools("plain.zip", [&] {
        const std::string src = Store().File("plain.zip.src");
        WriteFileBytes(src + "/a.txt", SampleText(3000, 31));
        WriteFileBytes(src + "/b.bin", SampleNoise(2000, 32));
        WriteFileBytes(src + "/c.txt", SampleText(5000, 33));
        RunOrThrow("cd " + Quote(src) + " && zip -q -X " + Quote(plain) + " a.txt && zip -q -X -0 " + Quote(plain) +
                   " b.bin && zip -q -X -P pw " + Quote(plain) + " c.txt");
    });
    const Bytes original = ReadFileBytes(plain);
    std::mt19937 random(20261220);
    int opened = 0, extracted = 0, failed = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes mutated = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < flips; ++k)
            mutated[random() % mutated.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        WriteFileBytes(work.File("m.zip"), mutated);
        TRobustArchiver archiver;
        archiver.SetFileName(S(work.File("m.zip")));
        archiver.SetPassword("pw");
        archiver.OnPassword = [](TComponent*, const String&, AnsiString&, bool& skip) { skip = true; };
        try {
            archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
        } catch (const Exception&) {
            continue;
        }
        ++opened;
        TZADirArray& dir = archiver.DirManager()->CDir;
        for (int i = 0; i < dir.Count(); ++i) {
            const TDirItem& item = *dir.GetItemPtr(i);
            const std::int64_t declared = item.CentralDir.unCompSize == 0xFFFFFFFFu
                                              ? static_cast<std::int64_t>(item.Zip64ExtInfo.uncompSize)
                                              : item.CentralDir.unCompSize;
            for (bool keepCorrupt : {false, true}) {
                archiver.SetExtractCorruptedFiles(keepCorrupt);
                TMemoryStream out;
                try {
                    archiver.ExtractItemToStream(i, out);
                    ++extracted;
                } catch (const Exception&) {
                    ++failed;
                }
                EXPECT_LE(out.Size(), declared) << "round " << round << " entry " << i;
            }
        }
        archiver.CloseArchive();
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(extracted, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace folio
