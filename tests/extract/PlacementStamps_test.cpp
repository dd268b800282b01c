// What an extracted file or folder receives besides its data: the permission bits of an entry made
// on Unix (rwx only, less the umask, with SetAttributes), the time of the extended-timestamp or NTFS
// extra field when there is one (else the DOS field), and folder times set after their contents.
// Fixtures by Info-ZIP zip (UT times, Unix modes), 7z (NTFS times) and Python's zipfile.
// Windows keeps no permission bits and no umask: there a file or folder shows only whether it is
// read-only, which the entry's read-only attribute decides.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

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
    unsigned mode = 0;  // permission bits with set-ID and sticky bits (on Windows the owner's write bit)
    long long mtime = 0;
    bool isFile = false;
    bool operator==(const TStat&) const = default;
};

void PrintTo(const TStat& s, std::ostream* os) {
    *os << std::oct << s.mode << std::dec << " " << s.mtime << (s.isFile ? " file" : " other");
}

#ifdef _WIN32
// What a mode shows on this system.
unsigned Shown(unsigned mode) { return mode & 0200; }

TStat StatOf(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return {};
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path, ec));
    return {Shown(static_cast<unsigned>(status.permissions())),
            static_cast<long long>(std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count()),
            fs::is_regular_file(status)};
}

// Windows has no umask.
class TUmask {
public:
    explicit TUmask(mode_t) {}
};
#else
unsigned Shown(unsigned mode) { return mode; }

TStat StatOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned>(st.st_mode & 07777), static_cast<long long>(st.st_mtim.tv_sec), S_ISREG(st.st_mode)};
}

// The umask for one test, restored afterwards.
class TUmask {
public:
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};
#endif

std::string Trimmed(const std::string& name) { return name.back() == '/' ? name.substr(0, name.size() - 1) : name; }

// The source tree and what is made from it, once per run (tests/support/SharedFixtures.h): the
// archives of Info-ZIP zip, 7z and Python's zipfile, and the tree unzip extracts from zip's.
class StampFixtures {
public:
    std::string Source() {
        store.MakeWithHostTools("src", [&] {
            const std::string src = store.File("src");
            for (const auto& e : kSource) {
                const std::string path = src + "/" + e.name;
                if (std::string(e.name).back() == '/') fs::create_directories(path);
                else WriteText(path, std::string("content of ") + e.name + "\n");
            }
            // Modes and times last, deepest first, so that nothing made later changes them.
            for (auto it = std::rbegin(kSource); it != std::rend(kSource); ++it) {
                const std::string path = src + "/" + Trimmed(it->name);
                RunOrThrow("TZ=UTC touch -d " + Quote(it->time) + " " + Quote(path) + " && chmod " + Oct(it->mode) +
                           " " + Quote(path));
            }
        });
        return store.File("src");
    }
    std::string InfoZip() {
        return Made("infozip.zip", [&](const std::string& archive) {
            std::string names;
            for (const auto& e : kSource) names += " " + Quote(e.name);
            RunOrThrow("cd " + Quote(Source()) + " && zip -q " + Quote(archive) + names);
        });
    }
    std::string SevenZip() {
        return Made("7z.zip", [&](const std::string& archive) {
            RunOrThrow("cd " + Quote(Source()) + " && 7z a -tzip -bd -bso0 -bse0 " + Quote(archive) + " .");
        });
    }
    std::string Unzipped() {
        return Made("unzipped", [&](const std::string& folder) {
            RunOrThrow("umask 022 && unzip -q " + Quote(InfoZip()) + " -d " + Quote(folder));
        });
    }
    // Unix modes without any time field (the DOS time is used), a symbolic-link entry, an entry
    // from another system and a Unix entry with no mode.
    std::string Python() {
        return Made("py.zip", [&](const std::string& archive) {
            WriteText(archive + ".py",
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
            RunOrThrow("python3 " + Quote(archive + ".py") + " " + Quote(archive));
        });
    }

private:
    static std::string Oct(unsigned mode) {
        std::ostringstream text;
        text << std::oct << mode;
        return text.str();
    }
    std::string Made(const std::string& name, const std::function<void(const std::string&)>& make) {
        store.MakeWithHostTools(name, [&] { make(store.File(name)); });
        return store.File(name);
    }

    SharedFixtures store{"stamps"};
};

StampFixtures& Fixtures() {
    static StampFixtures fixtures;
    return fixtures;
}

class StampTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        ASSERT_EQ(StatOf(Fixtures().Source() + "/suid.sh").mode, 06755u);
#endif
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

