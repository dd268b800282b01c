// What an extracted file or folder receives besides its data: the permission bits of an entry made
// on Unix (rwx only, less the umask, with SetAttributes), the time of the extended-timestamp or NTFS
// extra field when there is one (else the DOS field), and folder times set after their contents.
// Fixtures by Info-ZIP zip (UT times, Unix modes), 7z (NTFS times) and Python's zipfile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"

namespace folio {
namespace {

using namespace folio::testing;

struct TSourceEntry {
    const char* name;  // a trailing "/" makes a folder
    unsigned mode;
    const char* time;  // for touch -d, in UTC; odd seconds tell a UTC field from the DOS one
};

// Folders come first, so that writing their files would change their times.
const TSourceEntry kSource[] = {
    {"dir/", 0750, "2020-01-02 03:04:05"},       {"dir/sub/", 0700, "2019-02-03 04:05:07"},
    {"dir/in.txt", 0640, "2018-03-04 05:06:09"}, {"dir/sub/deep.txt", 0644, "2017-04-05 06:07:11"},
    {"run.sh", 0755, "2021-03-04 05:06:07"},     {"secret.txt", 0600, "2019-07-08 09:10:11"},
    {"ro.txt", 0444, "2016-05-06 07:08:09"},     {"suid.sh", 06755, "2015-06-07 08:09:13"},
};

struct TStat {
    unsigned mode = 0;  // permission bits with set-ID and sticky bits
    long long mtime = 0;
    bool isFile = false;
    bool operator==(const TStat&) const = default;
};

void PrintTo(const TStat& s, std::ostream* os) {
    *os << std::oct << s.mode << std::dec << " " << s.mtime << (s.isFile ? " file" : " other");
}

TStat StatOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned>(st.st_mode & 07777), static_cast<long long>(st.st_mtim.tv_sec), S_ISREG(st.st_mode)};
}

std::string Trimmed(const std::string& name) { return name.back() == '/' ? name.substr(0, name.size() - 1) : name; }

// The umask for one test, restored afterwards.
class TUmask {
public:
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

class StampTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = root.File("src");
        for (const auto& e : kSource) {
            const std::string path = src + "/" + e.name;
            if (std::string(e.name).back() == '/') fs::create_directories(path);
            else WriteText(path, std::string("content of ") + e.name + "\n");
        }
        // Modes and times last, deepest first, so that nothing made later changes them.
        for (auto it = std::rbegin(kSource); it != std::rend(kSource); ++it) {
            const std::string path = src + "/" + Trimmed(it->name);
            RunOrThrow("TZ=UTC touch -d " + Quote(it->time) + " " + Quote(path));
            ASSERT_EQ(::chmod(path.c_str(), it->mode), 0);
        }
        ASSERT_EQ(StatOf(src + "/suid.sh").mode, 06755u);
    }

    // Extracts archive into a new folder below root and returns that folder.
    std::string Extract(const std::string& archive, bool setAttributes = true) {
        const std::string out = root.File("out" + std::to_string(++outputs));
        fs::create_directories(out);
        OpenedArchive opened(archive);
        opened->SetBaseDir(S(out));
        opened->Options().SetAttributes = setAttributes;
        opened->ExtractFiles(u"*");
        return out;
    }

    std::string ZipWithInfoZip() {
        const std::string archive = root.File("infozip.zip");
        std::string names;
        for (const auto& e : kSource) names += " " + Quote(e.name);
        RunOrThrow("cd " + Quote(root.File("src")) + " && zip -q " + Quote(archive) + names);
        return archive;
    }

    std::string ZipWith7z() {
        const std::string archive = root.File("7z.zip");
        RunOrThrow("cd " + Quote(root.File("src")) + " && 7z a -tzip -bd -bso0 -bse0 " + Quote(archive) + " .");
        return archive;
    }

    std::string SourcePath(const TSourceEntry& e) { return root.File("src/" + Trimmed(e.name)); }

    TempDir root;
    int outputs = 0;
};

struct TUmaskCase {
    const char* name;
    mode_t umask;
};

class UnixModeTest : public StampTest, public ::testing::WithParamInterface<TUmaskCase> {};

