// folio-zip extract into a destination where symbolic links already stand, with no overwrite
// option, with -n and with -o: a link at an output file's name is the existing entry (kept or
// replaced as the option says, never written through), and a folder link leading outside the
// destination is not entered. Nothing outside the destination may change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "tests/extract/LinkPlacementCases.h"
#include "tests/support/TreeState.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using testing::DescribeEntry;
using testing::Expand;
using testing::kLinkCases;
using testing::PrepareLinkScene;
using testing::TLinkCase;
using testing::TreeState;
using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::WriteText;
namespace fs = std::filesystem;

constexpr const char* kLinkContent = "archived link\n";
constexpr const char* kFileContent = "archived file\n";

struct TOption {
    const char* name;
    const char* flag;
};

void PrintTo(const TOption& o, std::ostream* os) { *os << o.name; }

const TOption kOptions[] = {{"NoOption", ""}, {"Never", " -n"}, {"Always", " -o"}};

class FolioZipLinks : public ::testing::TestWithParam<std::tuple<TLinkCase, TOption>> {
protected:
    void SetUp() override {
        WriteText(work.File("src/link"), kLinkContent);
        WriteText(work.File("src/dirlink/file.txt"), kFileContent);
        ASSERT_EQ(RunShell(work, "cd " + Quote(work.File("src")) + " && zip -q -r " + Quote(work.File("a.zip")) +
                                     " link dirlink")
                      .status,
                  0);
        PrepareLinkScene(outside, dest);
    }

    TempDir work;
    const std::string outside = work.File("outside");
    const std::string dest = work.File("dest");
};

TEST_P(FolioZipLinks, NothingOutsideTheDestinationChanges) {
    const auto& [link, option] = GetParam();
    const std::string target = Expand(link.target, outside, dest);
    const std::string linkPath = dest + "/" + link.linkName;
    ASSERT_EQ(::symlink(target.c_str(), linkPath.c_str()), 0);
    const auto outsideBefore = TreeState(outside);
    const auto innerBefore = DescribeEntry(dest + "/inner.txt", "inner");

    const auto run = RunShell(work, Quote(FOLIO_ZIP_BIN) + " extract -q" + option.flag + " " +
                                        Quote(work.File("a.zip")) + " -d " + Quote(dest));

    EXPECT_EQ(TreeState(outside), outsideBefore) << run.err;
    EXPECT_EQ(DescribeEntry(dest + "/inner.txt", "inner"), innerBefore);
    const bool replaces = std::string(option.flag) == " -o";
    if (std::string(link.linkName) == "link") {
        if (replaces) {
            EXPECT_FALSE(fs::is_symlink(linkPath));
            EXPECT_EQ(ReadText(linkPath), kLinkContent);
        } else {
            ASSERT_TRUE(fs::is_symlink(linkPath));
            EXPECT_EQ(fs::read_symlink(linkPath).string(), target);
        }
        EXPECT_EQ(ReadText(dest + "/dirlink/file.txt"), kFileContent);
        // Without a terminal and without an option an existing entry is kept and reported.
        EXPECT_EQ(run.status, std::string(option.flag).empty() ? 1 : 0) << run.err;
    } else if (link.leadsOutside) {
        EXPECT_TRUE(fs::is_symlink(linkPath));
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("dirlink"), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(dest + "/link"), kLinkContent);
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadText(dest + "/real/file.txt"), kFileContent);
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, FolioZipLinks,
                         ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::ValuesIn(kOptions)),
                         [](const ::testing::TestParamInfo<FolioZipLinks::ParamType>& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::get<1>(testInfo.param).name;
                         });

}  // namespace
}  // namespace folio
