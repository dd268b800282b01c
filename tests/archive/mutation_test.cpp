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

namespace folio {
namespace {

using testing::RunCommand;
using testing::TempDir;

class Mutation : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("src/a.txt", std::string(3000, 'a'));
        dir.WriteFile("src/sub/b.html", "<html>" + std::string(500, 'b') + "</html>");
        dir.WriteFile("src/sub/c.bin", std::string("\x00\x01\x02PK\x05\x06PK\x03\x04", 11));
        ASSERT_EQ(RunCommand("cd " + dir.File("src") +
                             " && zip -q -r ../plain.zip a.txt sub && printf 'note' | zip -q -z ../plain.zip"),
                  0);
        ASSERT_EQ(RunCommand("cat " + dir.File("src/a.txt") + " | zip -q - - | cat > " + dir.File("streamed.zip")), 0);
        dir.WriteFile("make.py",
                      "import zipfile,sys\n"
                      "zipfile.ZIP64_LIMIT=0\n"
                      "zipfile.ZIP_FILECOUNT_LIMIT=0\n"
                      "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                      "  z.writestr('x.txt','hello'*50)\n"
                      "  i=zipfile.ZipInfo('\\u00e9t\\u00e9.txt'); i.comment=b'c'\n"
                      "  z.writestr(i,'data',compress_type=zipfile.ZIP_DEFLATED)\n");
        ASSERT_EQ(RunCommand("python3 " + dir.File("make.py") + " " + dir.File("zip64.zip")), 0);
        seeds.push_back(dir.ReadFile("plain.zip"));
        seeds.push_back(dir.ReadFile("streamed.zip"));
        seeds.push_back(dir.ReadFile("zip64.zip"));
        // An archive after a program-like prefix, offsets left relative.
        seeds.push_back(std::string(1500, '\x7f') + "ELF" + std::string(500, '\0') + dir.ReadFile("plain.zip"));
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

TEST_F(Mutation, SeededMutationsOfRealArchivesOpenOrFailWithEZAException) {
    std::mt19937 rng(20261220);
    int opened = 0;
    const int perSeed = 800;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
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
        std::string what;
        dir.WriteFile("seed.zip", seeds[s]);
        TZipArchiver a;
        a.SetFileName(dir.FileS("seed.zip"));
        a.OpenArchive();
        EXPECT_GT(a.DirManager()->CDir.Count(), 0);
        ++opened;
    }
    EXPECT_EQ(opened, static_cast<int>(seeds.size()));
    headless::ResetDialogs();
}

}  // namespace
}  // namespace folio
