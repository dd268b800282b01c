// Extraction into a destination where symbolic links already stand: a link at an output file's
// name is replaced, never written through, and a folder link is entered only when it stays inside
// the base folder, whatever the overwrite mode. Nothing outside the base folder may change.
// The links are made by the test where the system makes them. Wine 8 makes none (its
// CreateSymbolicLinkW reports success and makes nothing; junctions it cannot set), but it shows
// the host's symbolic links, as the files and folders they lead to: the Windows build also runs
// every case on scenes the host made with such links.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <string>
#include <tuple>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/extract/LinkPlacementCases.h"
#include "tests/support/SharedFixtures.h"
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

// The archives, by Info-ZIP zip, made once per run: a.zip holds a file "link" and a folder
// "dirlink/" with "dirlink/file.txt", link.zip the file "link" alone.
class LinkFixtures {
public:
    std::string Archive(const std::string& name) {
        store.MakeWithHostTools(name, [&] {
            const std::string src = store.File(name + ".src");
            WriteText(src + "/link", kLinkContent);
            WriteText(src + "/dirlink/file.txt", kFileContent);
            RunOrThrow("cd " + Quote(src) + " && zip -q -r " + Quote(store.File(name)) +
                       (name == "a.zip" ? " link dirlink" : " link"));
        });
        return store.File(name);
    }

    // The folder of the host's scenes: one per case and mode, named by SceneName, each for one
    // test of one run (the test extracts into it in place: the Windows build cannot copy a link).
    std::string HostScenes() {
        store.MakeWithHostTools("host-scenes", [&] {
#ifndef _WIN32
            for (const TLinkCase& c : kLinkCases)
                for (const TModeCase& m : kModeCases)
                    MakeLinkScene(store.File("host-scenes/" + SceneName(c, m.name)), c);
#endif
        });
        return store.File("host-scenes");
    }

    SharedFixtures store{"link-placement"};
};

LinkFixtures& Fixtures() {
    static LinkFixtures fixtures;
    return fixtures;
}

// The link's target as the system writes a path.
std::string SystemPath(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

// Makes a symbolic link to target at path; false where the system makes none.
bool MakeLink(const std::string& target, const std::string& path, bool folder) {
#ifdef _WIN32
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // Wine's CreateSymbolicLinkW reports success without making anything: what stands there tells.
    return ::CreateSymbolicLinkW(fs::path(path).wstring().c_str(), fs::path(SystemPath(target)).wstring().c_str(),
                                 flags) != 0 &&
           PathKindOf(S(path)) == TPathKind::Link;
#else
    (void)folder;
    return ::symlink(target.c_str(), path.c_str()) == 0;
#endif
}

constexpr const char* kNoLinksHere =
    "this system makes no symbolic links (Wine 8's CreateSymbolicLinkW is a stub); the host-made scenes "
    "(HostScenes) cover these placements under Wine";

bool IsLink(const std::string& path) { return PathKindOf(S(path)) == TPathKind::Link; }
std::string LinkText(const std::string& path) { return U8(ReadLinkText(S(path))); }

// Extracts every entry of archive below dest in mode; the native numbers of the failures.
std::vector<int> ExtractInto(const std::string& archivePath, const std::string& dest, TZAOverwriteMode mode) {
    std::vector<int> natives;
    OpenedArchive archive(archivePath);
    archive->SetBaseDir(S(dest));
    archive->Options().OverwriteMode = mode;
    archive->OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t native,
                                        std::int32_t, const String&, TZAAction& action) {
        natives.push_back(native);
        action = fxaIgnore;
    };
    archive->ExtractFiles(u"*");
    return natives;
}

class LinkPlacementTest : public ::testing::TestWithParam<std::tuple<TLinkCase, TModeCase>> {
protected:
    void SetUp() override {
        headless::ResetDialogs();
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
    const bool folderLink = std::string(link.linkName) == "dirlink";
    if (!MakeLink(target, linkPath, folderLink)) GTEST_SKIP() << kNoLinksHere;
    const auto outsideBefore = TreeState(outside);
    const auto innerBefore = DescribeEntry(dest + "/inner.txt", "inner");

    const std::vector<int> natives = ExtractInto(Fixtures().Archive("a.zip"), dest, mode.mode);

    EXPECT_EQ(TreeState(outside), outsideBefore);
    EXPECT_EQ(DescribeEntry(dest + "/inner.txt", "inner"), innerBefore);
    if (!folderLink) {
        // The link is the existing entry: replaced only where the mode replaces files.
        if (mode.mode == omAlways) {
            EXPECT_FALSE(IsLink(linkPath));
            EXPECT_EQ(Content(linkPath), kLinkContent);
        } else {
            ASSERT_TRUE(IsLink(linkPath));
            EXPECT_EQ(LinkText(linkPath), SystemPath(target));
        }
        EXPECT_EQ(Content(dest + "/dirlink/file.txt"), kFileContent);
        EXPECT_TRUE(natives.empty());
    } else if (link.leadsOutside) {
        EXPECT_TRUE(IsLink(linkPath));
        EXPECT_EQ(natives, (std::vector<int>{20, 20}));  // the folder entry and the file in it
        EXPECT_EQ(Content(dest + "/link"), kLinkContent);
    } else {
        EXPECT_EQ(Content(dest + "/real/file.txt"), kFileContent);
        EXPECT_TRUE(natives.empty());
    }
}

const auto kPlacements = ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::ValuesIn(kModeCases));

