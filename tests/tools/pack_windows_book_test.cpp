// Books for Windows: folio-pack takes a Windows desktop program (PE) as the viewer, names the book
// .exe and sets no mode bits; readers still find the archive when a signature follows it, as
// signing a packed book leaves it. The viewers are PE headers written here byte by byte (machine,
// subsystem, directories); folio-pack only copies them, nothing runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "FolioConfig.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
using tooltest::WriteText;
namespace fs = std::filesystem;

constexpr std::size_t kPeAt = 0x40;
constexpr std::size_t kOptionalAt = kPeAt + 24;
constexpr std::size_t kSecurityEntryAt = kOptionalAt + 112 + 4 * 8;  // PE32+: the fifth directory

void Put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The headers of a PE32+ program without sections, padded to 512 bytes.
std::string PeViewer(unsigned machine, unsigned subsystem) {
    std::string b(512, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPeAt);
    b.replace(kPeAt, 4, std::string("PE\0\0", 4));
    Put16(b, kPeAt + 4, machine);
    Put16(b, kPeAt + 20, 240);     // the optional header's size
    Put16(b, kPeAt + 22, 0x0022);  // executable, large addresses
    Put16(b, kOptionalAt, 0x20B);  // PE32+
    Put16(b, kOptionalAt + 68, subsystem);
    Put32(b, kOptionalAt + 108, 16);  // data directories
    return b;
}

// What a signing tool does to a packed book: the certificate table (here 70,000 bytes, more than
// the end record is ever searched back) appended at an 8-byte boundary, the security directory
// pointing at it.
void AppendSignature(const std::string& path) {
    std::string bytes = ReadText(path);
    bytes.resize((bytes.size() + 7) & ~std::size_t{7}, '\0');
    const std::uint32_t offset = static_cast<std::uint32_t>(bytes.size());
    std::string table(70000, '\x5A');
    Put32(table, 0, static_cast<std::uint32_t>(table.size()));  // WIN_CERTIFICATE dwLength
    Put16(table, 4, 0x0200);                                    // revision 2
    Put16(table, 6, 0x0002);                                    // PKCS#7 signed data
    bytes += table;
    Put32(bytes, kSecurityEntryAt, offset);
    Put32(bytes, kSecurityEntryAt + 4, static_cast<std::uint32_t>(table.size()));
    WriteText(path, bytes);
}

class WindowsBook : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(dir.File("src/config.ini"),
                  "[config]\r\ngetguid={A1B2}\r\nname=Test book\r\nwidth=800\r\nheight=600\r\n");
        WriteText(dir.File("src/index.html"), "<html><a href=\"html/a.html\">a</a></html>\n");
        WriteText(dir.File("src/html/a.html"), "<p>a</p>\n");
        fs::create_directories(dir.File("out"));
    }
    TRun PackWith(const std::string& viewer, const std::string& book) const {
        WriteText(dir.File("viewer.exe"), viewer);
        return RunShell(dir, Quote(FOLIO_PACK_BIN) + " " + Quote(dir.File("src")) + " -o " + Quote(book) +
                                 " --viewer " + Quote(dir.File("viewer.exe")));
    }
    TRun List(const std::string& book) const { return RunShell(dir, Quote(FOLIO_ZIP_BIN) + " list " + Quote(book)); }
    TempDir dir;
};

TEST_F(WindowsBook, IsTheViewerFollowedByTheArchiveNamedExeWithoutModeBits) {
    const std::string viewer = PeViewer(0x8664, 2);
    const auto run = PackWith(viewer, dir.File("out/book"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string book = dir.File("out/book.exe");
    EXPECT_FALSE(fs::exists(dir.File("out/book")));
    ASSERT_TRUE(fs::exists(book)) << run.out;
    EXPECT_NE(run.out.find("wrote " + book + ":"), std::string::npos) << run.out;
    EXPECT_EQ(ReadText(book).substr(0, viewer.size()), viewer);
#ifdef _WIN32
    // Windows keeps no mode bits (its C run-time shows a .exe as executable by the name alone), and
    // Wine cannot run unzip: the Windows build's folio-zip tests the book, as unzip does on Linux.
    const auto tested =
        RunShell(dir, Quote(FOLIO_ZIP_BIN) + " test -q -P " + Quote(config::kArchivePassword) + " " + Quote(book));
    EXPECT_EQ(tested.status, 0) << tested.err;
#else
    struct stat st {};
    ASSERT_EQ(::stat(book.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a Windows book needs no execute bits";
    const auto unzip = RunShell(dir, "unzip -P " + Quote(config::kArchivePassword) + " -t " + Quote(book));
    EXPECT_EQ(unzip.status, 0) << unzip.out;
#endif
}

TEST_F(WindowsBook, NameEndingInExeIsKept) {
    const auto run = PackWith(PeViewer(0xAA64, 2), dir.File("out/Book.EXE"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir.File("out/Book.EXE")));
    EXPECT_FALSE(fs::exists(dir.File("out/Book.EXE.exe")));
}

TEST_F(WindowsBook, SignatureAfterTheArchiveLeavesItReadable) {
    ASSERT_EQ(PackWith(PeViewer(0x8664, 2), dir.File("out/book.exe")).status, 0);
    const std::string book = dir.File("out/book.exe");
    const auto before = List(book);
    ASSERT_EQ(before.status, 0) << before.err;
    AppendSignature(book);
    const auto after = List(book);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(after.err, "");
}

struct TRefusedViewer {
    const char* name;
    std::string bytes;
    const char* message;
};

class RefusedWindowsViewer : public WindowsBook, public ::testing::WithParamInterface<TRefusedViewer> {};

TEST_P(RefusedWindowsViewer, IsRefusedWithItsReasonAndNoBookIsWritten) {
    const auto run = PackWith(GetParam().bytes, dir.File("out/book"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.File("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, RefusedWindowsViewer,
    ::testing::Values(TRefusedViewer{"ConsoleProgram", PeViewer(0x8664, 3), "is not a desktop (GUI) program"},
                      TRefusedViewer{"For32BitIntel", PeViewer(0x014C, 2), "is not made for x64 or arm64"},
                      TRefusedViewer{"DosHeaderOnly", std::string("MZ") + std::string(510, '\0'),
                                     "is not an executable"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio
