// Output placement below a base folder: folders created without entering links that lead out,
// new files that replace (never write through) what stands at their name, and the umask.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;
namespace fs = std::filesystem;

// A folder "base" and, beside it, a folder "outside" with a folder "dir".
class PlacementFs : public ::testing::Test {
protected:
    // The tests count on this exact layout: "outside" holds one entry, "dir", and "dir" is empty.
    // A folder or file made through a link then shows as a second entry in "outside" or as content
    // in "dir".
    void SetUp() override {
        fs::create_directories(temp.File("base/real"));
        fs::create_directories(temp.File("outside/dir"));
    }
    // The result ends in a slash, so tests append a name to it directly, as in Base() + u"f/y".
    String Base() const { return temp.FileS("base/"); }
    // The target is stored as written, so a relative one resolves from the folder that holds the
    // link: "../outside/dir" at base/x means outside/dir. A failed ASSERT here ends only this
    // helper; the calling test runs on, marked as failed.
    void Link(const std::string& target, const std::string& at) const {
        ASSERT_EQ(::symlink(target.c_str(), temp.File(at).c_str()), 0);
    }

    TempDir temp;
};

struct TFolderCase {
    const char* name;
    const char* linkAt;      // a link placed below base before the call, or ""
    const char* linkTarget;  // "{temp}" stands for the test folder
    const char* path;        // below base
    // The expected return value. A folder that is already there counts as true.
    bool created;
    // Read only when created is true. It names the real place, not the path through the link: x/y
    // with x linked to real must show up as base/real/y.
    const char* madeAt;  // where the last folder must then exist (below the test folder)
};

// GoogleTest finds this by argument-dependent lookup and prints the case name when a check fails,
// in place of the raw bytes of the struct.
void PrintTo(const TFolderCase& c, std::ostream* os) { *os << c.name; }

class ForceBeneath : public PlacementFs, public ::testing::WithParamInterface<TFolderCase> {};

TEST_P(ForceBeneath, CreatesOnlyInsideTheBase) {
    const TFolderCase& c = GetParam();
    if (*c.linkAt != '\0') {
        std::string target = c.linkTarget;
        // 6 is the length of "{temp}". "{temp}/outside/dir" becomes an absolute path into this
        // test's folder, which is known only at run time. A target without the placeholder stays
        // relative.
        if (const auto at = target.find("{temp}"); at != std::string::npos) target.replace(at, 6, temp.Path());
        Link(target, std::string("base/") + c.linkAt);
    }
    EXPECT_EQ(ForceDirectoriesBeneath(Base(), Base() + Utf8ToString(c.path)), c.created);
    if (c.created) {
        EXPECT_TRUE(fs::is_directory(temp.File(c.madeAt)));
    }
    // Both checks run for refused and created cases alike, since a call may report failure and
    // still have left a folder behind. A call that followed "real/../../outside/z" would make "z"
    // and raise the count below from 1 to 2.
    EXPECT_TRUE(fs::is_empty(temp.File("outside/dir")));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.File("outside")), fs::directory_iterator()), 1);
}

// The path is judged by where each step really leads, not by its text. In "x/../../outside/dir/y"
// with x linked to base/real, the first ".." gives base and the second the test folder, so it is
// refused. "../base/real" steps out of the base and back in, and is accepted. LastNameLinksOutside
// is refused although the folder behind the link exists, because that folder is not below the
// base.
INSTANTIATE_TEST_SUITE_P(
    Links, ForceBeneath,
    ::testing::Values(
        TFolderCase{"Missing", "", "", "a/b", true, "base/a/b"},
        TFolderCase{"ThereAlready", "", "", "real", true, "base/real"},
        TFolderCase{"LinkToOutside", "x", "{temp}/outside/dir", "x/y", false, ""},
        TFolderCase{"RelativeLinkToOutside", "x", "../outside/dir", "x/y", false, ""},
        TFolderCase{"LinkToMissingOutside", "x", "{temp}/outside/new", "x/y", false, ""},
        TFolderCase{"LastNameLinksOutside", "x", "{temp}/outside/dir", "x", false, ""},
        TFolderCase{"DotDotLeavesTheBase", "", "", "real/../../outside/z", false, ""},
        TFolderCase{"RelativeLinkInside", "x", "real", "x/y", true, "base/real/y"},
        TFolderCase{"AbsoluteLinkInside", "x", "{temp}/base/real", "x/y", true, "base/real/y"},
        TFolderCase{"LinkInsideThroughDotDot", "x", "../base/real", "x/y", true, "base/real/y"},
        TFolderCase{"AbsoluteLinkInsideThenOut", "x", "{temp}/base/real", "x/../../outside/dir/y", false, ""},
        TFolderCase{"AbsoluteLinkThroughTheBaseAndOut", "x", "{temp}/base/../outside/dir", "x/y", false, ""},
        TFolderCase{"AbsoluteLinkToTheBase", "x", "{temp}/base", "x/real/y", true, "base/real/y"},
        TFolderCase{"LinkToItself", "x", "{temp}/base/x", "x/y", false, ""}),
    [](const ::testing::TestParamInfo<TFolderCase>& testInfo) { return std::string(testInfo.param.name); });