std::string PlacementName(const ::testing::TestParamInfo<LinkPlacementTest::ParamType>& testInfo) {
    return SceneName(std::get<0>(testInfo.param), std::get<1>(testInfo.param).name);
}

INSTANTIATE_TEST_SUITE_P(Placements, LinkPlacementTest, kPlacements, PlacementName);

#ifdef _WIN32
// The same placements on the host's scenes. Wine shows a link of the host as what it leads to: a
// dangling link as nothing, a file link as that file, a folder link as that folder. What a link
// shows is never written through nor removed (removing it would remove its target), so where
// extraction would replace it, or the name looks free, the entry is refused (19) and the link
// stays; a folder link is entered only when it stays inside the base, as everywhere.
class HostLinkPlacementTest : public ::testing::TestWithParam<std::tuple<TLinkCase, TModeCase>> {
protected:
    void SetUp() override { headless::ResetDialogs(); }
    void TearDown() override { headless::ResetDialogs(); }
};

TEST_P(HostLinkPlacementTest, NothingOutsideTheDestinationChanges) {
    const auto& [link, mode] = GetParam();
    const std::string scene = Fixtures().HostScenes() + "/" + SceneName(link, mode.name);
    const std::string outside = scene + "/outside", dest = scene + "/dest";
    const std::string linkPath = dest + "/" + link.linkName;
    const auto outsideBefore = TreeState(outside);
    const auto innerBefore = DescribeEntry(dest + "/inner.txt", "inner");
    const std::string shownBefore = ReadText(linkPath);
    const bool looksFree = !fs::exists(linkPath);

    const std::vector<int> natives = ExtractInto(Fixtures().Archive("a.zip"), dest, mode.mode);

    EXPECT_EQ(TreeState(outside), outsideBefore);
    EXPECT_EQ(DescribeEntry(dest + "/inner.txt", "inner"), innerBefore);
    if (std::string(link.linkName) == "link") {
        EXPECT_EQ(ReadText(linkPath), shownBefore);
        EXPECT_EQ(Content(dest + "/dirlink/file.txt"), kFileContent);
        EXPECT_EQ(natives, (mode.mode == omAlways || looksFree ? std::vector<int>{19} : std::vector<int>{}));
    } else if (link.leadsOutside) {
        EXPECT_EQ(natives, (std::vector<int>{20, 20}));
        EXPECT_EQ(Content(dest + "/link"), kLinkContent);
    } else {
        EXPECT_EQ(Content(dest + "/real/file.txt"), kFileContent);
        EXPECT_TRUE(natives.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(HostScenes, HostLinkPlacementTest, kPlacements, PlacementName);
#else
// The host's scenes for the Windows build hold the link their case describes.
TEST(LinkPlacementHostScenes, EachHoldsTheLinkOfItsCase) {
    const std::string scenes = Fixtures().HostScenes();
    for (const TLinkCase& c : kLinkCases) {
        for (const TModeCase& m : kModeCases) {
            const std::string scene = scenes + "/" + SceneName(c, m.name);
            const std::string linkPath = scene + "/dest/" + c.linkName;
            ASSERT_TRUE(IsLink(linkPath)) << linkPath;
            EXPECT_EQ(LinkText(linkPath), Expand(c.target, scene + "/outside", scene + "/dest")) << linkPath;
        }
    }
}
#endif

// The overwrite rules look at the link itself: a link to a read-only file is not read-only, and
// its age is its own.
TEST(LinkPlacement, ReadOnlyRuleLooksAtTheLinkNotItsTarget) {
    TempDir root;
    WriteText(root.File("victim.txt"), "victim\n");
    fs::permissions(root.File("victim.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    fs::create_directories(root.File("dest"));
    if (!MakeLink(root.File("victim.txt"), root.File("dest/link"), false)) GTEST_SKIP() << kNoLinksHere;
    const auto victimBefore = DescribeEntry(root.File("victim.txt"), "victim");

    OpenedArchive archive(Fixtures().Archive("link.zip"));
    archive->SetBaseDir(S(root.File("dest")));
    archive->Options().ReplaceReadOnly = false;
    archive->ExtractFiles(u"*");

    EXPECT_EQ(Content(root.File("dest/link")), kLinkContent);
    EXPECT_FALSE(IsLink(root.File("dest/link")));
    EXPECT_EQ(DescribeEntry(root.File("victim.txt"), "victim"), victimBefore);
}

// An existing file with a second name elsewhere is replaced by a new file, so the other name keeps
// the old content.
TEST(LinkPlacement, HardLinkedFileIsReplacedNotWrittenThrough) {
    TempDir root;
    WriteText(root.File("other.txt"), "other\n");
    fs::create_directories(root.File("dest"));
    fs::create_hard_link(root.File("other.txt"), root.File("dest/link"));

    OpenedArchive archive(Fixtures().Archive("link.zip"));
    archive->SetBaseDir(S(root.File("dest")));
    archive->ExtractFiles(u"*");

    EXPECT_EQ(Content(root.File("dest/link")), kLinkContent);
    EXPECT_EQ(Content(root.File("other.txt")), "other\n");
}

}  // namespace
}  // namespace folio