    std::string SourcePath(const TSourceEntry& e) { return Fixtures().Source() + "/" + Trimmed(e.name); }

    TempDir root;
    int outputs = 0;
};

struct TUmaskCase {
    const char* name;
    mode_t umask;
};

class UnixModeTest : public StampTest, public ::testing::WithParamInterface<TUmaskCase> {};

TEST_P(UnixModeTest, InfoZipEntriesGetTheirRwxBitsLessTheUmaskAndTheirTimes) {
#ifdef _WIN32
    if (GetParam().umask != 022) GTEST_SKIP() << "Windows has no umask: the usual case shows it all";
#endif
    TUmask mask(GetParam().umask);
    const std::string out = Extract(Fixtures().InfoZip());
    for (const auto& e : kSource) {
        const TStat source = StatOf(SourcePath(e));
        const TStat expected{Shown(e.mode & 0777 & ~GetParam().umask), source.mtime, source.isFile};
        EXPECT_EQ(StatOf(out + "/" + Trimmed(e.name)), expected) << e.name;
    }
}

TEST_P(UnixModeTest, SevenZipEntriesTakeTheirTimesFromTheNtfsField) {
#ifdef _WIN32
    if (GetParam().umask != 022) GTEST_SKIP() << "Windows has no umask: the usual case shows it all";
#endif
    TUmask mask(GetParam().umask);
    const std::string out = Extract(Fixtures().SevenZip());
    for (const auto& e : kSource) {
        const TStat source = StatOf(SourcePath(e));
        const TStat expected{Shown(e.mode & 0777 & ~GetParam().umask), source.mtime, source.isFile};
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
    const std::string ours = Extract(Fixtures().InfoZip());
    const std::string theirs = Fixtures().Unzipped();
    for (const auto& e : kSource) {
        const std::string name = Trimmed(e.name);
        EXPECT_EQ(StatOf(ours + "/" + name), StatOf(theirs + "/" + name)) << e.name;
    }
}

TEST_F(StampTest, WithoutSetAttributesFilesKeepTheModeTheyWereCreatedWith) {
    TUmask mask(022);
    const std::string out = Extract(Fixtures().InfoZip(), false);
    EXPECT_EQ(StatOf(out + "/run.sh").mode, Shown(0644));
    EXPECT_EQ(StatOf(out + "/ro.txt").mode, Shown(0644));
    EXPECT_EQ(StatOf(out + "/run.sh").mtime, StatOf(Fixtures().Source() + "/run.sh").mtime);  // the time still comes
}

// Entries of Python's zipfile: Unix modes without any time field (the DOS time is used), a
// symbolic-link entry, an entry from another system and a Unix entry with no mode.
TEST_F(StampTest, PythonEntriesWithoutTimeFieldsUseTheDosTime) {
    TUmask mask(022);
    const std::string out = Extract(Fixtures().Python());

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
        {"tool", {Shown(0755), dosTime, true}},
        {"link", {Shown(0644), dosTime, true}},  // a plain file holding the target, not executable
        {"dos.txt", {Shown(0644), dosTime, true}},
        {"nomode.txt", {Shown(0444), dosTime, true}},
    };
    for (const auto& [name, stat] : expected) EXPECT_EQ(StatOf(out + "/" + name), stat) << name;
    const Bytes link = ReadFileBytes(out + "/link");
    EXPECT_EQ(std::string(link.begin(), link.end()), "tool");
}

}  // namespace
}  // namespace folio