// A local process swaps base/in between a folder and a link (an absolute one, which the kernel's
// walk beneath a folder declines, leading out) while files are placed below base/in. Each file
// lands in the folder or is refused; none lands outside.
TEST_F(PlacementFs, FolderSwappedForALinkDuringPlacementNeverLeadsOutside) {
    // base/in starts as the folder and base/spare as the link; the swapper exchanges the two names
    // over and over.
    fs::create_directories(temp.File("base/in"));
    Link(temp.File("outside/dir"), "base/spare");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Both paths are built once, before the loop, so that the loop does nothing but swap.
        // RENAME_EXCHANGE trades the two names in one atomic step: base/in exists at every moment,
        // either as the folder or as the link.
        const std::string in = temp.File("base/in"), spare = temp.File("base/spare");
        while (!stop) ::syscall(SYS_renameat2, AT_FDCWD, in.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    int placed = 0;
    for (int i = 0; i < 20000; ++i) {
        // Each round uses a fresh name, f0 to f19999, so no round meets the file of an earlier
        // one. An error is an accepted outcome here, as the link may stand at base/in at that
        // moment.
        const TPlacedItem item = TPlacedItem::NewFile(Base(), Base() + u"in/f" + IntToStr(i));
        if (item.Error() == 0) ++placed;
    }
    // The flag must be set before the join, or the swapper would loop forever and the join would
    // never return.
    stop = true;
    swapper.join();
    // Without this check the test would also pass if every placement had been refused.
    EXPECT_GT(placed, 0) << "the swaps left no moment to place a file";
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.File("outside/dir")), fs::directory_iterator()), 0)
        << "files were placed outside the base";
}

TEST_F(PlacementFs, FileInTheWayOfAFolderFails) {
    // The regular file base/f stands where the path needs a folder, and the call must answer with
    // false.
    temp.WriteFile("base/f", "x");
    EXPECT_FALSE(ForceDirectoriesBeneath(Base(), Base() + u"f/y"));
}

TEST_F(PlacementFs, MissingBaseIsCreated) {
    // Neither "new" nor "new/base" exists yet, so the base is made together with its parent, and
    // then "a" below it.
    const String base = temp.FileS("new/base/");
    EXPECT_TRUE(ForceDirectoriesBeneath(base, base + u"a"));
    EXPECT_TRUE(fs::is_directory(temp.File("new/base/a")));
}

TEST_F(PlacementFs, NewFileReplacesALinkAndLeavesItsTarget) {
    temp.WriteFile("outside/victim.txt", "victim");
    Link(temp.File("outside/victim.txt"), "base/f.txt");
    // A dangling link is the harder case: opening it with O_CREAT would follow it and create
    // outside/new.txt.
    Link(temp.File("outside/new.txt"), "base/dangling.txt");
    for (const char* name : {"f.txt", "dangling.txt"}) {
        const TPlacedItem placed = TPlacedItem::NewFile(Base(), Base() + Utf8ToString(name));
        ASSERT_EQ(placed.Error(), 0) << name;
        // Both checks are needed. is_regular_file follows links, so on its own it would accept
        // f.txt still being a link to the victim file.
        EXPECT_FALSE(fs::is_symlink(temp.File(std::string("base/") + name))) << name;
        EXPECT_TRUE(fs::is_regular_file(temp.File(std::string("base/") + name))) << name;
    }
    EXPECT_EQ(temp.ReadFile("outside/victim.txt"), "victim");
    EXPECT_FALSE(fs::exists(temp.File("outside/new.txt")));
}

