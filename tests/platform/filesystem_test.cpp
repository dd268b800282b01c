/*
 * Checks the file layer against the real file system: path conversion, existence and kind of
 * paths, links, creating, renaming and deleting, DOS attributes and times, folder listing and
 * well-known folders. Tests that need files build them in a temporary folder, call the function
 * under test and often look at the result through std::filesystem or stat, so that a fault shared
 * by two functions of the layer does not hide itself. Environment variables, the time zone and the
 * current folder belong to the whole process, and a test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "CaseName.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;

// Sets an environment variable for one test and restores it. Call tzset after setting TZ.
class EnvScope {
public:
    // A null value removes the variable for the test. The old value is copied before setenv,
    // because the pointer from getenv may not outlive the change.
    EnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Scopes on one variable may be nested: they end in reverse order, so each puts back what it
    // found. A variable that was not set before is removed again, not left empty.
    ~EnvScope() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
        ::tzset();  // localtime_r reads TZ only through tzset
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Follows links and keeps the set-id and sticky bits besides the nine permission bits. A path that
// stat cannot reach gives 0, the same as a file with no bits set.
mode_t ModeOf(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ToHostPath, TurnsBackslashesIntoSlashesAndEncodesUtf8) {
    EXPECT_EQ(ToHostPath(u"\\home\\u\\book\\B\u00FCcher\\a.html"),
              "/home/u/book/B\xC3\xBC"
              "cher/a.html");
    EXPECT_EQ(ToHostPath(u"a/b"), "a/b");
    EXPECT_EQ(FromHostPath("/x/\xE4\xB8\xAD"), u"/x/\u4E2D");
}

// A byte that is not part of valid UTF-8 becomes the lone unit 0xDC00 plus the byte, so E9 becomes
// DCE9 and can be turned back. The first C3 is escaped as well since the slash after it is no
// continuation byte, while C3 BC later in the same path decodes to U+00FC as usual.
TEST(ToHostPath, NamesThatAreNotUtf8RoundTrip) {
    const std::string latin1 =
        "/tmp/caf\xE9/\xFF\xC3/B\xC3\xBC"
        "cher";
    const String name = FromHostPath(latin1);
    EXPECT_EQ(name,
              String(u"/tmp/caf") + char16_t(0xDCE9) + u"/" + char16_t(0xDCFF) + char16_t(0xDCC3) + u"/B\u00FCcher");
    EXPECT_EQ(ToHostPath(name), latin1);
    EXPECT_EQ(ToHostPath(ToBackslashes(name)), latin1);
}

TEST(ToHostPath, SurrogatePairsAreNeverTakenForEscapedBytes) {
    // U+10F080 is the pair DBFC DC80: its second half lies in the escape range.
    const std::string valid =
        "a\xF4\x8F\x82\x80"
        "b";
    EXPECT_EQ(ToHostPath(FromHostPath(valid)), valid);
    const std::string mixed = "\xE9\xF4\x8F\x82\x80";  // with a Latin-1 byte in front
    // Only the first unit is an escape. Less 0x10000, U+10F080 is 0xFF080, whose upper ten bits
    // give DBFC and lower ten DC80, the same unit an escaped byte 80 would have. Encoding
    // therefore has to see the DBFC in front to tell them apart.
    EXPECT_EQ(FromHostPath(mixed), String(1, char16_t(0xDCE9)) + char16_t(0xDBFC) + char16_t(0xDC80));
    EXPECT_EQ(ToHostPath(FromHostPath(mixed)), mixed);
}

TEST(FindFiles, NameThatIsNotUtf8CanBeOpenedAgain) {
    TempDir dir;
    dir.WriteFile("caf\xE9.txt", "latin-1 name");
    std::vector<String> names;
    FindFiles(Utf8ToString(dir.Path()), u"*.txt", faAnyFile, [&](const TSearchRec& rec) {
        names.push_back(rec.Name);
        return true;
    });
    ASSERT_EQ(names.size(), 1u);
    const String path = Utf8ToString(dir.Path()) + u"\\" + names[0];
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileSizeOf(path), 12);
}

TEST(FileSystemTests, ExistenceTestsTellFilesFromFolders) {
    TempDir dir;
    dir.WriteFile("f.txt", "x");
    std::filesystem::create_directory(dir.File("d"));
    std::filesystem::create_symlink(dir.File("f.txt"), dir.File("link"));
    std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling"));
    EXPECT_TRUE(FileExists(dir.FileS("f.txt")));
    EXPECT_FALSE(FileExists(dir.FileS("d")));
    // A link counts as what it reaches, so one to a file exists and a dangling one does not,
    // although its own entry is there.
    EXPECT_TRUE(FileExists(dir.FileS("link")));
    EXPECT_FALSE(FileExists(dir.FileS("dangling")));
    EXPECT_FALSE(FileExists(dir.FileS("missing")));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_TRUE(DirectoryExists(dir.FileS("d")));
    EXPECT_TRUE(DirectoryExists(dir.FileS("d") + u"\\"));
    EXPECT_FALSE(DirectoryExists(dir.FileS("f.txt")));
    EXPECT_FALSE(DirectoryExists(u""));
    // Backslash form reaches the same file.
    EXPECT_TRUE(FileExists(ToBackslashes(dir.FileS("f.txt"))));
}

TEST(FileSystemTests, LinksAreSeenResolvedAndComparedByTheFileTheyReach) {
    TempDir dir;
    dir.WriteFile("file", "x");
    std::filesystem::create_directory(dir.File("sub"));
    // A relative link text is read from the folder of the link, so ../file in sub reaches the file
    // beside sub.
    std::filesystem::create_symlink("../file", dir.File("sub/up"));
    std::filesystem::create_symlink("gone", dir.File("dangling"));
    std::filesystem::create_symlink("loop", dir.File("loop"));
    std::filesystem::create_hard_link(dir.File("file"), dir.File("hard"));

    EXPECT_EQ(ReadLinkText(dir.FileS("sub/up")), u"../file");
    EXPECT_EQ(ReadLinkText(dir.FileS("file")), u"");

    String resolved;
    ASSERT_EQ(ResolvePath(dir.FileS("sub/up"), resolved), 0);
    // The expected path goes through canonical because the temporary folder may itself lie behind
    // a link.
    EXPECT_EQ(resolved, Utf8ToString(std::filesystem::canonical(dir.File("file")).string()));
    EXPECT_EQ(ResolvePath(dir.FileS("dangling"), resolved), ENOENT);
    EXPECT_EQ(ResolvePath(dir.FileS("loop"), resolved), ELOOP);

    EXPECT_TRUE(SameFile(dir.FileS("sub/up"), dir.FileS("file")));
    // A hard link is another name of the same file, so comparing resolved paths would not be
    // enough here.
    EXPECT_TRUE(SameFile(dir.FileS("hard"), dir.FileS("sub/../file")));
    EXPECT_FALSE(SameFile(dir.FileS("sub"), dir.FileS("file")));
    // Nothing is reached, so there is no file to be the same, even with equal paths.
    EXPECT_FALSE(SameFile(dir.FileS("dangling"), dir.FileS("dangling")));
}

TEST(FileSystemTests, CreateDirMakesOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(CreateDir(dir.FileS("a")));
    EXPECT_FALSE(CreateDir(dir.FileS("a")));  // already there
    EXPECT_FALSE(CreateDir(dir.FileS("x/y")));
    EXPECT_TRUE(DirectoryExists(dir.FileS("a")));
}

TEST(FileSystemTests, ForceDirectoriesMakesEveryMissingParent) {
    TempDir dir;
    const String deep = Utf8ToString(dir.Path()) + u"\\book\\1f2e\\html\\001\\";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("book/1f2e/html/001")));
    EXPECT_TRUE(ForceDirectories(deep));  // already there is success
    EXPECT_TRUE(ForceDirectories(dir.FileS("book//x")));
    EXPECT_TRUE(ForceDirectories(dir.FileS("trailing\\\\")));
    EXPECT_TRUE(DirectoryExists(dir.FileS("trailing")));
    EXPECT_TRUE(ForceDirectories(u"/"));  // the root is there already
    EXPECT_TRUE(ForceDirectories(u"\\"));
    EXPECT_FALSE(ForceDirectories(u""));
}

TEST(FileSystemTests, ForceDirectoriesFailsBelowAFile) {
    TempDir dir;
    dir.WriteFile("file", "x");
    EXPECT_FALSE(ForceDirectories(dir.FileS("file/sub")));
    EXPECT_FALSE(ForceDirectories(dir.FileS("file")));
}

TEST(FileSystemTests, DeleteAndRemoveDirOnlyDoTheirOwnKind) {
    TempDir dir;
    dir.WriteFile("f", "x");
    std::filesystem::create_directory(dir.File("d"));
    dir.WriteFile("d/inner", "x");
    EXPECT_FALSE(RemoveFile(dir.FileS("d")));
    EXPECT_FALSE(RemoveDir(dir.FileS("f")));
    EXPECT_FALSE(RemoveDir(dir.FileS("d")));  // not empty
    // The inner file has to go first: only then is d empty, so that RemoveDir can take it.
    EXPECT_TRUE(RemoveFile(dir.FileS("d\\inner")));
    EXPECT_TRUE(RemoveDir(dir.FileS("d")));
    EXPECT_TRUE(RemoveFile(dir.FileS("f")));
    EXPECT_FALSE(RemoveFile(dir.FileS("f")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("f")));
}

TEST(FileSystemTests, RenameFileNeverReplacesATarget) {
    TempDir dir;
    dir.WriteFile("a", "A");
    dir.WriteFile("b", "B");
    // A plain POSIX rename would put a over b. The refusal has to leave both files as they were,
    // since the next rename still needs a.
    EXPECT_FALSE(RenameFile(dir.FileS("a"), dir.FileS("b")));
    EXPECT_EQ(dir.ReadFile("b"), "B");
    EXPECT_TRUE(RenameFile(dir.FileS("a"), dir.FileS("c")));
    EXPECT_EQ(dir.ReadFile("c"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
    EXPECT_FALSE(RenameFile(dir.FileS("missing"), dir.FileS("d")));
}

TEST(FileSystemTests, ReplaceFileSwapsInTheNewFile) {
    TempDir dir;
    dir.WriteFile("book.tmp", "new");
    dir.WriteFile("book", "old");
    // Unlike RenameFile, this takes an existing target and returns 0 or the error number. When it
    // fails, the target keeps its content, as the last check shows.
    EXPECT_EQ(RenameReplacing(dir.FileS("book.tmp"), dir.FileS("book")), 0);
    EXPECT_EQ(dir.ReadFile("book"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.File("book.tmp")));
    EXPECT_EQ(RenameReplacing(dir.FileS("missing"), dir.FileS("book")), ENOENT);
    EXPECT_EQ(dir.ReadFile("book"), "new");
}

TEST(FileSystemTests, FileSetModeSetsThePermissionBits) {
    TempDir dir;
    dir.WriteFile("program", "x");
    EXPECT_EQ(FileSetMode(dir.FileS("program"), 0755), 0);
    EXPECT_EQ(ModeOf(dir.File("program")), 0755u);
    // 0100640 is a whole st_mode of a regular file; the file-type bits above 07777 are dropped and
    // 0640 remains.
    EXPECT_EQ(FileSetMode(dir.FileS("program"), 0100640), 0);  // only the permission bits count
    EXPECT_EQ(ModeOf(dir.File("program")), 0640u);
    EXPECT_EQ(FileSetMode(dir.FileS("missing"), 0644), ENOENT);
}

// --- Attributes --------------------------------------------------------------------------------

TEST(FileAttributes, FollowTheDosMeaning) {
    TempDir dir;
    dir.WriteFile("plain.txt", "x");
    dir.WriteFile(".hidden", "x");
    dir.WriteFile("ro.txt", "x");
    ::chmod(dir.File("ro.txt").c_str(), 0444);
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_directory(dir.File(".cache"));
    // The numbers are the DOS bits: 0x01 read-only, 0x02 hidden, 0x10 folder, 0x20 archive. Files
    // carry archive and folders do not; hidden comes from the leading dot and read-only from the
    // missing write bits.
    EXPECT_EQ(FileGetAttr(dir.FileS("plain.txt")), 0x20);
    EXPECT_EQ(FileGetAttr(dir.FileS(".hidden")), 0x20 | 0x02);
    EXPECT_EQ(FileGetAttr(dir.FileS("ro.txt")), 0x20 | 0x01);
    EXPECT_EQ(FileGetAttr(dir.FileS("sub")), 0x10);
    EXPECT_EQ(FileGetAttr(dir.FileS("sub") + u"\\"), 0x10);
    EXPECT_EQ(FileGetAttr(dir.FileS(".cache")), 0x10 | 0x02);
    EXPECT_EQ(FileGetAttr(dir.FileS("missing")), -1);
    EXPECT_EQ(FileGetAttr(u"."), 0x10);  // "." names the folder, not a hidden file
}

TEST(FileAttributes, SetReadOnlyClearsEveryWriteBitAndClearingRestoresTheOwners) {
    TempDir dir;
    dir.WriteFile("f", "x");
    ::chmod(dir.File("f").c_str(), 0664);
    // 0664 loses every write bit and becomes 0444. Clearing read-only then adds back only the
    // owner's, giving 0644: the write bit of the group is not remembered.
    EXPECT_EQ(FileSetAttr(dir.FileS("f"), faReadOnly | faArchive), 0);
    EXPECT_EQ(ModeOf(dir.File("f")), 0444u);
    EXPECT_EQ(FileGetAttr(dir.FileS("f")) & faReadOnly, faReadOnly);
    EXPECT_EQ(FileSetAttr(dir.FileS("f"), faArchive), 0);
    EXPECT_EQ(ModeOf(dir.File("f")), 0644u);
    EXPECT_EQ(FileGetAttr(dir.FileS("f")), 0x20);
    EXPECT_EQ(FileSetAttr(dir.FileS("missing"), 0), ENOENT);
}

// --- Times -------------------------------------------------------------------------------------

// Local DOS date-time from its parts.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    // Seven bits of years since 1980, then month, day, hour, minute and two-second steps: second
    // 56 is stored as 28, and 1980-01-01 00:00 is 0x00210000. Nothing is checked here, and month
    // 13 still fits its four bits, which the failure test below relies on.
    return (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(month) << 21) |
           (static_cast<std::uint32_t>(day) << 16) | (static_cast<std::uint32_t>(hour) << 11) |
           (static_cast<std::uint32_t>(minute) << 5) | static_cast<std::uint32_t>(second / 2);
}

TEST(DosDateTime, ConvertsInTheLocalTimeZone) {
    EnvScope tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");  // Berlin rules, no time-zone files needed
    ::tzset();
    // 2024-07-01 12:34:56 in Berlin (summer time, UTC+2) is 10:34:56 UTC.
    EXPECT_EQ(DosDateTimeToUnix(Dos(2024, 7, 1, 12, 34, 56)), 1719830096);
    EXPECT_EQ(UnixToDosDateTime(1719830096), Dos(2024, 7, 1, 12, 34, 56));
    // Winter: UTC+1.
    EXPECT_EQ(DosDateTimeToUnix(Dos(2024, 1, 15, 8, 0, 0)), 1705302000);
    // Odd seconds round down to the two-second grid.
    EXPECT_EQ(UnixToDosDateTime(1705302001), Dos(2024, 1, 15, 8, 0, 0));
}

TEST(DosDateTime, ClampsToTheDosRange) {
    EnvScope tz("TZ", "UTC0");
    ::tzset();
    // Time 0 lies in 1970 and is raised to the first DOS date. At the other end, the year field
    // stops at 1980 + 127 = 2107, and 58 is the last second the two-second grid can hold.
    EXPECT_EQ(UnixToDosDateTime(0), Dos(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(UnixToDosDateTime(std::int64_t(5000000000)), Dos(2107, 12, 31, 23, 59, 58));  // year 2128
    EXPECT_EQ(DosDateTimeToUnix(Dos(1980, 1, 1, 0, 0, 0)), 315532800);
}

TEST(FileTimes, SetDateThenAgeRoundTrips) {
    EnvScope tz("TZ", "EST5EDT,M3.2.0,M11.1.0");  // New York rules
    ::tzset();
    TempDir dir;
    dir.WriteFile("f", "x");
    // Summer time began in New York on this very day at 02:00, so 14:05:30 needs the offset of the
    // hour, UTC-4, not that of midnight. The seconds are even and survive the two-second grid.
    const std::uint32_t when = Dos(2019, 3, 10, 14, 5, 30);
    // The packed value crosses as a signed number and is compared as an unsigned one; from 2044
    // on, where the year field reaches 64, its top bit is set.
    EXPECT_EQ(FileSetDate(dir.FileS("f"), static_cast<std::int32_t>(when)), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(FileAge(dir.FileS("f"))), when);
    struct stat st;
    ASSERT_EQ(::stat(dir.File("f").c_str(), &st), 0);
    // Looks at the stored time itself: an offset applied wrongly in both directions would still
    // pass the round trip.
    EXPECT_EQ(st.st_mtim.tv_sec, 1552241130);  // 18:05:30 UTC (EDT, UTC-4)
}

TEST(FileTimes, FailuresAreReported) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("d"));
    EXPECT_EQ(FileAge(dir.FileS("missing")), -1);
    EXPECT_EQ(FileAge(dir.FileS("d")), -1);  // folders have no file age
    EXPECT_EQ(FileSetDate(dir.FileS("missing"), static_cast<std::int32_t>(Dos(2020, 1, 1, 0, 0, 0))), ENOENT);
    dir.WriteFile("f", "x");
    // 13 fits the month field but names no month; the date has to be refused, not carried into
    // January 2021.
    EXPECT_EQ(FileSetDate(dir.FileS("f"), static_cast<std::int32_t>(Dos(2020, 13, 1, 0, 0, 0))), EINVAL);
    EXPECT_EQ(FileSetDate(dir.FileS("f"), 0), EINVAL);  // day 0, month 0
}

// --- Sizes, folders, drives ----------------------------------------------------------------------

TEST(FileSystemTests, FileSizeOfRegularFilesOnly) {
    TempDir dir;
    dir.WriteFile("f", std::string(1234, 'z'));
    dir.WriteFile("empty", "");
    EXPECT_EQ(FileSizeOf(dir.FileS("f")), 1234);
    EXPECT_EQ(FileSizeOf(dir.FileS("empty")), 0);
    EXPECT_EQ(FileSizeOf(dir.FileS("missing")), -1);
    EXPECT_EQ(FileSizeOf(Utf8ToString(dir.Path())), -1);
}

TEST(FileSystemTests, DiskFreeMatchesStatvfs) {
    TempDir dir;
    const auto expected = std::filesystem::space(dir.Path()).available;
    const std::int64_t free = DiskFree(Utf8ToString(dir.Path()));
    EXPECT_GT(free, 0);
    // Other processes write meanwhile; allow a little drift.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expected), 64.0 * 1024 * 1024);
    EXPECT_EQ(DiskFree(dir.FileS("missing")), -1);
}

TEST(FileSystemTests, CurrentDirectoryRoundTrips) {
    TempDir dir;
    const String before = GetCurrentDir();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(SetCurrentDir(Utf8ToString(dir.Path())));
    // The system reports the current folder with links resolved, so the expected path has to be
    // resolved too.
    EXPECT_EQ(GetCurrentDir(), FromHostPath(std::filesystem::canonical(dir.Path()).string()));
    EXPECT_FALSE(SetCurrentDir(dir.FileS("missing")));
    // Later tests run in the same process, so the old folder has to be current again before this
    // one ends.
    EXPECT_TRUE(SetCurrentDir(before));
    EXPECT_EQ(GetCurrentDir(), before);
}

struct DriveCase {
    const char* name;
    String drive;
    bool removable;
};

class RemovableDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(RemovableDrive, OnlyTheFloppyLetters) { EXPECT_EQ(IsRemovableDrive(GetParam().drive), GetParam().removable); }

// A drive counts only as a letter A or B, in either case, with a colon after it; a delimiter may
// follow, but the letter alone is no drive.
INSTANTIATE_TEST_SUITE_P(Cases, RemovableDrive,
                         ::testing::Values(DriveCase{"A", u"A:", true}, DriveCase{"LowerB", u"b:", true},
                                           DriveCase{"AWithDelimiter", u"A:\\", true}, DriveCase{"C", u"C:", false},
                                           DriveCase{"Empty", u"", false},
                                           DriveCase{"Unc", u"\\\\server\\share", false},
                                           DriveCase{"HostRoot", u"/", false}, DriveCase{"LetterOnly", u"A", false}),
                         [](const ::testing::TestParamInfo<DriveCase>& testInfo) { return testInfo.param.name; });

// --- FindFiles ---------------------------------------------------------------------------------

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.WriteFile("index.html", "12345");
        dir_.WriteFile("Config.INI", "x");
        dir_.WriteFile("README", "");
        dir_.WriteFile(".hidden", "");
        dir_.WriteFile("ro.txt", "");
        ::chmod(dir_.File("ro.txt").c_str(), 0444);
        std::filesystem::create_directory(dir_.File("html"));
        dir_.WriteFile("html/000.html", "");  // one level down: never listed
    }

    // Collects the visited names with their attributes. The map sorts the names by code unit and
    // holds each once, so tests do not depend on the folder's own order, and a name visited twice
    // would not show.
    std::map<String, std::uint32_t> Find(const String& pattern, std::uint32_t attributes) {
        std::map<String, std::uint32_t> found;
        FindFiles(Utf8ToString(dir_.Path()), pattern, attributes, [&](const TSearchRec& rec) {
            found[rec.Name] = rec.Attr;
            return true;
        });
        return found;
    }

    TempDir dir_;
};

TEST_F(FindFilesTest, AnyFileListsEverythingButDotEntries) {
    const auto found = Find(u"*", faAnyFile);
    EXPECT_EQ(found, (std::map<String, std::uint32_t>{{u".hidden", 0x22},
                                                      {u"Config.INI", 0x20},
                                                      {u"README", 0x20},
                                                      {u"html", 0x10},
                                                      {u"index.html", 0x20},
                                                      {u"ro.txt", 0x21}}));
}

TEST_F(FindFilesTest, NormalFilesOnlyLeavesOutFoldersAndHiddenOnes) {
    const auto found = Find(u"*.*", 0);
    EXPECT_EQ(found.count(u"html"), 0u);
    EXPECT_EQ(found.count(u".hidden"), 0u);
    EXPECT_EQ(found.count(u"ro.txt"), 1u);  // read-only and archive never exclude
    EXPECT_EQ(found.count(u"README"), 1u);  // "*.*" also takes names without a dot
    // Without flags, the folder and the hidden file drop out of the six entries, which leaves
    // index.html, Config.INI, README and ro.txt.
    EXPECT_EQ(found.size(), 4u);
}

TEST_F(FindFilesTest, DirectoryAttributeAddsFolders) {
    const auto found = Find(u"h*", faDirectory);
    EXPECT_EQ(found, (std::map<String, std::uint32_t>{{u"html", 0x10}}));
}

TEST_F(FindFilesTest, ReportsSizeAndTime) {
    std::optional<TSearchRec> index;
    FindFiles(Utf8ToString(dir_.Path()), u"index.html", faAnyFile, [&](const TSearchRec& rec) {
        index = rec;
        return true;
    });
    ASSERT_TRUE(index);
    EXPECT_EQ(index->Size, 5);
    EXPECT_EQ(index->Time, FileAge(dir_.FileS("index.html")));
}

TEST_F(FindFilesTest, VisitorCanStopTheWalk) {
    int calls = 0;
    FindFiles(Utf8ToString(dir_.Path()), u"*", faAnyFile, [&](const TSearchRec&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(FindFilesTest, MissingFolderVisitsNothing) {
    int calls = 0;
    FindFiles(dir_.FileS("missing"), u"*", faAnyFile, [&](const TSearchRec&) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 0);
}

struct WildcardCase {
    const char* name;
    String pattern;
    std::vector<String> matches;  // among the files of the fixture, attributes faAnyFile
};

// Takes the parameter through WithParamInterface because FindFilesTest already derives from Test;
// TestWithParam would bring in a second Test base.
class FindFilesWildcard : public FindFilesTest, public ::testing::WithParamInterface<WildcardCase> {};

TEST_P(FindFilesWildcard, MatchesAsciiFoldedNames) {
    std::vector<String> names;
    // The names come out of the map sorted, so the expected lists in the cases have to be in code
    // unit order: README before ro.txt.
    for (const auto& [name, attr] : Find(GetParam().pattern, faAnyFile)) names.push_back(name);
    EXPECT_EQ(names, GetParam().matches);
}

// A question mark stands for exactly one character: six of them match README and ro.txt, and one
// more after ro.txt finds nothing. A star covers a run of characters, dots included, so two stars
// before ml reach index.html as well as html.
INSTANTIATE_TEST_SUITE_P(Cases, FindFilesWildcard,
                         ::testing::Values(WildcardCase{"ExactName", u"index.html", {u"index.html"}},
                                           WildcardCase{"FoldedCase", u"CONFIG.ini", {u"Config.INI"}},
                                           WildcardCase{"StarExtension", u"*.html", {u"index.html"}},
                                           WildcardCase{"QuestionMarks", u"??????", {u"README", u"ro.txt"}},
                                           WildcardCase{"QuestionIsExactlyOne", u"ro.tx?", {u"ro.txt"}},
                                           WildcardCase{"QuestionNeedsACharacter", u"ro.txt?", {}},
                                           WildcardCase{"StarInside", u"i*x*l", {u"index.html"}},
                                           WildcardCase{"DoubleStar", u"**ml", {u"html", u"index.html"}},
                                           WildcardCase{"LeadingDot", u".*", {u".hidden"}},
                                           WildcardCase{"NoMatch", u"*.zip", {}}),
                         [](const ::testing::TestParamInfo<WildcardCase>& testInfo) { return testInfo.param.name; });

// --- Well-known places ---------------------------------------------------------------------------

TEST(LocalAppDataFolder, PrefersXdgDataHome) {
    // The trailing slash is dropped from the result. HOME is set as well, to show that it loses.
    EnvScope xdg("XDG_DATA_HOME", "/srv/data/");
    EnvScope home("HOME", "/home/reader");
    EXPECT_EQ(GetLocalAppDataFolder(), u"/srv/data");
}

TEST(LocalAppDataFolder, FallsBackToHomeLocalShare) {
    EnvScope home("HOME", "/home/reader");
    {
        EnvScope xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(GetLocalAppDataFolder(), u"/home/reader/.local/share");
    }
    {
        EnvScope xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(GetLocalAppDataFolder(), u"/home/reader/.local/share");
    }
    {
        EnvScope xdg("XDG_DATA_HOME", "relative/dir");  // relative values are invalid
        EXPECT_EQ(GetLocalAppDataFolder(), u"/home/reader/.local/share");
    }
}

TEST(ConfigFolder, IsXdgConfigHomeWhenAbsoluteElseHomeConfig) {
    EnvScope home("HOME", "/home/author");
    {
        EnvScope xdg("XDG_CONFIG_HOME", "/srv/config/");
        EXPECT_EQ(GetConfigFolder(), u"/srv/config");
    }
    {
        EnvScope xdg("XDG_CONFIG_HOME", "relative/dir");  // relative values are invalid
        EXPECT_EQ(GetConfigFolder(), u"/home/author/.config");
    }
    EnvScope xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(GetConfigFolder(), u"/home/author/.config");
    // Without HOME and a usable XDG_CONFIG_HOME there is no folder to name, and the result is
    // empty. This scope saves /home/author, and the outer one then restores the real HOME.
    EnvScope noHome("HOME", nullptr);
    EXPECT_EQ(GetConfigFolder(), u"");
}

// The bits that let another user read or change a file (a signing key must have none).
struct OthersCase {
    const char* name;
    mode_t mode;
    bool others;
};

class OthersMayUseTest : public ::testing::TestWithParam<OthersCase> {};

TEST_P(OthersMayUseTest, AnyBitOfGroupOrOthersCounts) {
    folio::testing::TempDir dir;
    const std::string file = dir.File("key");
    folio::testing::WriteText(file, "secret");
    // The mode is set by chmod since the mode of a new file also depends on the umask; a failure
    // here would make the next check meaningless.
    ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    EXPECT_EQ(OthersMayUse(S(file)), GetParam().others);
}

// Any of the bits 0077 is enough: 0602 has write for others and 0610 only execute for the group,
// while 0600 and 0400 differ in the owner's bits alone.
INSTANTIATE_TEST_SUITE_P(Modes, OthersMayUseTest,
                         ::testing::Values(OthersCase{"OwnerOnly", 0600, false},
                                           OthersCase{"OwnerReadOnly", 0400, false},
                                           OthersCase{"GroupRead", 0640, true}, OthersCase{"OthersWrite", 0602, true},
                                           OthersCase{"GroupExecute", 0610, true}),
                         [](const ::testing::TestParamInfo<OthersCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(OthersMayUse, IsFalseForAPathThatCannotBeExamined) {
    folio::testing::TempDir dir;
    EXPECT_FALSE(OthersMayUse(S(dir.File("missing"))));
}

TEST(ExecutablePath, NamesThisTestProgram) {
    const String path = GetExecutablePath();
    EXPECT_EQ(ExtractFileName(path), u"test_platform");
    EXPECT_TRUE(FileExists(path));
    // /proc/self/exe is the link Linux keeps to the running program. The file name expected above
    // ties this test to the name the build gives the program.
    EXPECT_EQ(path, FromHostPath(std::filesystem::read_symlink("/proc/self/exe").string()));
}

TEST(FileSystemTests, PathKindNeverFollowsALink) {
    TempDir dir;
    dir.WriteFile("f.txt", "x");
    std::filesystem::create_directory(dir.File("d"));
    std::filesystem::create_symlink(dir.File("f.txt"), dir.File("link"));
    std::filesystem::create_directory_symlink(dir.File("d"), dir.File("folder-link"));
    std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling"));
    EXPECT_EQ(PathKindOf(dir.FileS("f.txt")), TPathKind::File);
    EXPECT_EQ(PathKindOf(dir.FileS("d")), TPathKind::Directory);
    // The kind of the target plays no part: a link to a file, to a folder or to nothing is a Link.
    for (const char* link : {"link", "folder-link", "dangling"})
        EXPECT_EQ(PathKindOf(dir.FileS(link)), TPathKind::Link) << link;
    EXPECT_EQ(PathKindOf(dir.FileS("missing")), TPathKind::Missing);
    EXPECT_EQ(PathKindOf(u""), TPathKind::Missing);
    EXPECT_EQ(PathKindOf(u"/dev/null"), TPathKind::Other);
}

TEST(FileSystemTests, CreateDirWithModeGivesTheModeAndNeverReusesAFolder) {
    TempDir dir;
    EXPECT_TRUE(CreateDirWithMode(dir.FileS("private"), 0700));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder already there is a failure even with the same mode, so true means that this call
    // made the folder. Missing parents are not made either.
    EXPECT_FALSE(CreateDirWithMode(dir.FileS("private"), 0700));
    EXPECT_FALSE(CreateDirWithMode(dir.FileS("missing/parent"), 0700));
}

}  // namespace
}  // namespace folio
