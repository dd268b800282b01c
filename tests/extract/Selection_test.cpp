// Entry selection on a catalogue like the book's: FindFirst / FindNext with masks, exclusion masks,
// attributes and Recurse, the entry description they fill, and FileCount.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

class SelectionTest : public ::testing::Test {
protected:
    // The catalogue, made once per run (tests/support/SharedFixtures.h).
    static std::string Catalogue() {
        static SharedFixtures store("selection");
        store.MakeWithHostTools("book.zip", [] { MakeFixture("catalogue " + Quote(store.File("book.zip"))); });
        return store.File("book.zip");
    }
    void SetUp() override { archive_ = std::make_unique<OpenedArchive>(Catalogue()); }

    std::vector<std::string> Select(const String& mask, std::int32_t attr, const String& exclusion = String()) {
        std::vector<std::string> names;
        TZAArchiveItem item;
        TZADirArray& dir = (*archive_)->DirManager()->CDir;
        for (bool more = (*archive_)->FindFirst(mask, item, attr, exclusion); more;
             more = (*archive_)->FindNext(item)) {
            names.push_back(U8(dir.GetItemPtr(item.Handle.ItemNo)->Name));
        }
        return names;
    }
    TZipArchiver& Archiver() { return **archive_; }

    std::unique_ptr<OpenedArchive> archive_;
};

using Names = std::vector<std::string>;

TEST_F(SelectionTest, ViewerStartPageSelectsOnlyIndexHtml) {
    EXPECT_EQ(Select(u"index.html", 10431), (Names{"index.html"}));
}

// Folder entries pass the mask too, and *.html then takes index.html and html/001/000.html out,
// leaving 8 of the 10 entries.
TEST_F(SelectionTest, ViewerNonPageSelectionKeepsFoldersAndConfig) {
    EXPECT_EQ(Select(u"*.*", 511, u"*.html"),
              (Names{"config.ini", "html/", "html/001/", "html/001/1.jpg", "html/css/", "html/css/style.css",
                     "html/css/images/", "html/css/images/icons.png"}));
}

TEST_F(SelectionTest, ViewerPageSelectionTakesBackslashPathInAnyCase) {
    EXPECT_EQ(Select(u"html\\001\\000.html", 10431), (Names{"html/001/000.html"}));
    EXPECT_EQ(Select(u"HTML\\001\\000.HTML", 10431), (Names{"html/001/000.html"}));
}

TEST_F(SelectionTest, UrlDecorationsSelectNothing) {
    EXPECT_TRUE(Select(u"html\\001\\000.html#top", 10431).empty());
    EXPECT_TRUE(Select(u"html\\001\\000%2Ehtml", 10431).empty());
}

// With C: gone the mask still asks for a book folder at the top, and no stored name begins with
// one.
TEST_F(SelectionTest, DriveIsRemovedAndTheRestSelectsNothing) {
    EXPECT_TRUE(Select(u"C:\\book\\html\\001\\000.html", 10431).empty());
}

TEST_F(SelectionTest, DriveIsKeptWithFullPathWithDrive) {
    Archiver().Options().StorePath = spFullPathWithDrive;
    TZAArchiveItem item;
    // The search fails, yet the Handle keeps the converted mask: the slash is turned but the drive
    // stays in front.
    EXPECT_FALSE(Archiver().FindFirst(u"C:\\index.html", item, 10431));
    EXPECT_EQ(std::u16string(item.Handle.FindMask()), u"C:/index.html");
}

TEST_F(SelectionTest, ExtensionMaskNeedsRecurseForSubfolders) {
    EXPECT_EQ(Select(u"*.jpg", 10431), (Names{"html/001/1.jpg"}));
    Archiver().Options().Recurse = false;
    EXPECT_TRUE(Select(u"*.jpg", 10431).empty());
}

TEST_F(SelectionTest, WithoutRecurseOnlyTheMasksFolderIsSearched) {
    Archiver().Options().Recurse = false;
    EXPECT_EQ(Select(u"html/001/*", 10431), (Names{"html/001/000.html", "html/001/1.jpg"}));
    EXPECT_EQ(Select(u"*.html", 10431), (Names{"index.html"}));
}

TEST_F(SelectionTest, FolderStarSpansEveryLevelButNotTheFolderItself) {
    EXPECT_EQ(Select(u"html/*", 511), (Names{"html/001/", "html/001/000.html", "html/001/1.jpg", "html/css/",
                                             "html/css/style.css", "html/css/images/", "html/css/images/icons.png"}));
}

TEST_F(SelectionTest, TrailingDotMaskSelectsNamesWithoutExtension) {
    EXPECT_EQ(Select(u"*.", 511), (Names{"html/", "html/001/", "html/css/", "html/css/images/"}));
}

TEST_F(SelectionTest, ArchiveAttributeOnlySkipsFolders) {
    EXPECT_EQ(Select(u"*.*", 0x20), (Names{"config.ini", "index.html", "html/001/000.html", "html/001/1.jpg",
                                           "html/css/style.css", "html/css/images/icons.png"}));
}

