// folio-zip run as a user runs it, on archives made by Info-ZIP zip, Python's zipfile and folio-pack;
// what it extracts is compared with what Info-ZIP unzip extracts from the same archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "FolioConfig.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Lines;
using tooltest::Quote;
using tooltest::ReadFile;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
using tooltest::WriteFile;
namespace fs = std::filesystem;

std::string Noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return s;
}

std::string Text(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(s.size()) + " of a text that compresses well\n";
    return s.substr(0, n);
}

const std::map<std::string, std::string>& SourceFiles() {
    static const std::map<std::string, std::string> files = {
        {"readme.txt", Text(2000)},
        {"empty.txt", ""},
        {"docs/guide.html", Text(30000)},
        {"docs/img/photo.jpg", Noise(150000, 3)},
        {"data/big.bin", Noise(3 * 1024 * 1024 + 17, 4)},
        {"data/\xE4\xB9\xA6.txt", "\xE4\xB9\xA6\n"},
    };
    return files;
}

// Every fixture archive, made once per test program.
struct TFixtures {
    TFixtures() {
        for (const auto& [name, bytes] : SourceFiles()) WriteFile(dir / ("src/" + name), bytes);
        const std::string cd = "cd " + Quote(dir / "src") + " && ";
        Must(cd + "zip -q -r -X " + Quote(dir / "deflated.zip") + " .");
        Must(cd + "zip -q -r -X -0 " + Quote(dir / "stored.zip") + " .");
        Must(cd + "zip -q -r -X -P secret " + Quote(dir / "encrypted.zip") + " .");
        Must(cd + "zip -q -X -P secret " + Quote(dir / "mixed.zip") + " readme.txt && zip -q -X " +
             Quote(dir / "mixed.zip") + " empty.txt docs/guide.html");
        Must(cd + "7z a -tzip -mem=AES256 -psecret -bd -bso0 " + Quote(dir / "aes256.zip") + " .");
        WriteFile(dir / "stub.bin", "\x7F" "ELF" + Noise(40000, 5));
        Must("cat " + Quote(dir / "stub.bin") + " " + Quote(dir / "deflated.zip") + " > " + Quote(dir / "sfx.exe") +
             " && zip -q -A " + Quote(dir / "sfx.exe"));
        WriteFile(dir / "make.py",
                  "import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('ok.txt', 'fine\\n')\n"
                  "    z.writestr('../evil.txt', 'outside\\n')\n"
                  "    z.writestr('a/../../evil2.txt', 'outside\\n')\n");
        Must("python3 " + Quote(dir / "make.py") + " " + Quote(dir / "unsafe.zip"));
        // One byte of the big entry's data flipped: the CRC-32 check must catch it.
        std::string damaged = ReadFile(dir / "deflated.zip");
        const auto at = damaged.find("data/big.bin");
        damaged[at + 12 + 30 + 5000] ^= 0x55;
        WriteFile(dir / "damaged.zip", damaged);
        // A book made by our own packer.
        WriteFile(dir / "book-src/config.ini", "[config]\r\ngetguid={B00C}\r\nwidth=640\r\nheight=480\r\n");
        WriteFile(dir / "book-src/index.html", "<a href=\"html/a.html\">a</a>");
        WriteFile(dir / "book-src/html/a.html", Text(5000));
        Must(Quote(FOLIO_PACK_BIN) + " -q " + Quote(dir / "book-src") + " -o " + Quote(dir / "book") + " --viewer " +
             Quote(FOLIO_VIEWER_STUB));
    }
    static void Must(const std::string& command) {
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "fixture command failed: %s\n", command.c_str());
            std::abort();
        }
    }
    TempDir dir;
};

// Made on first use and removed with its folder when the test process ends.
TFixtures& Fixtures() {
    static TFixtures fixtures;
    return fixtures;
}

std::string Archive(const std::string& name) { return Fixtures().dir / name; }

class FolioZip : public ::testing::Test {
protected:
    TRun Zip(const std::string& args) const { return RunShell(work, Quote(FOLIO_ZIP_BIN) + " " + args); }
    TempDir work;
};

// Every regular file below root, with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
    return files;
}

struct TArchiveCase {
    const char* name;
    const char* file;
    const char* password;  // empty: none
};

class FolioZipExtracts : public FolioZip, public ::testing::WithParamInterface<TArchiveCase> {};

