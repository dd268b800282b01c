// Stored entries of several data blocks: the pieces that progress lets through go to the output in
// one write per block, and that must change nothing a caller sees: the bytes, the CRC-32 and size
// checks, the removal of a failed file, the progress reports and where a cancel stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

constexpr std::size_t kBlock = 1 << 20;  // archive bytes the pipeline reads at a time
constexpr std::size_t kPiece = 0xFFFF;   // stored data is reported in pieces of this size
constexpr std::size_t kBigSize = 3 * kBlock + 4321;

// Made once per run (tests/support/SharedFixtures.h): big.bin spans four blocks, small.txt one;
// "corrupt" has a byte flipped in the middle of big.bin, past its first block.
class StoredFixtures {
public:
    StoredFixtures() {
        dir.MakeOnce("src", [&] {
            WriteFileBytes(dir.File("src/big.bin"), SampleNoise(kBigSize, 31));
            WriteFileBytes(dir.File("src/small.txt"), SampleText(5000, 32));
        });
        dir.MakeWithHostTools("stored.zip", [&] {
            RunOrThrow("cd " + Quote(dir.File("src")) + " && zip -q -X -0 " + Quote(Plain()) + " big.bin small.txt");
        });
        dir.MakeWithHostTools("corrupt.zip",
                              [&] { MakeFixture("corrupt " + Quote(Plain()) + " " + Quote(Corrupt()) + " big.bin"); });
    }
    std::string Plain() const { return dir.File("stored.zip"); }
    std::string Corrupt() const { return dir.File("corrupt.zip"); }
    Bytes Original(const std::string& name) const { return ReadFileBytes(dir.File("src/" + name)); }

    SharedFixtures dir{"stored-blocks"};
};

StoredFixtures& Fixtures() {
    static StoredFixtures fixtures;
    return fixtures;
}

// The byte counts after each progress report of a stored entry of size bytes: every block is
// walked in pieces, the last piece of a block shorter.
std::vector<std::size_t> PieceEnds(std::size_t size) {
    std::vector<std::size_t> ends;
    for (std::size_t block = 0; block < size; block += kBlock) {
        const std::size_t blockEnd = std::min(size, block + kBlock);
        for (std::size_t at = block; at < blockEnd; at = std::min(blockEnd, at + kPiece))
            ends.push_back(std::min(blockEnd, at + kPiece));
    }
    return ends;
}

TEST(StoredBlocksTest, EntryOfSeveralBlocksReachesTheDiskByteForByte) {
    OpenedArchive archive(Fixtures().Plain());
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"big.bin", "small.txt"}));
    EXPECT_TRUE(ReadFileBytes(out.File("big.bin")) == Fixtures().Original("big.bin"));
    EXPECT_TRUE(ReadFileBytes(out.File("small.txt")) == Fixtures().Original("small.txt"));
}

TEST(StoredBlocksTest, FlippedByteInALaterBlockFailsTheCrcAndLeavesNoFile) {
    OpenedArchive archive(Fixtures().Corrupt());
    TempDir out;
    archive->SetBaseDir(out.PathS());
    std::vector<std::pair<String, TZAErrorDetail>> failures;
    archive->OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                        std::int32_t, const String&, TZAAction& action) {
        EXPECT_EQ(native, 8);
        failures.emplace_back(name, archive->FailureDetail());
        action = fxaIgnore;
    };
    archive->ExtractFiles(u"*.*");
    EXPECT_EQ(failures, (std::vector<std::pair<String, TZAErrorDetail>>{{u"big.bin", TZAErrorDetail::Crc32}}));
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"small.txt"}));
}

TEST(StoredBlocksTest, WithCorruptFilesKeptTheOutputHasTheOneFlippedByte) {
    OpenedArchive archive(Fixtures().Corrupt());
    archive->SetExtractCorruptedFiles(true);
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"big.bin");
    const Bytes got = ReadFileBytes(out.File("big.bin"));
    const Bytes original = Fixtures().Original("big.bin");
    ASSERT_EQ(got.size(), original.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differences += got[i] != original[i];
    EXPECT_EQ(differences, 1u);
}

TEST(StoredBlocksTest, ProgressIsReportedForEveryPiece) {
    OpenedArchive archive(Fixtures().Plain());
    std::vector<double> reports;
    archive->OnFileProgress = [&](TComponent*, const String&, double progress, TZAProcessOperation,
                                  TZAProgressPhase phase, bool&) {
        if (phase == ppProcess) reports.push_back(progress);
    };
    TMemoryStream stream;
    archive->ExtractToStream(u"big.bin", stream);
    std::vector<double> expected;
    for (const std::size_t end : PieceEnds(kBigSize)) expected.push_back(100.0 * end / kBigSize);
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_DOUBLE_EQ(reports[i], expected[i]) << "report " << i;
}

// A cancel at a report keeps the pieces reported before it and nothing of the piece it stops,
// in the first block and in a later one alike.
class StoredCancelTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StoredCancelTest, CancelKeepsExactlyThePiecesBeforeIt) {
    const std::size_t cancelAt = GetParam();  // 1-based number of the report that cancels
    OpenedArchive archive(Fixtures().Plain());
    std::size_t seen = 0;
    archive->OnFileProgress = [&](TComponent*, const String&, double, TZAProcessOperation, TZAProgressPhase phase,
                                  bool& cancel) {
        if (phase == ppProcess && ++seen == cancelAt) cancel = true;
    };
    TMemoryStream stream;
    archive->ExtractToStream(u"big.bin", stream);
    const std::vector<std::size_t> ends = PieceEnds(kBigSize);
    const std::size_t kept = cancelAt == 1 ? 0 : ends[cancelAt - 2];
    const Bytes original = Fixtures().Original("big.bin");
    ASSERT_EQ(stream.Bytes().size(), kept);
    EXPECT_TRUE(std::equal(stream.Bytes().begin(), stream.Bytes().end(), original.begin()));
}

INSTANTIATE_TEST_SUITE_P(Reports, StoredCancelTest, ::testing::Values(1, 5, 17, 18, 20, PieceEnds(kBigSize).size()),
                         [](const ::testing::TestParamInfo<std::size_t>& testInfo) {
                             return "Report" + std::to_string(testInfo.param);
                         });

}  // namespace
}  // namespace folio