// Unlike the search mask, the exclusion keeps its backslash and so matches no slash-separated
// name: all 10 entries stay.
TEST_F(SelectionTest, BackslashExclusionMaskIsNotConverted) {
    EXPECT_EQ(Select(u"*.*", 511, u"html\\*").size(), 10u);
    EXPECT_EQ(Select(u"*.*", 511, u"html/*").size(), 3u);  // config.ini, index.html, html/
}

TEST_F(SelectionTest, MaskWithoutWildcardsAndRecurseOffUsesTheNameIndexOnce) {
    Archiver().Options().Recurse = false;
    TZAArchiveItem item;
    ASSERT_TRUE(Archiver().FindFirst(u"HTML/CSS/STYLE.CSS", item, 10431));
    // Case is folded here as well. Number 7 counts from 0 in catalogue order, and a second call
    // must not return the entry again.
    EXPECT_EQ(item.Handle.ItemNo, 7);
    EXPECT_FALSE(Archiver().FindNext(item));
}

TEST_F(SelectionTest, DescribesAFolderEntry) {
    TZAArchiveItem item;
    Archiver().Options().Recurse = false;
    ASSERT_TRUE(Archiver().FindFirst(u"html/001/", item, 511));
    EXPECT_EQ(item.FileName, u"001");
    EXPECT_EQ(item.StoredPath, u"html\\");
    EXPECT_EQ(item.ExternalFileAttributes, 0x10u);
    EXPECT_EQ(item.UncompressedSize, 0);
    // With an uncompressed size of 0 there is no ratio to form, and the rate is given as 100.
    EXPECT_DOUBLE_EQ(item.CompressionRate, 100.0);
}

TEST_F(SelectionTest, DescribesAFileEntry) {
    TZAArchiveItem item;
    ASSERT_TRUE(Archiver().FindFirst(u"style.css", item, 10431));
    const TDirItem& entry = *Archiver().DirManager()->CDir.GetItemPtr(item.Handle.ItemNo);
    EXPECT_EQ(item.FileName, u"style.css");
    EXPECT_EQ(item.StoredPath, u"html\\css\\");
    EXPECT_EQ(item.CRC, entry.CentralDir.crc32);
    EXPECT_EQ(item.UncompressedSize, static_cast<std::int64_t>(std::string("content of html/css/style.css\n").size()));
    EXPECT_EQ(item.CompressedSize, static_cast<std::int64_t>(entry.CentralDir.compSize));
    EXPECT_EQ(item.LastModFileDate, entry.CentralDir.lastModDate);
    EXPECT_EQ(item.LastModFileTime, entry.CentralDir.lastModTime);
    EXPECT_FALSE(item.Encrypted);
    EXPECT_GE(item.CompressionRate, 0.0);
}

TEST_F(SelectionTest, NoMatchKeepsTheRecordsPublicFields) {
    TZAArchiveItem item;
    ASSERT_TRUE(Archiver().FindFirst(u"config.ini", item, 10431));
    EXPECT_FALSE(Archiver().FindFirst(u"missing.txt", item, 10431));
    EXPECT_EQ(item.FileName, u"config.ini");
}

TEST_F(SelectionTest, MaskLongerThanTheSearchStateFindsNothing) {
    const String longMask = u"*" + String(300, u'x');
    TZAArchiveItem item;
    EXPECT_FALSE(Archiver().FindFirst(longMask, item, 511));
    EXPECT_FALSE(Archiver().FindNext(item));
    EXPECT_EQ(item.Handle.CFindMask[0], 0);
    // A mask of exactly the longest length still works.
    const String fits = String(kMaxFindMaskLength - 1, u'?').substr(0, kMaxFindMaskLength - 1) + u"*";
    // Each ? has to take a character and no stored name is that long, so this miss says nothing
    // about length; the run of stars below, equally long, does match.
    EXPECT_FALSE(Archiver().FindFirst(fits, item, 511));
    EXPECT_TRUE(Archiver().FindFirst(u"*" + String(kMaxFindMaskLength - 1, u'*'), item, 511));
}

// A search with Recurse off would see just the two top-level files. The count of 6 is the 10
// entries less 4 folders, so FileCount has to search all levels and then put the caller's setting
// back.
TEST_F(SelectionTest, FileCountLeavesFoldersOutAndRestoresRecurse) {
    Archiver().Options().Recurse = false;
    EXPECT_EQ(Archiver().FileCount(), 6);
    EXPECT_FALSE(Archiver().Options().Recurse);
}

TEST(SelectionClosedTest, FileCountOnAClosedArchiveRaises13) {
    TZipArchiver archiver;
    archiver.Name = u"Archiver";
    EXPECT_EQ(NativeErrorOf([&] { archiver.FileCount(); }), 13);
}

}  // namespace
}  // namespace folio
