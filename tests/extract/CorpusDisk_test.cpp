// Every archive of the external corpus, whatever its listed outcome, extracted to disk the way the
// viewer does it: nothing may appear outside the base folder, and each failure is an exception of
// the system, never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"

namespace folio {
namespace {

using namespace folio::testing;

struct CorpusFile {
    std::string path;
    std::string password;
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path; }

std::vector<CorpusFile> AllCorpusFiles() {
    std::vector<CorpusFile> files;
    for (const CorpusManifestRow& m : ReadCorpusManifest()) files.push_back({m.path, m.password});
    return files;
}

class CorpusDiskTest : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusDiskTest, NothingLeavesTheBaseFolder) {
    TempDir work;
    const std::string base = work.File("base/inner");
    fs::create_directories(base);
    TZipArchiver archiver;
    archiver.Name = u"Archiver";
    archiver.SetFileName(S(std::string(FOLIO_CORPUS_DIR) + "/" + GetParam().path));
    archiver.SetPassword(GetParam().password);
    archiver.SetBaseDir(S(base));
    archiver.OnPassword = [](TComponent*, const String&, AnsiString&, bool& skip) { skip = true; };
    int failures = 0;
    archiver.OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                        const String&, TZAAction& action) {
        ++failures;
        action = fxaIgnore;
    };
    try {
        archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
        archiver.ExtractFiles(u"*.*", 511, String());
    } catch (const Exception&) {
        // Opening failed, or a stream error ended the batch: both are allowed outcomes here.
    }
    archiver.CloseArchive();
    for (const auto& e : fs::recursive_directory_iterator(work.Path())) {
        const std::string p = e.path().generic_string();
        EXPECT_TRUE(p.rfind(base, 0) == 0 || p == work.File("base")) << p;
        EXPECT_FALSE(e.is_symlink()) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, CorpusDiskTest, ::testing::ValuesIn(AllCorpusFiles()),
                         [](const ::testing::TestParamInfo<CorpusFile>& testInfo) {
                             std::string out;
                             for (char c : testInfo.param.path)
                                 out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return out;
                         });

}  // namespace
}  // namespace folio
