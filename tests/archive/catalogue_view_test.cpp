// The archiver's read-only catalogue view (archive/ZACatalogue.h) against Python's zipfile reading
// the same archive: every entry's sizes, offset, flags, method, CRC-32, DOS date and time and name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "archive/ZipArchiver.h"
#include "tests/support/ArchiveErrors.h"
#include "tests/support/SharedFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using namespace folio::testing;

// Writes an archive with zipfile and prints what zipfile reads back, one entry a line:
// name, size, packed, offset, flags, method, CRC-32, DOS date, DOS time, external attributes.
const char* const kMakeAndRead = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data, method in [('Read.me', b'upper' * 300, zipfile.ZIP_DEFLATED), ('read.me', b'lower', zipfile.ZIP_STORED),
                               ('d/', b'', zipfile.ZIP_STORED), ('d/sub.txt', b'x' * 70000, zipfile.ZIP_DEFLATED)]:
        info = zipfile.ZipInfo(name, (2024, 5, 17, 10, 30, 20))
        info.compress_type = method
        info.external_attr = 0x10 if name.endswith('/') else 0x20
        z.writestr(info, data)
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        t = i.date_time
        date = (t[0] - 1980) << 9 | t[1] << 5 | t[2]
        time = t[3] << 11 | t[4] << 5 | t[5] // 2
        print('\t'.join(str(v) for v in [i.filename, i.file_size, i.compress_size, i.header_offset, i.flag_bits,
                                          i.compress_type, i.CRC, date, time, i.external_attr]))
)";

// Builds the same tab-separated line as the Python print, so its column order has to match that
// list field for field. For example, 17 May 2024 at 10:30:20 must come out as date 44 << 9 | 5 <<
// 5 | 17 = 22705 and time 10 << 11 | 30 << 5 | 10 = 21450.
std::string Describe(const TZACatalogueEntry& e) {
    std::ostringstream out;
    out << U8(e.Name().str()) << '\t' << e.UncompressedSize() << '\t' << e.CompressedSize() << '\t'
        << e.LocalHeaderOffset() << '\t' << e.Flags() << '\t' << e.Method() << '\t' << e.Crc32() << '\t' << e.DosDate()
        << '\t' << e.DosTime() << '\t' << e.ExternalAttributes();
    return out.str();
}

// The archive and what zipfile read from it, made once per run (tests/support/SharedFixtures.h).
class CatalogueViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One script run writes a.zip and, through the redirected output, oracle.tsv, so the
        // expected lines belong to exactly these archive bytes.
        store.MakeWithHostTools("zipfile", [&] {
            WriteText(File("make.py"), kMakeAndRead);
            RunOrThrow("python3 " + Quote(File("make.py")) + " " + Quote(File("a.zip")) + " > " +
                       Quote(File("oracle.tsv")));
        });
        // The fixture object is new for each test, so each one opens the shared archive itself.
        // Read-only mode keeps the file unchanged for the others.
        archiver.SetFileName(S(File("a.zip")));
        archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
    }
    // The folder prefix repeats the name given to MakeWithHostTools, and the two have to stay the
    // same.
    std::string File(const std::string& name) const { return store.File("zipfile/" + name); }
    SharedFixtures store{"catalogue-view"};
    TZipArchiver archiver;
};

TEST_F(CatalogueViewTest, EveryEntryShowsWhatZipfileReads) {
    std::vector<std::string> expected;
    std::istringstream oracle(ReadText(File("oracle.tsv")));
    for (std::string line; std::getline(oracle, line);) expected.push_back(line);
    const TZACatalogue catalogue = archiver.Catalogue();
    std::vector<std::string> seen;
    for (int i = 0; i < catalogue.Count(); ++i) seen.push_back(Describe(catalogue.Entry(i)));
    // Comparing whole vectors also catches a missing, surplus or reordered entry.
    EXPECT_EQ(seen, expected);
    // The indexes follow the order of writing in the script: 0 is Read.me, 1 is read.me, 2 is d/
    // and 3 is d/sub.txt.
    EXPECT_TRUE(catalogue.Entry(2).IsFolder());
    EXPECT_FALSE(catalogue.Entry(3).IsFolder());
    EXPECT_FALSE(catalogue.Entry(0).IsEncrypted());
}

TEST_F(CatalogueViewTest, IndexOfPrefersTheExactNameAndFallsBackToOtherLetterCase) {
    const TZACatalogue catalogue = archiver.Catalogue();
    EXPECT_EQ(catalogue.IndexOf(u"Read.me"), 0);
    // A search that ignored case from the start would stop at entry 0 here. Index 1 shows that the
    // exact spelling wins even when it comes later.
    EXPECT_EQ(catalogue.IndexOf(u"read.me"), 1);
    EXPECT_EQ(U8(catalogue.Entry(catalogue.IndexOf(u"D/SUB.TXT")).Name().str()), "d/sub.txt");
    EXPECT_EQ(catalogue.IndexOf(u"missing"), -1);
}

// Four entries make 0 to 3 the valid range, so 4 and -1 are the nearest values outside it. After
// closing, the count and the name search give 0 and -1 instead of raising.
TEST_F(CatalogueViewTest, AnIndexOutsideRaisesAndAClosedArchiveHasNoEntries) {
    EXPECT_EQ(NativeErrorOf([&] { archiver.Catalogue().Entry(4); }), neEntryIndex);
    EXPECT_EQ(NativeErrorOf([&] { archiver.Catalogue().Entry(-1); }), neEntryIndex);
    archiver.CloseArchive();
    EXPECT_EQ(archiver.Catalogue().Count(), 0);
    EXPECT_EQ(archiver.Catalogue().IndexOf(u"read.me"), -1);
}

}  // namespace
}  // namespace folio
