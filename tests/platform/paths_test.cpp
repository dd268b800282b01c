#include <gtest/gtest.h>

#include "CaseName.h"
#include "platform/Paths.h"

namespace folio {
namespace {

// In each case of the table, filePath followed by fileName gives back path, so nothing is lost at
// the split.
struct PathCase {
    const char* name;
    String path;
    String fileName;
    String filePath;
    // Is filePath without its last delimiter, unless that would change a root: "C:\" and "\" stay
    // as they are. A doubled delimiter is kept too, so a\\b gives a\\.
    String fileDir;
    // Includes the dot. A name that is only a dot and a word, such as .bashrc, is all extension,
    // and a trailing dot gives ".".
    String fileExt;
    // For a network path this is the server and the share together, not a letter.
    String drive;
};

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitAtDelimitersAndDriveColon) {
    const auto& c = GetParam();
    EXPECT_EQ(ExtractFileName(c.path), c.fileName);
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(ExtractFileDir(c.path), c.fileDir);
    EXPECT_EQ(ExtractFileExt(c.path), c.fileExt);
    EXPECT_EQ(ExtractFileDrive(c.path), c.drive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathParts,
    testing::Values(PathCase{"Empty", u"", u"", u"", u"", u"", u""},
                    PathCase{"BareName", u"index.html", u"index.html", u"", u"", u".html", u""},
                    PathCase{"Backslashes", u"C:\\book\\html\\000.html", u"000.html", u"C:\\book\\html\\",
                             u"C:\\book\\html", u".html", u"C:"},
                    PathCase{"Slashes", u"/home/u/book/a.tar.gz", u"a.tar.gz", u"/home/u/book/", u"/home/u/book",
                             u".gz", u""},
                    PathCase{"MixedDelimiters", u"html/001\\1.jpg", u"1.jpg", u"html/001\\", u"html/001", u".jpg", u""},
                    PathCase{"DriveRoot", u"C:\\", u"", u"C:\\", u"C:\\", u"", u"C:"},
                    PathCase{"DriveRelative", u"C:x.txt", u"x.txt", u"C:", u"C:", u".txt", u"C:"},
                    PathCase{"BareDrive", u"d:", u"", u"d:", u"d:", u"", u"d:"},
                    PathCase{"RootedName", u"\\a.txt", u"a.txt", u"\\", u"\\", u".txt", u""},
                    PathCase{"HostRoot", u"/", u"", u"/", u"/", u"", u""},
                    PathCase{"TrailingDelimiter", u"html\\001\\", u"", u"html\\001\\", u"html\\001", u"", u""},
                    PathCase{"DotInFolderOnly", u"a.d\\name", u"name", u"a.d\\", u"a.d", u"", u""},
                    PathCase{"DotFile", u"/home/u/.bashrc", u".bashrc", u"/home/u/", u"/home/u", u".bashrc", u""},
                    PathCase{"TrailingDot", u"README.", u"README.", u"", u"", u".", u""},
                    PathCase{"UncFile", u"\\\\server\\share\\dir\\f.txt", u"f.txt", u"\\\\server\\share\\dir\\",
                             u"\\\\server\\share\\dir", u".txt", u"\\\\server\\share"},
                    PathCase{"UncShareOnly", u"\\\\server\\share", u"share", u"\\\\server\\", u"\\\\server", u"",
                             u"\\\\server\\share"},
                    PathCase{"UncWithSlashes", u"//server/share/f", u"f", u"//server/share/", u"//server/share", u"",
                             u"//server/share"},
                    PathCase{"UncServerOnly", u"\\\\server", u"server", u"\\\\", u"\\\\", u"", u"\\\\server"},
                    PathCase{"DoubleDelimiterInside", u"a\\\\b", u"b", u"a\\\\", u"a\\\\", u"", u""}),
    [](const testing::TestParamInfo<PathCase>& testInfo) { return testInfo.param.name; });

TEST(ExtractFileDrive, TakesOnlyASingleLetterDrive) {
    // A colon later in the path is no drive (only "X:" at the start is).
    EXPECT_EQ(ExtractFileDrive(u"ab:c"), u"");
    EXPECT_EQ(ExtractFileDrive(u"C:\\book\\html\\001\\000.html"), u"C:");
    EXPECT_EQ(ExtractFileDrive(u"\\book\\html"), u"");
}

TEST(ChangeFileExt, ReplacesAddsOrRemovesTheExtension) {
    EXPECT_EQ(ChangeFileExt(u"a\\b.html", u".txt"), u"a\\b.txt");
    // The dot belongs to the folder, so the name has no extension and the new one is added.
    EXPECT_EQ(ChangeFileExt(u"a.d\\name", u".txt"), u"a.d\\name.txt");
    // Only the last extension goes: a.tar.gz becomes a.tar.
    EXPECT_EQ(ChangeFileExt(u"a.tar.gz", u""), u"a.tar");
    EXPECT_EQ(ChangeFileExt(u"", u".ini"), u".ini");
}

TEST(TrailingPathDelimiter, IncludeAppendsBackslashOnce) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:\\book"), u"C:\\book\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:\\book\\"), u"C:\\book\\");
    // A slash already counts as a trailing delimiter, so nothing is added.
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/home/u/"), u"/home/u/");
    // What gets added is a backslash even when the rest of the path uses slashes.
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/home/u"), u"/home/u\\");
    // Empty stays empty; a lone backslash would turn "no folder" into the root.
    EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"");
}