TEST_P(FolioZipExtracts, TheSameTreeAsUnzip) {
    const auto& c = GetParam();
    const std::string pw = *c.password ? std::string(" -P ") + c.password : "";
    const auto ours = Zip("extract " + Quote(Archive(c.file)) + " -d " + Quote(work / "ours") + pw);
    ASSERT_EQ(ours.status, 0) << ours.err;
    const auto theirs = RunShell(work, "unzip -q" + pw + " " + Quote(Archive(c.file)) + " -d " + Quote(work / "theirs"));
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    const auto a = Tree(work / "ours"), b = Tree(work / "theirs");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.at("data/big.bin") == SourceFiles().at("data/big.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolioZipExtracts,
                         ::testing::Values(TArchiveCase{"Deflated", "deflated.zip", ""},
                                           TArchiveCase{"Stored", "stored.zip", ""},
                                           TArchiveCase{"Encrypted", "encrypted.zip", "secret"},
                                           TArchiveCase{"SelfExtracting", "sfx.exe", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolioZip, Aes256ArchiveFromSevenZipExtractsTheSameTreeAs7z) {
    const auto ours = Zip("extract -q -P secret " + Quote(Archive("aes256.zip")) + " -d " + Quote(work / "ours"));
    ASSERT_EQ(ours.status, 0) << ours.err;
    const auto theirs = RunShell(work, "7z x -y -bd -bso0 -psecret -o" + Quote(work / "theirs") + " " + Quote(Archive("aes256.zip")));
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_TRUE(Tree(work / "ours") == Tree(work / "theirs"));
    EXPECT_EQ(Tree(work / "ours").size(), SourceFiles().size());
    const auto list = Zip("list " + Quote(Archive("aes256.zip")));
    EXPECT_NE(list.out.find("AES-256"), std::string::npos) << list.out;
}

TEST_F(FolioZip, Aes256WithAWrongPasswordGives82) {
    const auto run = Zip("test " + Quote(Archive("aes256.zip")) + " -P wrong");
    EXPECT_EQ(run.status, 82) << run.err;
    EXPECT_NE(run.err.find("wrong password"), std::string::npos) << run.err;
}

TEST_F(FolioZip, ListShowsEveryEntryWithSizeMethodAndCrc) {
    const auto run = Zip("list " + Quote(Archive("encrypted.zip")));
    ASSERT_EQ(run.status, 0) << run.err;
    WriteFile(work / "info.py",
              "import sys, zipfile\n"
              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
              "    name = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('utf-8')\n"
              "    print('%8d %08x %s' % (i.file_size, i.CRC, name))\n");
    const auto python = RunShell(work, "python3 " + Quote(work / "info.py") + " " + Quote(Archive("encrypted.zip")));
    const auto lines = Lines(run.out);
    for (const auto& expected : Lines(python.out)) {
        const std::string size = expected.substr(0, 8), crc = expected.substr(9, 8), name = expected.substr(18);
        bool found = false;
        for (const auto& line : lines) {
            if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                line.compare(0, 8, size) == 0 && line.find(" " + crc + " ") != std::string::npos) {
                found = true;
                EXPECT_TRUE(name.back() == '/' || line.find("PKWARE") != std::string::npos) << line;
            }
        }
        EXPECT_TRUE(found) << expected << "\n" << run.out;
    }
    EXPECT_NE(run.out.find(std::to_string(Lines(python.out).size()) + " entries"), std::string::npos) << run.out;
}

TEST_F(FolioZip, ListOfABookNeedsNoPasswordAndShowsNone) {
    const auto run = Zip("list " + Quote(Archive("book")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("config.ini"), std::string::npos);
    EXPECT_EQ(run.out.find(config::kArchivePassword), std::string::npos);
}

TEST_F(FolioZip, BookIsReadOnlyWithItsPasswordGiven) {
    const auto without = Zip("test " + Quote(Archive("book")));
    EXPECT_EQ(without.status, 82);
    EXPECT_NE(without.err.find("give the password with -P"), std::string::npos) << without.err;
    EXPECT_EQ((without.out + without.err).find(config::kArchivePassword), std::string::npos);
    const auto with = Zip("test " + Quote(Archive("book")) + " -P " + Quote(config::kArchivePassword));
    EXPECT_EQ(with.status, 0) << with.err;
    const auto page = Zip("cat " + Quote(Archive("book")) + " html/a.html -P " + Quote(config::kArchivePassword));
    EXPECT_EQ(page.status, 0);
    EXPECT_TRUE(page.out == Text(5000));
}

TEST_F(FolioZip, BookExtractsToItsSourceFolder) {
    const auto run = Zip("extract -q " + Quote(Archive("book")) + " -P " + Quote(config::kArchivePassword) + " -d " +
                         Quote(work / "out"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Tree(work / "out") == Tree(Fixtures().dir / "book-src"));
}

TEST_F(FolioZip, TestPassesACleanArchive) {
    const auto run = Zip("test " + Quote(Archive("deflated.zip")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("No errors detected"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    OK  data/big.bin"), std::string::npos) << run.out;
}

TEST_F(FolioZip, TestFindsDamagedDataAndNamesArchiveAndEntry) {
    const auto run = Zip("test " + Quote(Archive("damaged.zip")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "folio-zip: " + Archive("damaged.zip") + ": data/big.bin: damaged data: size or CRC-32 check failed\n");
    EXPECT_NE(run.out.find("    OK  readme.txt"), std::string::npos);
}

TEST_F(FolioZip, ExtractingDamagedDataLeavesNoFileAndGoesOn) {
    const auto run = Zip("extract -q " + Quote(Archive("damaged.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(work / "out/data/big.bin"));
    EXPECT_TRUE(ReadFile(work / "out/readme.txt") == SourceFiles().at("readme.txt"));
}

struct TArchiveProblem {
    const char* name;
    std::string path;
    int status;
    std::string message;
};

class FolioZipRefusesArchive : public FolioZip, public ::testing::WithParamInterface<TArchiveProblem> {};

TEST_P(FolioZipRefusesArchive, WithOneLineNamingIt) {
    WriteFile(work / "notes.txt", "not an archive at all\n");
    fs::create_directories(work / "folder");
    const std::string path = work / GetParam().path;
    const auto run = Zip("list " + Quote(path));
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err, "folio-zip: " + path + ": " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipRefusesArchive,
    ::testing::Values(TArchiveProblem{"Missing", "missing.zip", 9, "cannot find the archive"},
                      TArchiveProblem{"Folder", "folder", 9, "is a folder, not an archive"},
                      TArchiveProblem{"NotAZip", "notes.txt", 9, "not a ZIP archive (no end record and no entry headers found)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TUsage {
    const char* name;
    std::string args;
    std::string message;
};

class FolioZipUsage : public FolioZip, public ::testing::WithParamInterface<TUsage> {};

TEST_P(FolioZipUsage, WrongCommandLinesExitWith10) {
    const auto run = Zip(GetParam().args);
    EXPECT_EQ(run.status, 10);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipUsage,
    ::testing::Values(TUsage{"NoCommand", "", "no command given"},
                      TUsage{"UnknownCommand", "unpack a.zip", "unknown command \"unpack\""},
                      TUsage{"NoArchive", "list", "no archive given"},
                      TUsage{"UnknownOption", "list a.zip --fast", "unknown option --fast"},
                      TUsage{"BothOverwriteModes", "extract a.zip -o -n", "-o and -n exclude each other"},
                      TUsage{"FolderForList", "list a.zip -d out", "belong to extract"},
                      TUsage{"CatWithoutName", "cat a.zip", "exactly one entry name"},
                      TUsage{"PasswordTwice", "test a.zip -P x --password-file y", "either -P or --password-file"},
                      TUsage{"MissingValue", "test a.zip -P", "-P needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolioZip, HelpAndVersion) {
    const auto help = Zip("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: folio-zip list"), std::string::npos);
    const auto version = Zip("--version");
    EXPECT_EQ(version.out, std::string("folio-zip ") + config::kVersion + "\n");
}

TEST_F(FolioZip, MasksExclusionsAndOptionsInAnyOrder) {
    const auto run = Zip("-q extract -d " + Quote(work / "out") + " " + Quote(Archive("deflated.zip")) +
                         " '*.txt' '*.jpg' -x 'data/*'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Tree(work / "out")) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs/img/photo.jpg", "empty.txt", "readme.txt"}));
    EXPECT_EQ(run.out, "");
}

TEST_F(FolioZip, EmptyArchiveIsAZipWithNothingToDo) {
    WriteFile(work / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const auto list = Zip("list " + Quote(work / "empty.zip"));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("0 entries"), std::string::npos) << list.out;
    EXPECT_EQ(Zip("test -q " + Quote(work / "empty.zip")).status, 0);
    EXPECT_EQ(Zip("extract -q " + Quote(work / "empty.zip") + " -d " + Quote(work / "out")).status, 0);
    EXPECT_EQ(Zip("extract -q " + Quote(work / "empty.zip") + " x.txt -d " + Quote(work / "out")).status, 11);
}

TEST_F(FolioZip, MaskThatMatchesNothingGives11AndTheRestIsExtracted) {
    const auto none = Zip("extract " + Quote(Archive("deflated.zip")) + " 'nothing*' -d " + Quote(work / "a"));
    EXPECT_EQ(none.status, 11);
    EXPECT_NE(none.err.find("no entry matches \"nothing*\""), std::string::npos);
    const auto some = Zip("extract -q " + Quote(Archive("deflated.zip")) + " readme.txt 'nothing*' -d " + Quote(work / "b"));
    EXPECT_EQ(some.status, 11);
    EXPECT_TRUE(fs::exists(work / "b/readme.txt"));
}

TEST_F(FolioZip, JunkPathsPutsEveryFileIntoTheFolder) {
    const auto run = Zip("extract -j -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "flat"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work / "flat")) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names.size(), SourceFiles().size());
}

TEST_F(FolioZip, WithoutATerminalExistingFilesAreKeptAndReported) {
    WriteFile(work / "out/readme.txt", "mine");
    const auto run = Zip("extract -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(work / "out/readme.txt"), "mine");
    EXPECT_NE(run.err.find("readme.txt: \"" + (work / "out/readme.txt") + "\" exists and was kept"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(work / "out/data/big.bin"));
}

TEST_F(FolioZip, NeverKeepsQuietlyAndAlwaysReplaces) {
    WriteFile(work / "out/readme.txt", "mine");
    const auto never = Zip("extract -n -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(never.status, 0) << never.err;
    EXPECT_EQ(never.err, "");
    EXPECT_EQ(ReadFile(work / "out/readme.txt"), "mine");
    const auto always = Zip("extract -o -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(always.status, 0) << always.err;
    EXPECT_TRUE(ReadFile(work / "out/readme.txt") == SourceFiles().at("readme.txt"));
}

TEST_F(FolioZip, EncryptedEntriesWithoutPasswordOrTerminalGive82) {
    const auto run = Zip("extract " + Quote(Archive("encrypted.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 82);
    EXPECT_NE(run.err.find(": readme.txt: encrypted: give the password with -P or --password-file"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work / "out/readme.txt"));
}

TEST_F(FolioZip, WrongPasswordGives82) {
    const auto run = Zip("test " + Quote(Archive("encrypted.zip")) + " -P wrong");
    EXPECT_EQ(run.status, 82);
    EXPECT_NE(run.err.find(": readme.txt: wrong password; entry skipped"), std::string::npos) << run.err;
}

TEST_F(FolioZip, PasswordFromAFile) {
    WriteFile(work / "pw", "secret\n");
    const auto run = Zip("test " + Quote(Archive("encrypted.zip")) + " --password-file " + Quote(work / "pw"));
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(FolioZip, SomeEncryptedEntriesSkippedOthersFineGives1) {
    const auto run = Zip("extract -q " + Quote(Archive("mixed.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(work / "out/readme.txt"));
    EXPECT_TRUE(fs::exists(work / "out/docs/guide.html"));
}

TEST_F(FolioZip, NamesLeadingOutsideTheFolderAreRefused) {
    const auto run = Zip("extract -q " + Quote(Archive("unsafe.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(work / "out/ok.txt"));
    EXPECT_FALSE(fs::exists(work / "evil.txt"));
    EXPECT_FALSE(fs::exists(work / "evil2.txt"));
    EXPECT_NE(run.err.find(": ../evil.txt: refused: the name leads outside the target folder"), std::string::npos) << run.err;
}

TEST_F(FolioZip, CatWritesExactlyTheEntry) {
    const auto run = Zip("cat " + Quote(Archive("stored.zip")) + " docs/img/photo.jpg");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == SourceFiles().at("docs/img/photo.jpg"));
    const auto missing = Zip("cat " + Quote(Archive("stored.zip")) + " nope.txt");
    EXPECT_EQ(missing.status, 11);
    EXPECT_EQ(missing.err, "folio-zip: " + Archive("stored.zip") + ": nope.txt: no such entry\n");
}

TEST_F(FolioZip, ProgressStaysOffWhenStandardErrorIsNotATerminal) {
    const auto run = Zip("extract " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "out"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("  extracting: data/big.bin"), std::string::npos);
}

// Runs folio-zip on a pseudo-terminal, answering prompts: each (wait, send) pair waits for the text
// and then types the answer. Prints everything the terminal showed; exits with folio-zip's status.
TRun OnTerminal(const TempDir& work, const std::string& args, const std::vector<std::pair<std::string, std::string>>& talk) {
    WriteFile(work / "drive.py",
              "import os, pty, select, sys\n"
              "pairs = sys.argv[1:sys.argv.index('--')]\n"
              "argv = sys.argv[sys.argv.index('--') + 1:]\n"
              "pid, fd = pty.fork()\n"
              "if pid == 0:\n"
              "    os.execv(argv[0], argv)\n"
              "seen = b''\n"
              "def read(timeout):\n"
              "    global seen\n"
              "    r, _, _ = select.select([fd], [], [], timeout)\n"
              "    if not r: return False\n"
              "    try: data = os.read(fd, 65536)\n"
              "    except OSError: return False\n"
              "    if not data: return False\n"
              "    seen += data\n"
              "    return True\n"
              "for i in range(0, len(pairs), 2):\n"
              "    want, send = pairs[i].encode(), pairs[i + 1].encode()\n"
              "    while seen.count(want) < 1:\n"
              "        if not read(20): sys.stdout.buffer.write(seen); sys.exit(99)\n"
              "    seen = seen.replace(want, b'<' + want + b'>', 1)\n"
              "    os.write(fd, send)\n"
              "while read(20): pass\n"
              "_, status = os.waitpid(pid, 0)\n"
              "sys.stdout.buffer.write(seen)\n"
              "sys.exit(os.WEXITSTATUS(status))\n");
    std::string command = "python3 " + Quote(work / "drive.py");
    for (const auto& [want, send] : talk) command += " " + Quote(want) + " " + Quote(send);
    command += " -- " + Quote(FOLIO_ZIP_BIN) + " " + args;
    return RunShell(work, command);
}

TEST_F(FolioZip, OnATerminalThePasswordIsAskedWithMaskedInput) {
    const auto run = OnTerminal(work, "test " + Quote(Archive("encrypted.zip")), {{"readme.txt: password: ", "secret\r"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("password: >******"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No errors detected"), std::string::npos) << run.out;
}

TEST_F(FolioZip, OnATerminalAWrongPasswordIsAskedAgain) {
    const auto run = OnTerminal(work, "test " + Quote(Archive("encrypted.zip")) + " readme.txt",
                                {{"password: ", "nope\r"}, {"wrong password, try again: ", "secret\r"}});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(FolioZip, OnATerminalCtrlCAtThePasswordPromptStopsEverything) {
    const auto run = OnTerminal(work, "extract " + Quote(Archive("encrypted.zip")) + " -d " + Quote(work / "out"),
                                {{"password: ", "\x03"}});
    EXPECT_EQ(run.status, 80) << run.out;
    EXPECT_NE(run.out.find("folio-zip: interrupted"), std::string::npos) << run.out;
    std::size_t files = 0;
    if (fs::exists(work / "out"))
        for (const auto& e : fs::recursive_directory_iterator(work / "out")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST_F(FolioZip, OnATerminalOverwriteIsAskedAndAllAnswersTheRest) {
    WriteFile(work / "out/data/big.bin", "mine");
    WriteFile(work / "out/readme.txt", "mine");
    // Only these two exist. Entries come in archive order: the first one asked about gets "n", the
    // second "A".
    const auto run = OnTerminal(work, "extract " + Quote(Archive("deflated.zip")) + " -d " + Quote(work / "out"),
                                {{"? [y]es, [n]o, [A]ll, [N]one: ", "n\r"}, {"? [y]es, [n]o, [A]ll, [N]one: ", "A\r"}});
    EXPECT_EQ(run.status, 0) << run.out;
    const auto firstAsked = run.out.find("replace ");
    ASSERT_NE(firstAsked, std::string::npos) << run.out;
    const bool readmeFirst = run.out.find("readme.txt", firstAsked) < run.out.find("big.bin", firstAsked);
    const std::string kept = readmeFirst ? "readme.txt" : "data/big.bin";
    EXPECT_EQ(ReadFile(work / ("out/" + kept)), "mine");
    const std::string replaced = readmeFirst ? "data/big.bin" : "readme.txt";
    EXPECT_TRUE(ReadFile(work / ("out/" + replaced)) == SourceFiles().at(replaced));
}

TEST_F(FolioZip, OnATerminalProgressIsDrawnOnStandardError) {
    const auto run = OnTerminal(work, "test " + Quote(Archive("stored.zip")), {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("] 100% "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace folio
