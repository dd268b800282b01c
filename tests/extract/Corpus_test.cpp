// The external corpus (tests/corpus/MANIFEST.tsv): every archive whose expected outcome is "ok N" or
// "open-ok-some-fail N" opens with N entries and its entries decode (or fail) as listed. Directory
// entries are not read, as ExtractFiles does not read them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"

namespace folio {
namespace {

using namespace folio::testing;

// Archives holding WinZip AES entries (method 99). Their rows pass like every other row; the list
// makes sure the reader recognises the AES entries of exactly these archives.
const std::set<std::string> kAesFiles = {
    "libzip/encrypt-aes128.zip",
    "libzip/encrypt-aes128-noentropy.zip",
    "libzip/encrypt-aes192.zip",
    "libzip/encrypt-aes192-noentropy.zip",
    "libzip/encrypt-aes256.zip",
    "libzip/encrypt-aes256-noentropy.zip",
    "libzip/hmac-error.zip",
    "libarchive/test_read_format_zip_ppmd8_aes256_streaming.zipx",
    "libarchive/test_read_format_zip_winzip_aes128.zip",
    "libarchive/test_read_format_zip_winzip_aes256.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large_bzip2.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large_lzma.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large_ppmd.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large_xz.zip",
    "libarchive/test_read_format_zip_winzip_aes256_large_zstd.zip",
    "libarchive/test_read_format_zip_winzip_aes256_stored.zip",
    "libarchive/unzip/test_encrypted.zip",
    "minizip-ng/encrypted_wzaes.zip",
};

// Rows whose listed outcome this reader does not share, for reasons in the directory reader
// (archive/): the open fails with the native number given, or (native 0) the archive opens and its
// entries fail. The test pins that outcome, so a change in the reader shows up here.
struct ReaderOutcome {
    int openNative;
    const char* reason;
};
const std::map<std::string, ReaderOutcome> kReaderOpenIssues = {
    {"libzip/filename_duplicate_empty.zip",
     {35,
      "two empty names: naming the second finds the first at another position (59), and the rebuild from "
      "local headers takes no header without a name (35)"}},
    {"libzip/incons-gap-before-eocd.zip",
     {0,
      "the directory is found from the end record's position, a byte after the recorded one, so the "
      "first offset is taken for a one-byte prefix and the entry's data is not found"}},
};

struct CorpusRow {
    std::string path;
    bool allOk = false;  // "ok N"; otherwise "open-ok-some-fail N"
    int entries = 0;
    std::string password;
};

void PrintTo(const CorpusRow& row, std::ostream* os) { *os << row.path; }

std::vector<CorpusRow> ReadManifest() {
    std::vector<CorpusRow> rows;
    for (const CorpusManifestRow& m : ReadCorpusManifest()) {
        CorpusRow row;
        row.path = m.path;
        if (m.expected.rfind("ok ", 0) == 0) {
            row.allOk = true;
            row.entries = std::stoi(m.expected.substr(3));
        } else if (m.expected.rfind("open-ok-some-fail ", 0) == 0) {
            row.entries = std::stoi(m.expected.substr(18));
        } else {
            continue;
        }
        row.password = m.password;
        rows.push_back(row);
    }
    return rows;
}

class TCorpusArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::ExtractItemToStream;
};

std::string TestName(const CorpusRow& row) {
    std::string out;
    for (char c : row.path) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

class CorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(CorpusTest, EntriesDecodeAsListed) {
    const CorpusRow& row = GetParam();
    TCorpusArchiver archiver;
    archiver.Name = u"Archiver";
    archiver.SetFileName(S(std::string(FOLIO_CORPUS_DIR) + "/" + row.path));
    archiver.SetPassword(row.password);
    bool asked = false;
    archiver.OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) {
        asked = true;
        skip = true;
    };
    const auto issue = kReaderOpenIssues.find(row.path);
    const bool readerDiffers = issue != kReaderOpenIssues.end();
    if (readerDiffers && issue->second.openNative != 0) {
        try {
            archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
            ADD_FAILURE() << "opened, but this reader was recorded to fail: " << issue->second.reason;
        } catch (const EZAException& e) {
            EXPECT_EQ(e.NativeError, issue->second.openNative) << issue->second.reason;
        }
        return;
    }
    archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
    const bool allOk = !readerDiffers && row.allOk;
    TZADirArray& dir = archiver.DirManager()->CDir;
    ASSERT_EQ(dir.Count(), row.entries);

    int failed = 0;
    int aesEntries = 0;
    std::string report;
    for (int i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = *dir.GetItemPtr(i);
        if ((item.CentralDir.externalAttr & 0x10) || (!item.Name.empty() && item.Name.back() == u'/')) continue;
        const bool aes = (item.CentralDir.genPurposeFlag & 1) && item.ZAEncryptionAlgorithm != caPkzipClassic &&
                         item.CentralDir.extractVersion < 0x4114;
        aesEntries += aes;
        asked = false;
        std::string outcome = "ok";
        try {
            TNullStream sink;
            archiver.ExtractItemToStream(i, sink);
            if (asked) outcome = "password refused";
        } catch (const EZAException& e) {
            outcome = "native " + std::to_string(e.NativeError);
        } catch (const Exception& e) {
            outcome = std::string("exception: ") + e.what();
        }
        report += "  " + U8(item.Name) + (aes ? " [AES]" : "") + ": " + outcome + "\n";
        if (outcome != "ok") ++failed;
        if (allOk) {
            EXPECT_EQ(outcome, "ok") << U8(item.Name);
        }
    }
    EXPECT_EQ(aesEntries > 0, kAesFiles.count(row.path) == 1) << "AES list out of date for " << row.path;
    if (readerDiffers) {
        EXPECT_EQ(failed, dir.Count()) << issue->second.reason << "\n" << report;
    } else if (!allOk) {
        EXPECT_GT(failed, 0) << report;
    }
    archiver.CloseArchive();
    if (HasFailure() || std::getenv("FOLIO_CORPUS_VERBOSE")) std::cerr << row.path << "\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Manifest, CorpusTest, ::testing::ValuesIn(ReadManifest()),
                         [](const ::testing::TestParamInfo<CorpusRow>& testInfo) { return TestName(testInfo.param); });

}  // namespace
}  // namespace folio
