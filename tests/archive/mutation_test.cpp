// Opens a few thousand seeded mutations of real archives. The only outcomes allowed are a
// successful open or an EZAException: every damaged size or count is caught by the reader's own
// checks before a stream read could fail. Anything else, a crash or a sanitizer report is a fault.
// The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <random>

#include "ArchiveTestSupport.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using testing::Quote;
using testing::ReadText;
using testing::RunOrThrow;
using testing::SharedFixtures;
using testing::TempDir;
using testing::WriteText;

// The seeds other writers made (zip with an archive comment, zip writing to a pipe, zipfile's
// zip64), made once per run (tests/support/SharedFixtures.h).
std::string ToolSeeds() {
    static SharedFixtures store{"mutation-seeds"};
    store.MakeWithHostTools("seeds", [] {
        const std::string src = store.File("seeds/src");
        WriteText(src + "/a.txt", std::string(3000, 'a'));
        WriteText(src + "/sub/b.html", "<html>" + std::string(500, 'b') + "</html>");
        WriteText(src + "/sub/c.bin", std::string("\x00\x01\x02PK\x05\x06PK\x03\x04", 11));
        const std::string plain = Quote(store.File("seeds/plain.zip"));
        RunOrThrow("cd " + Quote(src) + " && zip -q -r " + plain + " a.txt sub && printf 'note' | zip -q -z " + plain);
        RunOrThrow("cat " + Quote(src + "/a.txt") + " | zip -q - - | cat > " + Quote(store.File("seeds/streamed.zip")));
        WriteText(store.File("seeds/make.py"),
                  "import zipfile,sys\n"
                  "zipfile.ZIP64_LIMIT=0\n"
                  "zipfile.ZIP_FILECOUNT_LIMIT=0\n"
                  "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                  "  z.writestr('x.txt','hello'*50)\n"
                  "  i=zipfile.ZipInfo('\\u00e9t\\u00e9.txt'); i.comment=b'c'\n"
                  "  z.writestr(i,'data',compress_type=zipfile.ZIP_DEFLATED)\n");
        RunOrThrow("python3 " + Quote(store.File("seeds/make.py")) + " " + Quote(store.File("seeds/zip64.zip")));
    });
    return store.File("seeds");
}

class Mutation : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        const std::string tools = ToolSeeds();
        seeds.push_back(ReadText(tools + "/plain.zip"));
        seeds.push_back(ReadText(tools + "/streamed.zip"));
        seeds.push_back(ReadText(tools + "/zip64.zip"));
        // An archive after a program-like prefix, offsets left relative.
        seeds.push_back(std::string(1500, '\x7f') + "ELF" + std::string(500, '\0') + seeds[0]);
        for (const std::string& seed : seeds) ASSERT_GT(seed.size(), 100u);
    }

    // Opens bytes under a name (".zip" or ".exe"); returns false when something other than a
    // success or an EZAException came out.
    bool OpenCleanly(const std::string& bytes, const std::string& name, bool openCorrupted, std::string& what) {
        dir.WriteFile(name, bytes);
        TZipArchiver a;
        a.SetFileName(dir.FileS(name));
        a.SetOpenCorruptedArchives(openCorrupted);
        try {
            a.OpenArchive();
            if (a.DirManager() == nullptr) {
                what = "open without a manager";
                return false;
            }
            a.Size();
        } catch (const EZAException&) {
            return true;
        } catch (const std::exception& e) {
            what = e.what();
            return false;
        }
        return true;
    }

    static std::string Mutate(const std::string& seed, std::mt19937& rng) {
        std::string bytes = seed;
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> byte(0, 255);
        const int k = kind(rng);
        auto pos = [&](bool tail) {
            // Half the changes land in the last 40%, where the directory and end record are.
            const std::size_t from = tail ? bytes.size() * 6 / 10 : 0;
            return std::uniform_int_distribution<std::size_t>(from, bytes.size() - 1)(rng);
        };
        if (k == 0) {
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng));
        } else if (k == 1) {
            // A field set to all ones or to zero: counts, sizes and offsets at their limits.
            const std::size_t at = pos(true);
            const char fill = (rng() & 1) != 0 ? '\xff' : '\0';
            for (std::size_t i = at; i < std::min(bytes.size(), at + 1 + rng() % 8); ++i) bytes[i] = fill;
        } else if (k == 2) {
            bytes.insert(pos(rng() & 1), std::string(1 + rng() % 40, static_cast<char>(byte(rng))));
        } else {
            const int changes = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < changes; ++i) bytes[pos((rng() & 1) != 0)] = static_cast<char>(byte(rng));
        }
        return bytes;
    }

    TempDir dir;
    std::vector<std::string> seeds;
};

// One test per seed, each with a generator of its own, so the seeds run side by side.
TEST_P(Mutation, SeededMutationsOfRealArchivesOpenOrFailWithEZAException) {
    const std::size_t s = GetParam();
    std::mt19937 rng(static_cast<std::mt19937::result_type>(20261220 + s));
    const int perSeed = 800;
    for (int i = 0; i < perSeed; ++i) {
        const std::string bytes = Mutate(seeds[s], rng);
        const std::string name = (i % 5 == 0) ? "m.exe" : "m.zip";
        for (bool openCorrupted : {true, false}) {
            std::string what;
            ASSERT_TRUE(OpenCleanly(bytes, name, openCorrupted, what))
                << "seed " << s << " mutation " << i << " (rebuild " << openCorrupted << "): " << what;
        }
        if (i % 100 == 0) headless::ResetDialogs();
    }
    // The unchanged seed itself opens.
    dir.WriteFile("seed.zip", seeds[s]);
    TZipArchiver a;
    a.SetFileName(dir.FileS("seed.zip"));
    a.OpenArchive();
    EXPECT_GT(a.DirManager()->CDir.Count(), 0);
    headless::ResetDialogs();
}

// The seeds in the order SetUp lists them.
std::string SeedName(const ::testing::TestParamInfo<std::size_t>& seed) {
    static const char* const names[] = {"InfoZipWithComment", "InfoZipStreamed", "PythonZip64", "BehindAProgram"};
    return names[seed.param];
}

INSTANTIATE_TEST_SUITE_P(Seeds, Mutation, ::testing::Range<std::size_t>(0, 4), SeedName);

}  // namespace
}  // namespace folio