TEST_F(PlacementFs, NewFileIsNotMadeInAFolderOutside) {
    Link(temp.File("outside/dir"), "base/x");
    const TPlacedItem placed = TPlacedItem::NewFile(Base(), Base() + u"x/f.txt");
    // A folder that a link leads out of the base is reported with its own code, EXDEV, so a caller
    // can tell it from other failures.
    EXPECT_EQ(placed.Error(), EXDEV);
    EXPECT_TRUE(fs::is_empty(temp.File("outside/dir")));
}

TEST_F(PlacementFs, NewFileDoesNotReplaceAFolder) {
    const TPlacedItem placed = TPlacedItem::NewFile(Base(), Base() + u"real");
    // Only the fact of a failure is fixed here, not its code; what matters is that the folder
    // keeps its place.
    EXPECT_NE(placed.Error(), 0);
    EXPECT_TRUE(fs::is_directory(temp.File("base/real")));
}

TEST_F(PlacementFs, RemoveLeavesAFileThatTookTheNameMeanwhile) {
    const TPlacedItem placed = TPlacedItem::NewFile(Base(), Base() + u"f.txt");
    ASSERT_EQ(placed.Error(), 0);
    // Unlinking and writing again puts a different file at the same name. Remove must notice that
    // the name no longer stands for the file it placed, return false and leave the newcomer alone.
    ASSERT_EQ(::unlink(temp.File("base/f.txt").c_str()), 0);
    temp.WriteFile("base/f.txt", "someone else's");
    EXPECT_FALSE(placed.Remove());
    EXPECT_EQ(temp.ReadFile("base/f.txt"), "someone else's");
}

TEST_F(PlacementFs, PermissionsNeverCarrySetIdOrStickyBits) {
    const TPlacedItem placed = TPlacedItem::NewFile(Base(), Base() + u"f");
    ASSERT_EQ(placed.Error(), 0);
    // 07755 is 07000 (set-user-ID, set-group-ID and sticky) plus 0755. The call succeeds and drops
    // the upper three bits, so masking with 07777 below must leave just 0755.
    ASSERT_EQ(placed.SetPermissions(07755), 0);
    struct stat st {};
    ASSERT_EQ(::stat(temp.File("base/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(PlacementFs, ExistenceAttributesAndAgeLookAtTheLinkItself) {
    temp.WriteFile("outside/ro.txt", "x");
    ASSERT_EQ(::chmod(temp.File("outside/ro.txt").c_str(), 0444), 0);
    Link(temp.File("outside/ro.txt"), "base/ro-link");
    Link(temp.File("outside/missing"), "base/dangling");
    EXPECT_TRUE(EntryExistsNoFollow(Base() + u"dangling"));
    EXPECT_FALSE(FileExists(Base() + u"dangling"));
    // A folder does not count as an entry here: "real" exists and still gives false, as does a
    // name that is not there at all.
    EXPECT_FALSE(EntryExistsNoFollow(Base() + u"real"));
    EXPECT_FALSE(EntryExistsNoFollow(Base() + u"nothing"));
    // The target has mode 0444. The variant that does not follow links sees the link, which is not
    // read-only; FileGetAttr follows it and reports the target's read-only bit.
    EXPECT_EQ(FileGetAttrNoFollow(Base() + u"ro-link") & faReadOnly, 0);
    EXPECT_NE(FileGetAttr(Base() + u"ro-link") & faReadOnly, 0);
    // -1 stands for no age. The dangling link has a time of its own, so the answer does not depend
    // on the missing target.
    EXPECT_NE(FileAgeNoFollow(Base() + u"dangling"), -1);
}

TEST(ProcessUmaskTest, TellsTheMaskInForce) {
    // umask can only be asked by setting it: it returns the previous mask, which is kept for
    // restoring. The check on the next line is an EXPECT, so a failure there still reaches the
    // restoring call and later tests keep their mask.
    const mode_t saved = ::umask(027);
    EXPECT_EQ(ProcessUmask(), 027u);
    ::umask(saved);
    EXPECT_EQ(ProcessUmask(), static_cast<std::uint32_t>(saved));
}

}  // namespace
}  // namespace folio