TEST_P(UnixModeTest, InfoZipEntriesGetTheirRwxBitsLessTheUmaskAndTheirTimes) {
    TUmask mask(GetParam().umask);
    const std::string out = Extract(ZipWithInfoZip());
    for (const auto& e : kSource) {
        const TStat source = StatOf(SourcePath(e));
        const TStat expected{e.mode & 0777 & ~GetParam().umask, source.mtime, source.isFile};
        EXPECT_EQ(StatOf(out + "/" + Trimmed(e.name)), expected) << e.name;
    }
}

TEST_P(UnixModeTest, SevenZipEntriesTakeTheirTimesFromTheNtfsField) {
    TUmask mask(GetParam().umask);
    const std::string out = Extract(ZipWith7z());
    for (const auto& e : kSource) {
        const TStat source = StatOf(SourcePath(e));
        const TStat expected{e.mode & 0777 & ~GetParam().umask, source.mtime, source.isFile};
        EXPECT_EQ(StatOf(out + "/" + Trimmed(e.name)), expected) << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, UnixModeTest, ::testing::Values(TUmaskCase{"Usual", 022}, TUmaskCase{"Private", 077}),
                         [](const ::testing::TestParamInfo<TUmaskCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Info-ZIP unzip restores the same modes and times from the same archive (it also drops set-ID
// bits; with umask 022 none of these modes loses a bit to the umask).
TEST_F(StampTest, InfoZipArchiveComesOutAsUnzipRestoresIt) {
    TUmask mask(022);
    const std::string archive = ZipWithInfoZip();
    const std::string ours = Extract(archive);
    const std::string theirs = root.File("theirs");
    RunOrThrow("unzip -q " + Quote(archive) + " -d " + Quote(theirs));
    for (const auto& e : kSource) {
        const std::string name = Trimmed(e.name);
        EXPECT_EQ(StatOf(ours + "/" + name), StatOf(theirs + "/" + name)) << e.name;
    }
}

TEST_F(StampTest, WithoutSetAttributesFilesKeepTheModeTheyWereCreatedWith) {
    TUmask mask(022);
    const std::string out = Extract(ZipWithInfoZip(), false);
    EXPECT_EQ(StatOf(out + "/run.sh").mode, 0644u);
    EXPECT_EQ(StatOf(out + "/ro.txt").mode, 0644u);
    EXPECT_EQ(StatOf(out + "/run.sh").mtime, StatOf(root.File("src/run.sh")).mtime);  // the time still comes
}

// Entries of Python's zipfile: Unix modes without any time field (the DOS time is used), a
// symbolic-link entry, an entry from another system and a Unix entry with no mode.
TEST_F(StampTest, PythonEntriesWithoutTimeFieldsUseTheDosTime) {
    TUmask mask(022);
    WriteText(root.File("make.py"),
              "import sys, zipfile\n"
              "def add(z, name, system, attr, data):\n"
              "    info = zipfile.ZipInfo(name, (2022, 6, 7, 8, 9, 11))\n"
              "    info.create_system = system\n"
              "    info.external_attr = attr\n"
              "    z.writestr(info, data)\n"
              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
              "    add(z, 'tool', 3, 0o100755 << 16, 'tool\\n')\n"
              "    add(z, 'link', 3, (0o120777 << 16), 'tool')\n"
              "    add(z, 'dos.txt', 0, 0x20, 'dos\\n')\n"
              "    add(z, 'nomode.txt', 3, 0x01, 'read-only by its DOS bit\\n')\n");
    RunOrThrow("python3 " + Quote(root.File("make.py")) + " " + Quote(root.File("py.zip")));
    const std::string out = Extract(root.File("py.zip"));

    struct tm local {};
    local.tm_year = 122;
    local.tm_mon = 5;
    local.tm_mday = 7;
    local.tm_hour = 8;
    local.tm_min = 9;
    local.tm_sec = 10;  // the DOS field keeps two-second steps
    local.tm_isdst = -1;
    const long long dosTime = std::mktime(&local);
    const std::map<std::string, TStat> expected = {
        {"tool", {0755, dosTime, true}},
        {"link", {0644, dosTime, true}},  // a plain file holding the target, not executable
        {"dos.txt", {0644, dosTime, true}},
        {"nomode.txt", {0444, dosTime, true}},
    };
    for (const auto& [name, stat] : expected) EXPECT_EQ(StatOf(out + "/" + name), stat) << name;
    const Bytes link = ReadFileBytes(out + "/link");
    EXPECT_EQ(std::string(link.begin(), link.end()), "tool");
}

}  // namespace
}  // namespace folio