TEST(TrailingPathDelimiter, ExcludeRemovesOneDelimiter) {
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"C:\\book\\"), u"C:\\book");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/home/u/"), u"/home/u");
    // Just one of the two goes, unlike in ExtractFileDir, which leaves a doubled delimiter alone.
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"a\\\\"), u"a\\");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"a"), u"a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u""), u"");
}

TEST(Separators, ConvertBothWays) {
    EXPECT_EQ(ToBackslashes(u"html/001/000.html"), u"html\\001\\000.html");
    EXPECT_EQ(ToSlashes(u"html\\001\\000.html"), u"html/001/000.html");
    // The way back does not restore a mixture: the backslash that was there from the start becomes
    // a slash as well.
    EXPECT_EQ(ToSlashes(ToBackslashes(u"a/b\\c")), u"a/b/c");
}

struct LeavesFolderCase {
    const char* name;
    const char16_t* path;
    bool leaves;
};

void PrintTo(const LeavesFolderCase& c, std::ostream* os) { *os << c.name; }

class LeavesFolderTest : public ::testing::TestWithParam<LeavesFolderCase> {};

TEST_P(LeavesFolderTest, TellsANameThatWouldLeaveItsFolder) {
    EXPECT_EQ(LeavesFolder(GetParam().path), GetParam().leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeavesFolderTest,
    ::testing::Values(
        LeavesFolderCase{"PlainName", u"index.html", false},
        LeavesFolderCase{"NestedBackslashes", u"html\\001\\000.html", false},
        LeavesFolderCase{"NestedSlashes", u"html/001/000.html", false}, LeavesFolderCase{"Empty", u"", false},
        LeavesFolderCase{"LeadingDelimiterLandsInside", u"\\abs\\top.txt", false},
        LeavesFolderCase{"LeadingSlashLandsInside", u"/abs/top.txt", false},
        LeavesFolderCase{"DotsInANameStay", u"a..b\\...\\c..", false},
        LeavesFolderCase{"SingleDotStays", u".\\a", false}, LeavesFolderCase{"ParentFirst", u"..\\x", true},
        LeavesFolderCase{"ParentLast", u"a\\..", true}, LeavesFolderCase{"ParentAlone", u"..", true},
        LeavesFolderCase{"ParentInTheMiddleWithSlashes", u"a/../../y", true},
        LeavesFolderCase{"ParentBetweenMixedDelimiters", u"sub\\../w", true}, LeavesFolderCase{"Drive", u"C:\\z", true},
        LeavesFolderCase{"DriveRelative", u"C:z", true}, LeavesFolderCase{"ColonInAName", u"a\\b:c", true},
        LeavesFolderCase{"Share", u"\\\\server\\share\\x", true},
        LeavesFolderCase{"DoubleDelimiterInside", u"a\\\\b", true},
        LeavesFolderCase{"DoubleSlashInside", u"a//b", true}),
    [](const ::testing::TestParamInfo<LeavesFolderCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(IsPathDelimiter, AcceptsBothSlashes) {
    EXPECT_TRUE(IsPathDelimiter(u'\\'));
    EXPECT_TRUE(IsPathDelimiter(u'/'));
    // The colon ends a drive and so separates a file name, but it is not a delimiter.
    EXPECT_FALSE(IsPathDelimiter(u':'));
    EXPECT_EQ(PathDelim, u'\\');
}

}  // namespace
}  // namespace folio
