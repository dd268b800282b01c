// Opens every file of the external test corpus (tests/corpus/MANIFEST.tsv) and checks the listed
// outcome: "ok N" and "open-ok-some-fail N" open with N entries; "open-fails" fails with an
// EZAException when the rebuild from local headers is off (a normal open) and gives a clean result
// or a clean exception with it on; "unknown" gives a clean result or a clean exception either way.
// Entry extraction is checked by the extraction tests.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

struct CorpusRow {
    std::string path;
    std::string expected;  // "ok", "open-ok-some-fail", "open-fails", "unknown"
    int entries = -1;
    std::string notes;
};

// Rows whose listed outcome does not fit this reader, with the reason. Each replaces the listed
// outcome by what this reader does, by its documented rules.
struct Override {
    std::string expected;
    int entries;
    const char* reason;
};

const std::map<std::string, Override>& Overrides() {
    static const std::map<std::string, Override> overrides = {
        {"libzip/filename_duplicate_empty.zip",
         {"open-fails", 0,
          "two entries with empty names: the name index finds the first empty name at position 0 when the second "
          "entry is named and raises native 59 in the directory; the rebuild takes no header without a name"}},
        {"libzip/incons-central-magic-bad.zip",
         {"ok", 1,
          "only the directory record's signature is damaged, and the reader does not check that signature; every "
          "other field of the record is intact"}},
        {"libzip/incons-central-magic-bad2.zip",
         {"ok", 1, "as incons-central-magic-bad.zip: the record's signature is not checked"}},
        {"libzip/incons-file-count-low.zip",
         {"ok", 2, "the reader takes the end record's count and reads the first 2 of the 3 records"}},
        {"libzip/multidisk.zip",
         {"open-ok-some-fail", 1,
          "the end record names disk 1 as the last disk and as the directory's disk: the file is taken as that last "
          "volume (spanned) and its directory loads; the entry's data is on a volume that does not exist"}},
        {"libzip/zip-in-archive-comment.zip",
         {"ok", 1,
          "the nearest valid end record wins, which is the embedded archive's: the one entry listed is its "
          "\"testfile.txt\" (0 bytes, offset 0 as recorded), not the outer archive's \"test\""}},
    };
    return overrides;
}

std::vector<CorpusRow> LoadManifest() {
    std::vector<CorpusRow> rows;
    for (const testing::CorpusManifestRow& m : testing::ReadCorpusManifest()) {
        CorpusRow row;
        row.path = m.path;
        row.notes = m.notes;
        std::istringstream expected(m.expected);
        expected >> row.expected >> row.entries;
        const auto o = Overrides().find(row.path);
        if (o != Overrides().end()) {
            row.expected = o->second.expected;
            row.entries = o->second.entries;
        }
        rows.push_back(row);
    }
    return rows;
}

struct Outcome {
    bool opened = false;
    int entries = -1;
    bool zaException = false;
    std::string error;
};

Outcome OpenCorpusFile(const std::string& path, bool openCorrupted) {
    Outcome outcome;
    TZipArchiver a;
    a.SetFileName(Utf8ToString(std::string(FOLIO_CORPUS_DIR) + "/" + path));
    a.SetOpenCorruptedArchives(openCorrupted);
    // Handlers that cancel, so that a file that looks like one volume of several never waits.
    a.OnRequestFirstVolume = [](TComponent*, String&, bool& cancel) { cancel = true; };
    a.OnRequestLastVolume = [](TComponent*, String&, bool& cancel) { cancel = true; };
    a.OnRequestMiddleVolume = [](TComponent*, std::int32_t, String&, bool& cancel) { cancel = true; };
    try {
        a.OpenArchive(fmOpenRead | fmShareDenyNone);
        outcome.opened = true;
        outcome.entries = a.DirManager()->CDir.Count();
    } catch (const EZAException& e) {
        outcome.zaException = true;
        outcome.error = e.what();
    } catch (const Exception& e) {
        outcome.error = std::string("platform: ") + e.what();
    }
    return outcome;
}

void PrintTo(const CorpusRow& row, std::ostream* os) { *os << row.path; }

class Corpus : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(Corpus, OpensAsListed) {
    const CorpusRow& row = GetParam();
    if (row.expected == "ok" || row.expected == "open-ok-some-fail") {
        const Outcome o = OpenCorpusFile(row.path, true);
        ASSERT_TRUE(o.opened) << row.path << ": " << o.error;
        EXPECT_EQ(o.entries, row.entries) << row.path;
    } else if (row.expected == "open-fails") {
        const Outcome strict = OpenCorpusFile(row.path, false);
        EXPECT_FALSE(strict.opened) << row.path << " opened with " << strict.entries << " entries";
        EXPECT_TRUE(strict.opened || strict.zaException) << row.path << ": " << strict.error;
        const Outcome rebuilt = OpenCorpusFile(row.path, true);
        EXPECT_TRUE(rebuilt.opened || rebuilt.zaException) << row.path << ": " << rebuilt.error;
    } else {
        ASSERT_EQ(row.expected, "unknown") << row.path;
        for (bool openCorrupted : {false, true}) {
            const Outcome o = OpenCorpusFile(row.path, openCorrupted);
            EXPECT_TRUE(o.opened || o.zaException) << row.path << " (rebuild " << openCorrupted << "): " << o.error;
        }
    }
}

std::string RowName(const ::testing::TestParamInfo<CorpusRow>& info) {
    std::string name;
    for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, Corpus, ::testing::ValuesIn(LoadManifest()), RowName);

TEST(CorpusManifest, ListsEveryFileOfTheCorpus) { EXPECT_EQ(LoadManifest().size(), 270u); }

}  // namespace
}  // namespace folio
