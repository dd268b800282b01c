// folio-zip run as a user runs it, on archives made by Info-ZIP zip, Python's zipfile and folio-pack;
// what it extracts is compared with what Info-ZIP unzip extracts from the same archive.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "FolioConfig.h"
#include "folio/Version.h"
#include "tests/tools/FolioZipSupport.h"

namespace folio {
namespace {

using namespace ziptest;

// One archive to unpack with both tools. The name ends up in the test's name and in the name
// passed to HostMade, so it has to be unique among the cases and made of letters and digits.
struct TArchiveCase {
    const char* name;
    const char* file;
    const char* password;  // empty: none
};

class FolioZipExtracts : public FolioZip, public ::testing::WithParamInterface<TArchiveCase> {};

// Both tools unpack the same archive with the same password text, and the two trees are compared
// by name and content. What unzip writes is the reference, so no expected listing is kept here.
TEST_P(FolioZipExtracts, TheSameTreeAsUnzip) {
    const auto& c = GetParam();
    // The first character decides: an empty password starts with the terminating zero and gives no
    // option, while "secret" gives " -P secret". The text goes to the shell unquoted, so a
    // password in the table must need no quoting.
    const std::string pw = *c.password ? std::string(" -P ") + c.password : "";
    const auto ours = Zip("extract " + Quote(Archive(c.file)) + " -d " + Quote(work.File("ours")) + pw);
    // Not a plain 0, because where kUnmarkedNameRefused holds, one entry of these archives is not
    // written and the run cannot count as a full success. The assertion stops the test here, as a
    // failed extract would only add noise to the comparison below.
    ASSERT_EQ(ours.status, WholeExtractStatus()) << ours.err;
    const std::string theirs = HostMade(std::string("unzip-") + c.name, [&](const std::string& out) {
        // Info-ZIP wants its options, -P among them, before the archive name; only -d may follow
        // it. The helper's output path serves as the target folder.
        TFixtures::Must("unzip -q" + pw + " " + Quote(Archive(c.file)) + " -d " + Quote(out));
    });
    auto a = Tree(work.File("ours")), b = Tree(theirs);
    // Unzip writes the entry that folio-zip refuses on such a system, so it is taken out of the
    // reference before the trees are compared.
    if (kUnmarkedNameRefused) b.erase(kUnmarkedName);
    // The sizes are compared first because two numbers make a readable failure. The trees go
    // through EXPECT_TRUE since EXPECT_EQ would print whole file contents.
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    // Two equally wrong trees would pass the comparison above, so one file is also held against
    // its source. If it is absent, at() throws and the test fails.
    EXPECT_TRUE(a.at("data/big.bin") == SourceFiles().at("data/big.bin"));
}

// The last argument turns each case's name field into the test's suffix, giving for example
// Cases/FolioZipExtracts.TheSameTreeAsUnzip/Deflated. GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Cases, FolioZipExtracts,
                         ::testing::Values(TArchiveCase{"Deflated", "deflated.zip", ""},
                                           TArchiveCase{"Stored", "stored.zip", ""},
                                           TArchiveCase{"Encrypted", "encrypted.zip", "secret"},
                                           TArchiveCase{"SelfExtracting", "sfx.exe", ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The reference is 7z here, since Info-ZIP unzip 6 cannot decrypt AES entries. Status 0 and the
// full count of SourceFiles are required on every system, with no allowance for a refused name as
// in the test above.
TEST_F(FolioZip, Aes256ArchiveFromSevenZipExtractsTheSameTreeAs7z) {
    const auto ours = Zip("extract -q -P secret " + Quote(Archive("aes256.zip")) + " -d " + Quote(work.File("ours")));
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::string theirs = HostMade("7z-aes256", [](const std::string& out) {
        // 7z takes the values of -p and -o glued to the switch, so the quoted path follows -o
        // without a space. -y answers any question, which would otherwise leave the test waiting
        // for input.
        TFixtures::Must("7z x -y -bd -bso0 -psecret -o" + Quote(out) + " " + Quote(Archive("aes256.zip")));
    });
    EXPECT_TRUE(Tree(work.File("ours")) == Tree(theirs));
    EXPECT_EQ(Tree(work.File("ours")).size(), SourceFiles().size());
    const auto list = Zip("list " + Quote(Archive("aes256.zip")));
    EXPECT_NE(list.out.find("AES-256"), std::string::npos) << list.out;
}

TEST_F(FolioZip, Aes256WithAWrongPasswordGives82) {
    const auto run = Zip("test " + Quote(Archive("aes256.zip")) + " -P wrong");
    EXPECT_EQ(run.status, 82) << run.err;
    EXPECT_NE(run.err.find("wrong password"), std::string::npos) << run.err;
}

// Python's zipfile supplies the expected size, CRC and name of each entry, and every one of them
// must be found in a line of folio-zip's listing. The order of the lines is not checked.
TEST_F(FolioZip, ListShowsEveryEntryWithSizeMethodAndCrc) {
    const auto run = Zip("list " + Quote(Archive("encrypted.zip")));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string listed = HostMade("encrypted.zip.python-list", [](const std::string& out) {
        // zipfile decodes a name without the UTF-8 flag (0x800) as code page 437. Encoding it back
        // to cp437 restores the raw bytes, which are then read as UTF-8. Each line has the size in
        // 8 columns, a space, the CRC in 8 hex digits, a space and the name.
        WriteText(out + ".py",
                  "import sys, zipfile\n"
                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                  "    name = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('utf-8')\n"
                  "    print('%8d %08x %s' % (i.file_size, i.CRC, name))\n");
        TFixtures::Must("python3 " + Quote(out + ".py") + " " + Quote(Archive("encrypted.zip")) + " > " + Quote(out));
    });
    const auto python = Lines(ReadText(listed));
    const auto lines = Lines(run.out);
    // Taken by value, since the Windows branch rewrites the name in it.
    for (std::string expected : python) {
        // Windows reads the unmarked name in its code pages (see kUnmarkedName).
        if (kUnmarkedNameRefused && expected.find(kUnmarkedName) != std::string::npos)
            expected.replace(expected.find(kUnmarkedName), kUnmarkedName.size(), "data/??\xC2\xAA.txt");
        // The offsets follow the Python format: columns 0 to 7 hold the size, 9 to 16 the CRC, and
        // the name starts at 18. They hold for sizes of up to 8 digits; a longer one would shift
        // the rest.
        const std::string size = expected.substr(0, 8), crc = expected.substr(9, 8), name = expected.substr(18);
        bool found = false;
        // A line matches when it ends with the name, begins with the same padded size and has the
        // CRC between spaces. The name alone would not do, as a.txt also ends data/a.txt. The
        // length test comes first so that the subtraction cannot wrap below zero.
        for (const auto& line : lines) {
            if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                line.compare(0, 8, size) == 0 && line.find(" " + crc + " ") != std::string::npos) {
                found = true;
                // Folder entries, whose names end in a slash, carry no data to encrypt; every
                // other line has to name the PKWARE method.
                EXPECT_TRUE(name.back() == '/' || line.find("PKWARE") != std::string::npos) << line;
            }
        }
        EXPECT_TRUE(found) << expected << "\n" << run.out;
    }
    EXPECT_NE(run.out.find(std::to_string(python.size()) + " entries"), std::string::npos) << run.out;
}

// The names in a book can be listed without its password. The built-in password from the
// configuration must not turn up in the output, not even as a hint.
TEST_F(FolioZip, ListOfABookNeedsNoPasswordAndShowsNone) {
    const auto run = Zip("list " + Quote(Archive("book")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("config.ini"), std::string::npos);
    EXPECT_EQ(run.out.find(config::kArchivePassword), std::string::npos);
}

// The tool knows no password by itself: without -P the book fails with 82 and a hint on which
// option to use, and neither output stream gives the password away. With it, the same test passes
// and a page can be read.
TEST_F(FolioZip, BookIsReadOnlyWithItsPasswordGiven) {
    const auto without = Zip("test " + Quote(Archive("book")));
    EXPECT_EQ(without.status, 82);
    EXPECT_NE(without.err.find("give the password with -P"), std::string::npos) << without.err;
    EXPECT_EQ((without.out + without.err).find(config::kArchivePassword), std::string::npos);
    const auto with = Zip("test " + Quote(Archive("book")) + " -P " + Quote(config::kArchivePassword));
    EXPECT_EQ(with.status, 0) << with.err;
    const auto page = Zip("cat " + Quote(Archive("book")) + " html/a.html -P " + Quote(config::kArchivePassword));
    EXPECT_EQ(page.status, 0);
    // This relies on Text returning the same bytes for the same length on each call, because the
    // page is compared with a freshly made text.
    EXPECT_TRUE(page.out == Text(5000));
}

// A round trip: what comes out of the book has to equal the folder it was packed from, in names
// and bytes.
TEST_F(FolioZip, BookExtractsToItsSourceFolder) {
    const auto run = Zip("extract -q " + Quote(Archive("book")) + " -P " + Quote(config::kArchivePassword) + " -d " +
                         Quote(work.File("out")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Tree(work.File("out")) == Tree(Fixtures().dir.File("book-src")));
}

TEST_F(FolioZip, TestPassesACleanArchive) {
    const auto run = Zip("test " + Quote(Archive("deflated.zip")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("No errors detected"), std::string::npos) << run.out;
    // The four leading spaces and the two after OK are part of the output format; the damage and
    // split archive tests look for the same text.
    EXPECT_NE(run.out.find("    OK  data/big.bin"), std::string::npos) << run.out;
}

// The whole of standard error is compared, so exactly one line may appear, in the order program,
// archive, entry, reason. The OK line for readme.txt shows that one bad entry does not keep the
// others from being tested.
TEST_F(FolioZip, TestFindsDamagedDataAndNamesArchiveAndEntry) {
    const auto run = Zip("test " + Quote(Archive("damaged.zip")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "folio-zip: " + Archive("damaged.zip") + ": data/big.bin: damaged data: CRC-32 check failed\n");
    EXPECT_NE(run.out.find("    OK  readme.txt"), std::string::npos);
}

// Each kind of damage is named by the check that caught it.
struct TDamageCase {
    const char* name;
    // The command runs under the shell with a.txt and edit.py in the current folder. It has to
    // leave its result there as bad.zip, or the mv that follows fails.
    const char* make;  // shell, in the scratch folder: makes bad.zip from a.txt
    std::string message;
};

class FolioZipDamage : public FolioZip, public ::testing::WithParamInterface<TDamageCase> {};

// Builds an archive with one entry, a.txt, damages it at a chosen place and expects the one
// message of the check that is meant to notice. Each case leaves the earlier checks satisfied, so
// that a later one cannot hide behind them.
TEST_P(FolioZipDamage, IsReportedWithTheCheckThatFailed) {
    const std::string bad = HostMade(std::string("damage-") + GetParam().name + ".zip", [&](const std::string& out) {
        const std::string folder = out + ".d";
        // Long enough that the byte changed at offset 300 of the stored data lies well inside the
        // entry.
        WriteText(folder + "/a.txt", Text(200000));
        // The data starts after the 30 fixed bytes of the local header, the name and the extra
        // field, whose lengths stand at offsets 26 and 28. For a.txt at offset 0 with 28 extra
        // bytes that is 30 + 5 + 28 = 63. Mode size writes 200010 instead of 200000 into both the
        // local and the central header, so the two agree with each other but not with the data.
        WriteText(folder + "/edit.py",
                  "import struct, sys, zipfile\n"
                  "src, dst, how = sys.argv[1:4]\n"
                  "data = bytearray(open(src, 'rb').read())\n"
                  "entry = zipfile.ZipFile(src).infolist()[0]\n"
                  "n, e = struct.unpack('<HH', data[entry.header_offset + 26:entry.header_offset + 30])\n"
                  "start = entry.header_offset + 30 + n + e\n"
                  "if how == 'flip': data[start + 300] ^= 0x55\n"
                  "if how == 'garbage': data[start:start + 64] = b'\\xff' * 64\n"
                  "if how == 'size':\n"
                  "    c = data.rfind(b'PK\\x01\\x02')\n"
                  "    for at in (entry.header_offset + 22, c + 24):\n"
                  "        data[at:at + 4] = struct.pack('<I', entry.file_size + 10)\n"
                  "open(dst, 'wb').write(data)\n");
        // The cd makes the entry's name plain a.txt, as the expected message has it. Because of it
        // the output path must be absolute to still be right for mv. The && chain stops at the
        // first command that fails.
        TFixtures::Must("cd " + Quote(folder) + " && " + GetParam().make + " && mv bad.zip " + Quote(out));
    });
    std::filesystem::copy_file(bad, work.File("bad.zip"));
    // The password is passed in every case though only the AES archive needs it, so an unneeded
    // password must change nothing.
    const auto run = Zip("test -P secret " + Quote(work.File("bad.zip")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "folio-zip: " + (work.File("bad.zip")) + ": a.txt: " + GetParam().message + "\n");
}

// Storing with -0 or -mx0 lets a changed byte pass unpacking and reach the checksum. Bytes of 0xff
// at the start of deflate data select block type 3, which the format reserves, so inflating fails
// at once. In the AES entry, offset 300 lies past the 16 bytes of salt and the 2 bytes of password
// check, so the password is accepted and only the authentication code can notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipDamage,
    ::testing::Values(
        TDamageCase{"Crc32", "zip -q -0 s.zip a.txt && python3 edit.py s.zip bad.zip flip",
                    "damaged data: CRC-32 check failed"},
        TDamageCase{"InflateData", "zip -q d.zip a.txt && python3 edit.py d.zip bad.zip garbage",
                    "damaged data: invalid deflate data"},
        TDamageCase{"Size", "zip -q -0 s.zip a.txt && python3 edit.py s.zip bad.zip size",
                    "damaged data: size check failed"},
        TDamageCase{"AuthenticationCode",
                    "7z a -tzip -mx0 -mem=AES256 -psecret -bd -bso0 e.zip a.txt && python3 edit.py e.zip bad.zip flip",
                    "damaged data: authentication code check failed"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// An archive cut short before its directory (a download that stopped): every entry is still
// there, but the damage is said once and the status says it too.
class FolioZipRecovered : public FolioZip, public ::testing::WithParamInterface<std::string> {};

// The same command runs on the shortened archive and on the whole one. The first has to succeed
// with a warning and status 3, the second shows that both come from the cut and not from the
// command.
TEST_P(FolioZipRecovered, WarnsOnceAndExitsWith3) {
    const std::string whole = ReadText(Archive("deflated.zip"));
    // Finds the first central directory header by its signature. Everything before it is local
    // headers and data, so cutting there drops the directory and the end record but no entry. It
    // needs those four bytes not to occur earlier in the compressed data.
    const auto directory = whole.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    WriteText(work.File("cut.zip"), whole.substr(0, directory));
    std::string args = GetParam() + " " + Quote(work.File("cut.zip"));
    // rfind with position 0 is a test for the beginning of the string. Only extract may get -d;
    // list and test would refuse it with status 10.
    if (GetParam().rfind("extract", 0) == 0) args += " -d " + Quote(work.File("out"));
    const auto run = Zip(args);
    const bool extracts = GetParam().rfind("extract", 0) == 0;
    EXPECT_EQ(run.status, 3) << run.err;
    // Full equality, so the warning must come out once even when four processes share the work.
    EXPECT_EQ(run.err, "folio-zip: " + (work.File("cut.zip")) +
                           ": the archive's directory is missing or damaged; entries were recovered from their local "
                           "headers\n");
    if (extracts) {
        // The rebuilt catalogue reads a name without the UTF-8 mark in the ANSI page alone (no OEM
        // step, no UTF-8 test): on Windows (1252) data/书.txt comes out as data/ä¹¦.txt, which is
        // written.
        auto expected = Tree(Fixtures().dir.File("src"));
        if (kWindows) {
            // The three UTF-8 bytes of the character, E4 B9 A6, are read as three characters of
            // code page 1252, which in UTF-8 are C3 A4, C2 B9 and C2 A6. The content is copied to
            // the new name before the old one is erased.
            expected["data/\xC3\xA4\xC2\xB9\xC2\xA6.txt"] = expected.at(kUnmarkedName);
            expected.erase(kUnmarkedName);
        }
        EXPECT_TRUE(Tree(work.File("out")) == expected);
    }
    // Extracts into a folder of its own. In the one filled above, the files would already exist
    // and be kept, which changes the status and the messages.
    const auto intact =
        Zip(GetParam() + " " + Quote(Archive("deflated.zip")) + (extracts ? " -d " + Quote(work.File("again")) : ""));
    // Only extracting has to turn names into files, so only there can the unmarked name be
    // refused; list and test must end with 0 and no message.
    EXPECT_EQ(intact.status, extracts ? WholeExtractStatus() : 0) << intact.err;
    EXPECT_EQ(intact.err, extracts ? UnmarkedNameRefusal(Archive("deflated.zip")) : "");
}

INSTANTIATE_TEST_SUITE_P(Commands, FolioZipRecovered,
                         ::testing::Values("list", "test", "extract -q", "extract -q --jobs 4", "test --jobs 4"),
                         [](const auto& testInfo) {
                             // Keeps letters and digits only, since a test name may hold no spaces
                             // or dashes: "extract -q --jobs 4" becomes extractqjobs4. The
                             // commands in the list stay distinct after this, which GoogleTest
                             // requires. The cast keeps isalnum defined for negative char values.
                             std::string name;
                             for (const char c : testInfo.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// A file whose check fails must not stay on disk, not even in part, while the sound entries are
// still written in full.
TEST_F(FolioZip, ExtractingDamagedDataLeavesNoFileAndGoesOn) {
    const auto run = Zip("extract -q " + Quote(Archive("damaged.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(work.File("out/data/big.bin")));
    EXPECT_TRUE(ReadText(work.File("out/readme.txt")) == SourceFiles().at("readme.txt"));
}

struct TArchiveProblem {
    const char* name;
    // Relative to the test's scratch folder. The expected message has the full path in front of
    // it.
    std::string path;
    int status;
    std::string message;
};

class FolioZipRefusesArchive : public FolioZip, public ::testing::WithParamInterface<TArchiveProblem> {};

// The text file and the folder are made for every case, and missing.zip is the one path never
// created. Comparing all of standard error makes sure that a single line is printed.
TEST_P(FolioZipRefusesArchive, WithOneLineNamingIt) {
    WriteText(work.File("notes.txt"), "not an archive at all\n");
    fs::create_directories(work.File("folder"));
    const std::string path = work.File(GetParam().path);
    const auto run = Zip("list " + Quote(path));
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err, "folio-zip: " + path + ": " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, FolioZipRefusesArchive,
                         ::testing::Values(TArchiveProblem{"Missing", "missing.zip", 9, "cannot find the archive"},
                                           TArchiveProblem{"Folder", "folder", 9, "is a folder, not an archive"},
                                           TArchiveProblem{
                                               "NotAZip", "notes.txt", 9,
                                               "not a ZIP archive (no end record and no entry headers found)"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Shared by two suites. FolioZipUsage looks for the message anywhere in standard error;
// FolioZipHabit requires it to be the whole first line after the program's name. The args go to
// the shell as they stand.
struct TUsage {
    const char* name;
    std::string args;
    std::string message;
};

class FolioZipUsage : public FolioZip, public ::testing::WithParamInterface<TUsage> {};

// No a.zip is made for these cases. Status 10 instead of 9 therefore also shows that the command
// line is judged before the archive is looked for.
TEST_P(FolioZipUsage, WrongCommandLinesExitWith10) {
    const auto run = Zip(GetParam().args);
    EXPECT_EQ(run.status, 10);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// The case with -on shows that one-letter options may be joined in one word and are still checked
// against each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipUsage,
    ::testing::Values(TUsage{"NoCommand", "", "no command given"},
                      TUsage{"UnknownCommand", "unpack a.zip", "unknown command \"unpack\""},
                      TUsage{"NoArchive", "list", "no archive given"},
                      TUsage{"UnknownOption", "list a.zip --fast", "unknown option --fast"},
                      TUsage{"BothOverwriteModes", "extract a.zip -o -n", "-o and -n exclude each other"},
                      TUsage{"BothOverwriteModesInOneWord", "extract a.zip -on", "-o and -n exclude each other"},
                      TUsage{"FolderForList", "list a.zip -d out", "belong to extract"},
                      TUsage{"CatWithoutName", "cat a.zip", "exactly one entry name"},
                      TUsage{"PasswordTwice", "test a.zip -P x --password-file y", "either -P or --password-file"},
                      TUsage{"MissingValue", "test a.zip -P", "-P needs a value"},
                      TUsage{"JobsForList", "list a.zip --jobs 2", "--jobs belongs to extract and test"},
                      TUsage{"JobsNotANumber", "extract a.zip --jobs many", "--jobs needs a number"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Options that unzip, 7z and bsdtar users type from habit are answered with folio-zip's spelling.
class FolioZipHabit : public FolioZip, public ::testing::WithParamInterface<TUsage> {};

TEST_P(FolioZipHabit, IsAnsweredWithTheFolioZipSpelling) {
    const auto run = Zip(GetParam().args);
    EXPECT_EQ(run.status, 10);
    // If nothing was printed, at(0) throws and the test fails instead of reading past the end.
    EXPECT_EQ(Lines(run.err).at(0), "folio-zip: " + GetParam().message) << run.err;
}

// The same letter gets different answers depending on its company: -t alone is unzip's test, while
// -tf is bsdtar's way to list. In -oout the folder glued to the switch is carried over into the
// suggested -d out.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipHabit,
    ::testing::Values(
        TUsage{"UnzipList", "-l a.zip", "unknown option -l: did you mean `folio-zip list ARCHIVE`?"},
        TUsage{"UnzipVerboseList", "-v a.zip", "unknown option -v: did you mean `folio-zip list ARCHIVE`?"},
        TUsage{"UnzipTest", "-t a.zip", "unknown option -t: did you mean `folio-zip test ARCHIVE`?"},
        TUsage{"UnzipPipe", "-p a.zip x.txt", "unknown option -p: did you mean `folio-zip cat ARCHIVE NAME`?"},
        TUsage{"SevenZipFolder", "x a.zip -oout",
               "unknown option -oout: did you mean `folio-zip extract ARCHIVE -d out`?"},
        TUsage{"BsdtarExtract", "-xf a.zip", "unknown option -xf: did you mean `folio-zip extract ARCHIVE`?"},
        TUsage{"BsdtarVerboseExtract", "-xvf a.zip", "unknown option -xvf: did you mean `folio-zip extract ARCHIVE`?"},
        TUsage{"BsdtarList", "-tf a.zip", "unknown option -tf: did you mean `folio-zip list ARCHIVE`?"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The trailing space in the searched texts makes sure the short form ends there. Whole outputs are
// compared for l and list, so the two have to agree in every line.
TEST_F(FolioZip, HelpNamesTheOneLetterCommandsAndTheExitStatuses) {
    const auto help = Zip("--help");
    EXPECT_NE(help.out.find("list, l "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("test, t "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("extract, x "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("81  nothing could be read"), std::string::npos) << help.out;
    // The one-letter commands do what the long ones do.
    EXPECT_EQ(Zip("l " + Quote(Archive("deflated.zip"))).out, Zip("list " + Quote(Archive("deflated.zip"))).out);
    EXPECT_EQ(Zip("t -q " + Quote(Archive("deflated.zip"))).status, 0);
}

TEST_F(FolioZip, HelpAndVersion) {
    const auto help = Zip("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: folio-zip list"), std::string::npos);
    const auto version = Zip("--version");
    EXPECT_EQ(version.out, std::string("folio-zip ") + FOLIO_VERSION_STRING + "\n");
}

// The masks are quoted to keep the shell from expanding them. A * also matches across slashes, as
// '*.jpg' finds docs/img/photo.jpg, so '*.txt' would take text files under data/ as well if -x did
// not remove them. That also leaves out the unmarked name, which is why status 0 is right on every
// system.
TEST_F(FolioZip, MasksExclusionsAndOptionsInAnyOrder) {
    const auto run = Zip("-q extract -d " + Quote(work.File("out")) + " " + Quote(Archive("deflated.zip")) +
                         " '*.txt' '*.jpg' -x 'data/*'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Tree(work.File("out"))) names.push_back(name);
    // The names are expected in sorted order, as Tree returns them, not in the order of the
    // archive.
    EXPECT_EQ(names, (std::vector<std::string>{"docs/img/photo.jpg", "empty.txt", "readme.txt"}));
    EXPECT_EQ(run.out, "");
}

TEST_F(FolioZip, EmptyArchiveIsAZipWithNothingToDo) {
    // The smallest valid ZIP file is an end record alone, 22 bytes long: the 4 signature bytes and
    // 18 zeros, which say no entries, no directory and no comment.
    WriteText(work.File("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const auto list = Zip("list " + Quote(work.File("empty.zip")));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("0 entries"), std::string::npos) << list.out;
    EXPECT_EQ(Zip("test -q " + Quote(work.File("empty.zip"))).status, 0);
    EXPECT_EQ(Zip("extract -q " + Quote(work.File("empty.zip")) + " -d " + Quote(work.File("out"))).status, 0);
    // Asking for a name is different from asking for everything: nothing can match in an empty
    // archive, so the status is 11 and not 0.
    EXPECT_EQ(Zip("extract -q " + Quote(work.File("empty.zip")) + " x.txt -d " + Quote(work.File("out"))).status, 11);
}

// One mask without a match is enough for status 11, but it does not hold back what the other masks
// select.
TEST_F(FolioZip, MaskThatMatchesNothingGives11AndTheRestIsExtracted) {
    const auto none = Zip("extract " + Quote(Archive("deflated.zip")) + " 'nothing*' -d " + Quote(work.File("a")));
    EXPECT_EQ(none.status, 11);
    EXPECT_NE(none.err.find("no entry matches \"nothing*\""), std::string::npos);
    const auto some =
        Zip("extract -q " + Quote(Archive("deflated.zip")) + " readme.txt 'nothing*' -d " + Quote(work.File("b")));
    EXPECT_EQ(some.status, 11);
    EXPECT_TRUE(fs::exists(work.File("b/readme.txt")));
}

// With -j the folder part of each name is dropped, so the target may hold only regular files and
// no subfolders. The count works because no two extracted source files share their last name
// component; if they did, one would take the other's place.
TEST_F(FolioZip, JunkPathsPutsEveryFileIntoTheFolder) {
    const auto run = Zip("extract -j -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("flat")));
    ASSERT_EQ(run.status, WholeExtractStatus()) << run.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work.File("flat"))) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names.size(), ExtractedSource().size());
}

// Without a terminal there is nobody to ask about replacing a file. The old content must survive,
// the run must say so and return 1, and the remaining entries are still written.
TEST_F(FolioZip, WithoutATerminalExistingFilesAreKeptAndReported) {
    WriteText(work.File("out/readme.txt"), "mine");
    const auto run = Zip("extract -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadText(work.File("out/readme.txt")), "mine");
    EXPECT_NE(run.err.find("readme.txt: \"" + (work.File("out/readme.txt")) + "\" exists and was kept"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(work.File("out/data/big.bin")));
}

// The order matters: -n runs first and must leave "mine" in place without a word, unlike the
// default in the test above. Then -o runs into the same, now filled folder and has to replace the
// file.
TEST_F(FolioZip, NeverKeepsQuietlyAndAlwaysReplaces) {
    WriteText(work.File("out/readme.txt"), "mine");
    const auto never = Zip("extract -n -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(never.status, WholeExtractStatus()) << never.err;
    EXPECT_EQ(never.err, UnmarkedNameRefusal(Archive("deflated.zip")));
    EXPECT_EQ(ReadText(work.File("out/readme.txt")), "mine");
    const auto always = Zip("extract -o -q " + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(always.status, WholeExtractStatus()) << always.err;
    EXPECT_TRUE(ReadText(work.File("out/readme.txt")) == SourceFiles().at("readme.txt"));
}

TEST_F(FolioZip, EncryptedEntriesWithoutPasswordOrTerminalGive82) {
    const auto run = Zip("extract " + Quote(Archive("encrypted.zip")) + " -d " + Quote(work.File("out")));
    // When no password is at hand, no encrypted entry can be read and 82 is the answer; mixed.zip,
    // where others can be read, gives 1 instead.
    EXPECT_EQ(run.status, WholeExtractStatus(82)) << run.err;
    EXPECT_NE(run.err.find(": readme.txt: encrypted: give the password with -P or --password-file"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work.File("out/readme.txt")));
}

// A split archive with a part missing: the part is named once, and each entry whose data lies in
// it fails by its own name; the entries in the other parts are read.
TEST_F(FolioZip, SplitArchiveWithAPartMissingNamesThePartOnceAndFailsTheEntriesInIt) {
    const std::string parts = HostMade("split", [](const std::string& out) {
        // 22 files of 20000 bytes make 440000 bytes, about 6.7 parts of 65536. The content has to
        // be hard to compress, or zip would write fewer parts and there would be no sp.z04 in the
        // middle of the set.
        for (int i = 1; i <= 22; ++i) WriteText(out + "/src/f" + std::to_string(i) + ".bin", Noise(20000, 100 + i));
        TFixtures::Must("cd " + Quote(out + "/src") + " && zip -q -s 64k ../sp.zip *.bin");
    });
    // Works on a copy, so that removing a part leaves the generated set whole. The regular file
    // test skips the src folder, which lies beside the parts.
    for (const auto& part : fs::directory_iterator(parts))
        if (part.is_regular_file()) fs::copy_file(part.path(), work.File(part.path().filename().string()));
    ASSERT_TRUE(fs::exists(work.File("sp.z04"))) << "zip made fewer parts than the test needs";
    fs::remove(work.File("sp.z04"));
    const auto run = Zip("test " + Quote(work.File("sp.zip")));
    EXPECT_NE(run.status, 0);
    // Counts the places where a text occurs, to tell a message given once from one repeated for
    // each entry.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(run.err, "the part sp.z04 of the split archive is missing"), 1u) << run.err;
    const std::size_t failed = count(run.err, ": its data is in the missing part sp.z04");
    EXPECT_GT(failed, 0u) << run.err;
    EXPECT_EQ(count(run.err, "Native error"), 0u) << run.err;
    // Every entry must be accounted for once, as read or as lost with the part: with 4 failures
    // there have to be 18 OK lines. This also catches an entry that is silently skipped or fails
    // for another reason.
    EXPECT_EQ(count(run.out, "    OK  ") + failed, 22u) << run.out << run.err;
}

TEST_F(FolioZip, WrongPasswordGives82) {
    const auto run = Zip("test " + Quote(Archive("encrypted.zip")) + " -P wrong");
    EXPECT_EQ(run.status, 82);
    EXPECT_NE(run.err.find(": readme.txt: wrong password; entry skipped"), std::string::npos) << run.err;
}

TEST_F(FolioZip, PasswordFromAFile) {
    // The line end is not part of the password: this file has to open what -P secret opens.
    WriteText(work.File("pw"), "secret\n");
    const auto run = Zip("test " + Quote(Archive("encrypted.zip")) + " --password-file " + Quote(work.File("pw")));
    EXPECT_EQ(run.status, 0) << run.err;
}

// Status 1 instead of 82, because at least one entry could be extracted. The encrypted one must
// not leave an empty file behind.
TEST_F(FolioZip, SomeEncryptedEntriesSkippedOthersFineGives1) {
    const auto run = Zip("extract -q " + Quote(Archive("mixed.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(work.File("out/readme.txt")));
    EXPECT_TRUE(fs::exists(work.File("out/docs/guide.html")));
}

// The target is the folder out, so ../evil.txt would land directly in the scratch folder. The test
// looks there on disk and does not rely on the message alone. The harmless entry is still
// extracted.
TEST_F(FolioZip, NamesLeadingOutsideTheFolderAreRefused) {
    const auto run = Zip("extract -q " + Quote(Archive("unsafe.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(work.File("out/ok.txt")));
    EXPECT_FALSE(fs::exists(work.File("evil.txt")));
    EXPECT_FALSE(fs::exists(work.File("evil2.txt")));
    EXPECT_NE(run.err.find(": ../evil.txt: refused: the name leads outside the target folder"), std::string::npos)
        << run.err;
}

// Standard output must hold the entry's bytes and nothing else, with no heading and no added line
// end, since it may be piped on. A name that is not there gives 11 and one line on standard error.
TEST_F(FolioZip, CatWritesExactlyTheEntry) {
    const auto run = Zip("cat " + Quote(Archive("stored.zip")) + " docs/img/photo.jpg");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == SourceFiles().at("docs/img/photo.jpg"));
    const auto missing = Zip("cat " + Quote(Archive("stored.zip")) + " nope.txt");
    EXPECT_EQ(missing.status, 11);
    EXPECT_EQ(missing.err, "folio-zip: " + Archive("stored.zip") + ": nope.txt: no such entry\n");
}

// The leading slash and the "." component are dropped, so /top/./x.txt becomes out/top/x.txt. The
// progress line shows the name the file got on disk, not the one in the archive, and with -j that
// is the bare file name.
TEST_F(FolioZip, AnAbsoluteNameIsWrittenInsideTheFolderAndPrintedAsWritten) {
    fs::copy_file(PythonMade("abs.zip",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr(zipfile.ZipInfo('/abs.txt'), 'absolute\\n')\n"
                             "    z.writestr(zipfile.ZipInfo('/top/./x.txt'), 'x\\n')\n"),
                  work.File("abs.zip"));
    const auto run = Zip("extract " + Quote(work.File("abs.zip")) + " -d " + Quote(work.File("out")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(work.File("out/abs.txt")), "absolute\n");
    EXPECT_EQ(ReadText(work.File("out/top/x.txt")), "x\n");
    EXPECT_NE(run.out.find("  extracting: abs.txt\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  extracting: top/x.txt\n"), std::string::npos) << run.out;
    const auto flat =
        Zip("extract -j " + Quote(Archive("deflated.zip")) + " docs/guide.html -d " + Quote(work.File("flat")));
    EXPECT_NE(flat.out.find("  extracting: guide.html\n"), std::string::npos) << flat.out;
}

TEST_F(FolioZip, ControlCharactersInNamesArePrintedEscapedInEveryMessage) {
    // The double backslashes pass the escapes on to Python, which puts the real characters into
    // the names: ESC, BEL and the C1 control U+009B. Terminals may act on these when they are
    // printed.
    fs::copy_file(PythonMade("ctl.zip",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('red\\x1b[31m.txt', 'red\\n')\n"
                             "    z.writestr('../\\x1b]0;title\\x07.txt', 'outside\\n')\n"
                             "    z.writestr('c1\\u009b2J.txt', 'c1\\n')\n"),
                  work.File("ctl.zip"));
    const auto list = Zip("list " + Quote(work.File("ctl.zip")));
    const auto extract = Zip("extract " + Quote(work.File("ctl.zip")) + " -d " + Quote(work.File("out")));
    // Repeated into the same folder on purpose, to provoke the message about an existing file,
    // which prints the name by another route.
    const auto again = Zip("extract " + Quote(work.File("ctl.zip")) + " -d " + Quote(work.File("out")));
    const auto cat = Zip("cat " + Quote(work.File("ctl.zip")) + " 'missing\x1b[2J'");
    // A Windows file name cannot hold ESC: there the archive is named all the same and not found.
    if (!kWindows) WriteText(work.File("arch\x1b[2Jive.zip"), ReadText(work.File("ctl.zip")));
    const auto test = Zip("test " + Quote(work.File("arch\x1b[2Jive.zip")));
    // The five runs cover names from a listing, from progress and refusal messages, from the
    // command line and from the archive's own path. The last search is for the UTF-8 form of
    // U+009B, the bytes C2 9B.
    for (const auto* run : {&list, &extract, &again, &cat, &test}) {
        const std::string shown = run->out + run->err;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos) << shown;
    }
    EXPECT_NE(list.out.find("red\\x1B[31m.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("c1\\u009B2J.txt"), std::string::npos) << list.out;
    EXPECT_NE(extract.err.find(": ../\\x1B]0;title\\x07.txt: refused"), std::string::npos) << extract.err;
    EXPECT_NE(cat.err.find("missing\\x1B[2J: no such entry"), std::string::npos) << cat.err;
    if (kWindows) {
        // Nor can a file name hold a control character there: the entry is refused, both times.
        for (const auto* run : {&extract, &again})
            EXPECT_NE(run->err.find(": red\\x1B[31m.txt: refused: the name cannot be a file name on this system"),
                      std::string::npos)
                << run->err;
        EXPECT_NE(test.err.find(work.File("arch\\x1B[2Jive.zip") + ": cannot find the archive"), std::string::npos)
            << test.err;
        // What follows needs a file whose name holds ESC, which Windows does not allow.
        return;
    }
    EXPECT_NE(extract.out.find("  extracting: red\\x1B[31m.txt"), std::string::npos) << extract.out;
    EXPECT_NE(again.err.find("red\\x1B[31m.txt\" exists and was kept"), std::string::npos) << again.err;
    EXPECT_NE(test.out.find("No errors detected in " + (work.File("arch\\x1B[2Jive.zip"))), std::string::npos)
        << test.out;
    // Only the printed form is escaped; on disk the name keeps its real ESC byte.
    EXPECT_EQ(ReadText(work.File("out/red\x1b[31m.txt")), "red\n");
}

struct TUnsupportedCase {
    const char* name;
    // Pasted between the brackets of the Python list that writes the archive, so it has to be
    // valid Python there.
    const char* entries;  // Python: (name, compression) pairs
    int status;
};

class FolioZipUnsupported : public FolioZip, public ::testing::WithParamInterface<TUnsupportedCase> {};

// 1 keeps meaning "some failed, others fine"; when nothing could be read, the status says why.
TEST_P(FolioZipUnsupported, ExitStatusSaysWhetherAnythingCouldBeRead) {
    // Python stores each entry with the method named in the case, and the script differs only in
    // that list. The archive is then copied into the scratch folder under one fixed name.
    fs::copy_file(PythonMade(std::string("unsupported-") + GetParam().name + ".zip",
                             std::string("import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    for name, method in [") +
                                 GetParam().entries +
                                 "]:\n"
                                 "        z.writestr(name, 'some text ' * 100, compress_type=method)\n"),
                  work.File("u.zip"));
    const auto test = Zip("test " + Quote(work.File("u.zip")));
    EXPECT_EQ(test.status, GetParam().status) << test.err;
    EXPECT_NE(test.err.find("is not supported"), std::string::npos) << test.err;
    const auto extract = Zip("extract -q " + Quote(work.File("u.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(extract.status, GetParam().status) << extract.err;
}

// With BZIP2 and LZMA alone nothing can be read, which gives 81. Once a deflated entry stands
// beside an unsupported one, the answer is 1. Both test and extract have to agree on this.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolioZipUnsupported,
    ::testing::Values(
        TUnsupportedCase{"EveryEntryUnsupported", "('a.txt', zipfile.ZIP_BZIP2), ('b.txt', zipfile.ZIP_LZMA)", 81},
        TUnsupportedCase{"SomeEntriesFine", "('a.txt', zipfile.ZIP_BZIP2), ('b.txt', zipfile.ZIP_DEFLATED)", 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// All matches are written one after the other with nothing between them, so the order decides the
// result; unzip -p gives the reference. The two searches for source content keep a pair of empty
// outputs from passing.
TEST_F(FolioZip, CatWithWildcardsWritesEveryMatchInArchiveOrderAsUnzipDoes) {
    const auto ours = Zip("cat " + Quote(Archive("deflated.zip")) + " 'docs/*'");
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::string theirs = HostMade("unzip-p-docs", [](const std::string& out) {
        TFixtures::Must("unzip -p " + Quote(Archive("deflated.zip")) + " 'docs/*' > " + Quote(out));
    });
    EXPECT_TRUE(ours.out == ReadText(theirs));
    EXPECT_TRUE(ours.out.find(SourceFiles().at("docs/guide.html")) != std::string::npos);
    EXPECT_TRUE(ours.out.find(SourceFiles().at("docs/img/photo.jpg")) != std::string::npos);
    const auto none = Zip("cat " + Quote(Archive("deflated.zip")) + " 'nothing/*'");
    EXPECT_EQ(none.status, 11);
    EXPECT_NE(none.err.find("no entry matches \"nothing/*\""), std::string::npos) << none.err;
}

// Two entries differ only in letter case, and each must be found by its own spelling. The search
// that ignores case may start only when no exact name exists, as for ONLY.TXT, which finds
// Only.txt.
TEST_F(FolioZip, CatTakesTheExactNameFirstThenTheOneInOtherLetterCase) {
    fs::copy_file(PythonMade("case.zip",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('Notes.txt', 'upper\\n')\n"
                             "    z.writestr('notes.txt', 'lower\\n')\n"
                             "    z.writestr('Only.txt', 'only\\n')\n"),
                  work.File("case.zip"));
    EXPECT_EQ(Zip("cat " + Quote(work.File("case.zip")) + " Notes.txt").out, "upper\n");
    EXPECT_EQ(Zip("cat " + Quote(work.File("case.zip")) + " notes.txt").out, "lower\n");
    const auto folded = Zip("cat " + Quote(work.File("case.zip")) + " ONLY.TXT");
    EXPECT_EQ(folded.status, 0);
    EXPECT_EQ(folded.out, "only\n");
}

// --jobs: the same tree, exit status and lines as one process; lines may come in another order.
struct TJobsCase {
    const char* name;
    const char* command;
    const char* file;
    // Placed between the archive and --jobs without further quoting, so masks in it bring their
    // own shell quotes.
    const char* options;
};

class FolioZipJobs : public FolioZip, public ::testing::WithParamInterface<TJobsCase> {
protected:
    // Builds, for example, extract, the archive, the case's options, --jobs 4 and -d with the
    // given folder. For test the folder is ignored, since -d belongs to extract.
    TRun Run(int jobs, const std::string& folder) const {
        const auto& c = GetParam();
        std::string args =
            std::string(c.command) + " " + Quote(Archive(c.file)) + " " + c.options + " --jobs " + std::to_string(jobs);
        if (std::string(c.command) == "extract") args += " -d " + Quote(work.File(folder));
        return Zip(args);
    }
    // Makes the output of two runs comparable: each run's target folder is replaced by DEST, and
    // the lines are sorted because several processes may print them in another order. Repeated
    // lines stay, so a message given twice is noticed. The folder must not be empty or contained
    // in DEST, or the replacing would never end.
    static std::vector<std::string> Sorted(const std::string& text, const std::string& folder) {
        std::vector<std::string> lines;
        for (auto line : Lines(text)) {
            // Messages that name the target folder name each run's own.
            for (auto at = line.find(folder); at != std::string::npos; at = line.find(folder))
                line.replace(at, folder.size(), "DEST");
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// An existing readme.txt is put into both folders first, so that the runs also have to agree on a
// conflict: kept and reported by default, replaced with -o, kept quietly with -n.
TEST_P(FolioZipJobs, GiveWhatOneProcessGives) {
    if (std::string(GetParam().command) == "extract")
        WriteText(work.File("one/readme.txt"), "mine"), WriteText(work.File("four/readme.txt"), "mine");
    const auto one = Run(1, "one");
    const auto four = Run(4, "four");
    EXPECT_EQ(one.status, four.status) << one.err << "\n---\n" << four.err;
    EXPECT_EQ(Sorted(one.out, work.File("one")), Sorted(four.out, work.File("four")));
    EXPECT_EQ(Sorted(one.err, work.File("one")), Sorted(four.err, work.File("four")));
    if (std::string(GetParam().command) == "extract") {
        EXPECT_TRUE(Tree(work.File("one")) == Tree(work.File("four")));
        // Tree lists only files, so a folder that is missing or was created in just one run would
        // go unnoticed there. The folders are collected separately as relative paths and sorted,
        // because the iterator promises no order.
        std::vector<std::string> folders[2];
        for (int i = 0; i < 2; ++i)
            for (const auto& e : fs::recursive_directory_iterator(work.File(i == 0 ? "one" : "four")))
                if (e.is_directory())
                    folders[i].push_back(fs::relative(e.path(), work.File(i == 0 ? "one" : "four")).string());
        std::sort(folders[0].begin(), folders[0].end());
        std::sort(folders[1].begin(), folders[1].end());
        EXPECT_EQ(folders[0], folders[1]);
    }
}

// The cases cover failures as well as successes, since the exit status has to be put together from
// several processes. In TestMasks the mask without a match must be reported as often by four
// processes as by one.
INSTANTIATE_TEST_SUITE_P(Cases, FolioZipJobs,
                         ::testing::Values(TJobsCase{"ExtractDeflated", "extract", "deflated.zip", ""},
                                           TJobsCase{"ExtractStoredReplacing", "extract", "stored.zip", "-o"},
                                           TJobsCase{"ExtractEncrypted", "extract", "encrypted.zip", "-P secret -n"},
                                           TJobsCase{"ExtractAes", "extract", "aes256.zip", "-P secret"},
                                           TJobsCase{"ExtractWithoutPassword", "extract", "mixed.zip", ""},
                                           TJobsCase{"ExtractWrongPassword", "extract", "encrypted.zip", "-P wrong"},
                                           TJobsCase{"ExtractDamaged", "extract", "damaged.zip", ""},
                                           TJobsCase{"ExtractUnsafe", "extract", "unsafe.zip", ""},
                                           TJobsCase{"ExtractSelfExtracting", "extract", "sfx.exe", "-j"},
                                           TJobsCase{"ExtractDuplicates", "extract", "duplicates.zip", ""},
                                           TJobsCase{"TestDeflated", "test", "deflated.zip", ""},
                                           TJobsCase{"TestDamaged", "test", "damaged.zip", ""},
                                           TJobsCase{"TestWrongPassword", "test", "aes256.zip", "-P wrong"},
                                           TJobsCase{"TestMasks", "test", "deflated.zip", "'*.txt' 'nothing*'"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Zero is not an error, and it must not mean that no work is done: the result has to be the full
// tree.
TEST_F(FolioZip, JobsZeroTakesOneProcessPerCore) {
    const auto run = Zip("extract -q " + Quote(Archive("deflated.zip")) + " --jobs 0 -d " + Quote(work.File("out")));
    ASSERT_EQ(run.status, WholeExtractStatus()) << run.err;
    EXPECT_TRUE(Tree(work.File("out")) == ExtractedSource());
}

// Standard error is captured here and so is no terminal. Nothing but the refusal of the unmarked
// name may appear on it, while the lines for the extracted entries go to standard output.
TEST_F(FolioZip, ProgressStaysOffWhenStandardErrorIsNotATerminal) {
    const auto run = Zip("extract " + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("out")));
    EXPECT_EQ(run.status, WholeExtractStatus());
    EXPECT_EQ(run.err, UnmarkedNameRefusal(Archive("deflated.zip")));
    EXPECT_NE(run.out.find("  extracting: data/big.bin"), std::string::npos);
}

}  // namespace
}  // namespace folio
