// Extraction into a destination where symbolic links already stand: a link at an output file's
// name is replaced, never written through, and a folder link is entered only when it stays inside
// the base folder, whatever the overwrite mode. Nothing outside the base folder may change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/extract/LinkPlacementCases.h"
#include "tests/support/TreeState.h"

namespace folio {
namespace {

using namespace folio::testing;

constexpr const char* kLinkContent = "archived link\n";
constexpr const char* kFileContent = "archived file\n";

struct TModeCase {
    const char* name;
    TZAOverwriteMode mode;  // omPrompt is answered No (the headless default)
};

void PrintTo(const TModeCase& c, std::ostream* os) { *os << c.name; }

const TModeCase kModeCases[] = {{"Prompt", omPrompt}, {"Never", omNever}, {"Always", omAlways}};

std::string Content(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// The archive: a file "link" and a folder "dirlink/" with "dirlink/file.txt", by Info-ZIP zip.
class LinkPlacementTest : public ::testing::TestWithParam<std::tuple<TLinkCase, TModeCase>> {
protected:
    void SetUp() override {
        headless::ResetDialogs();
        WriteText(root.File("src/link"), kLinkContent);
        WriteText(root.File("src/dirlink/file.txt"), kFileContent);
        RunOrThrow("cd " + Quote(root.File("src")) + " && zip -q -r " + Quote(root.File("a.zip")) + " link dirlink");
        PrepareLinkScene(outside, dest);
    }
    void TearDown() override { headless::ResetDialogs(); }

    TempDir root;
    const std::string outside = root.File("outside");
    const std::string dest = root.File("dest");
};

TEST_P(LinkPlacementTest, NothingOutsideTheDestinationChanges) {
    const auto& [link, mode] = GetParam();
    const std::string target = Expand(link.target, outside, dest);
    const std::string linkPath = dest + "/" + link.linkName;
    ASSERT_EQ(::symlink(target.c_str(), linkPath.c_str()), 0);
    const auto outsideBefore = TreeState(outside);
    const auto innerBefore = DescribeEntry(dest + "/inner.txt", "inner");

    std::vector<int> natives;
    {
        OpenedArchive archive(root.File("a.zip"));
        archive->SetBaseDir(S(dest));
        archive->Options().OverwriteMode = mode.mode;
        archive->OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t native,
                                            std::int32_t, const String&, TZAAction& action) {
            natives.push_back(native);
            action = fxaIgnore;
        };
        archive->ExtractFiles(u"*");
    }

    EXPECT_EQ(TreeState(outside), outsideBefore);
    EXPECT_EQ(DescribeEntry(dest + "/inner.txt", "inner"), innerBefore);
    if (std::string(link.linkName) == "link") {
        // The link is the existing entry: replaced only where the mode replaces files.
        if (mode.mode == omAlways) {
            EXPECT_FALSE(fs::is_symlink(linkPath));
            EXPECT_EQ(Content(linkPath), kLinkContent);
        } else {
            ASSERT_TRUE(fs::is_symlink(linkPath));
            EXPECT_EQ(fs::read_symlink(linkPath).string(), target);
        }
        EXPECT_EQ(Content(dest + "/dirlink/file.txt"), kFileContent);
        EXPECT_TRUE(natives.empty());
    } else if (link.leadsOutside) {
        EXPECT_TRUE(fs::is_symlink(linkPath));
        EXPECT_EQ(natives, (std::vector<int>{20, 20}));  // the folder entry and the file in it
        EXPECT_EQ(Content(dest + "/link"), kLinkContent);
    } else {
        EXPECT_EQ(Content(dest + "/real/file.txt"), kFileContent);
        EXPECT_TRUE(natives.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, LinkPlacementTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::ValuesIn(kModeCases)),
                         [](const ::testing::TestParamInfo<LinkPlacementTest::ParamType>& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::get<1>(testInfo.param).name;
                         });

// The overwrite rules look at the link itself: a link to a read-only file is not read-only, and
// its age is its own.
TEST(LinkPlacement, ReadOnlyRuleLooksAtTheLinkNotItsTarget) {
    TempDir root;
    WriteText(root.File("src/link"), kLinkContent);
    RunOrThrow("cd " + Quote(root.File("src")) + " && zip -q " + Quote(root.File("a.zip")) + " link");
    WriteText(root.File("victim.txt"), "victim\n");
    ASSERT_EQ(::chmod(root.File("victim.txt").c_str(), 0444), 0);
    fs::create_directories(root.File("dest"));
    ASSERT_EQ(::symlink(root.File("victim.txt").c_str(), root.File("dest/link").c_str()), 0);
    const auto victimBefore = DescribeEntry(root.File("victim.txt"), "victim");

    OpenedArchive archive(root.File("a.zip"));
    archive->SetBaseDir(S(root.File("dest")));
    archive->Options().ReplaceReadOnly = false;
    archive->ExtractFiles(u"*");

    EXPECT_EQ(Content(root.File("dest/link")), kLinkContent);
    EXPECT_FALSE(fs::is_symlink(root.File("dest/link")));
    EXPECT_EQ(DescribeEntry(root.File("victim.txt"), "victim"), victimBefore);
}

// An existing file with a second name elsewhere is replaced by a new file, so the other name keeps
// the old content.
TEST(LinkPlacement, HardLinkedFileIsReplacedNotWrittenThrough) {
    TempDir root;
    WriteText(root.File("src/link"), kLinkContent);
    RunOrThrow("cd " + Quote(root.File("src")) + " && zip -q " + Quote(root.File("a.zip")) + " link");
    WriteText(root.File("other.txt"), "other\n");
    fs::create_directories(root.File("dest"));
    ASSERT_EQ(::link(root.File("other.txt").c_str(), root.File("dest/link").c_str()), 0);

    OpenedArchive archive(root.File("a.zip"));
    archive->SetBaseDir(S(root.File("dest")));
    archive->ExtractFiles(u"*");

    EXPECT_EQ(Content(root.File("dest/link")), kLinkContent);
    EXPECT_EQ(Content(root.File("other.txt")), "other\n");
}

}  // namespace
}  // namespace folio
