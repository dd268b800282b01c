// folio-zip on a terminal (a pseudo-terminal driven by a script): prompts, masked passwords,
// Ctrl-C and the progress line. Each of these tests has a short time limit, so a prompt that is
// never answered fails fast.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/FolioZipSupport.h"

namespace folio {
namespace {

using namespace ziptest;

TEST_F(FolioZip, OnATerminalThePasswordIsAskedWithMaskedInput) {
    const auto run =
        OnTerminal(work, "test " + Quote(Archive("encrypted.zip")), {{"readme.txt: password: ", "secret\r", true}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("password: >******"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No errors detected"), std::string::npos) << run.out;
}

TEST_F(FolioZip, OnATerminalCtrlCWhileTestingGivesNoOkForTheEntryItStopped) {
    const auto run = OnTerminal(work, "test " + Quote(Archive("encrypted.zip")), {{"password: ", "\x03", true}});
    EXPECT_EQ(run.status, 80) << run.out;
    EXPECT_EQ(run.out.find("OK"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("No errors detected"), std::string::npos) << run.out;
}

// Terminal columns of UTF-8 text made of ASCII and CJK ideographs (two columns each).
int Columns(const std::string& text) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        columns += c >= 0xE3 && c <= 0xE9 ? 2 : 1;
    }
    return columns;
}

TEST_F(FolioZip, OnATerminalTheProgressLineFitsTheWidthWithWideCharacters) {
    WriteText(work.File("make.py"),
              "import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
              "    for i in range(5):\n"
              "        z.writestr('\\u4e66' * 30 + '%d.txt' % i, 'x' * 200000)\n");
    ASSERT_EQ(RunShell(work, "python3 " + Quote(work.File("make.py")) + " " + Quote(work.File("wide.zip"))).status, 0);
    constexpr int kColumns = 40;
    const auto run = OnTerminal(work, "test " + Quote(work.File("wide.zip")), {}, kColumns);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string redraw = "\r\x1b[K";
    std::size_t bars = 0;
    for (auto at = run.out.find(redraw); at != std::string::npos; at = run.out.find(redraw, at)) {
        at += redraw.size();
        const std::string line = run.out.substr(at, run.out.find_first_of("\r\n", at) - at);
        if (line.empty() || line[0] != '[') continue;  // the bar cleared for a line of output
        ++bars;
        EXPECT_LT(Columns(line), kColumns) << line;
    }
    EXPECT_GT(bars, 0u) << run.out;
    EXPECT_NE(run.out.find("\xE4\xB9\xA6"), std::string::npos) << run.out;  // the names are shown, cut
}

// The same questions with one process and with four workers, where the parent asks for them all.
class FolioZipOnATerminal : public FolioZip, public ::testing::WithParamInterface<const char*> {
protected:
    std::string Jobs() const { return GetParam(); }
};

TEST_P(FolioZipOnATerminal, AWrongPasswordIsAskedAgain) {
    const auto run = OnTerminal(work, "test " + Jobs() + Quote(Archive("encrypted.zip")),
                                {{"password: ", "nope\r", true}, {"wrong password, try again: ", "secret\r", true}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("No errors detected"), std::string::npos) << run.out;
}

TEST_P(FolioZipOnATerminal, CtrlCAtThePasswordPromptStopsEverything) {
    const auto run =
        OnTerminal(work, "extract " + Jobs() + Quote(Archive("encrypted.zip")) + " -d " + Quote(work.File("out")),
                   {{"password: ", "\x03", true}});
    EXPECT_EQ(run.status, 80) << run.out;
    EXPECT_NE(run.out.find("folio-zip: interrupted"), std::string::npos) << run.out;
    // The entry that was asked about was not extracted, and nothing says it was.
    EXPECT_EQ(run.out.find("extracting:"), std::string::npos) << run.out;
    std::size_t files = 0;
    if (fs::exists(work.File("out")))
        for (const auto& e : fs::recursive_directory_iterator(work.File("out"))) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST_P(FolioZipOnATerminal, OverwriteIsAskedAndAllAnswersTheRest) {
    WriteText(work.File("out/data/big.bin"), "mine");
    WriteText(work.File("out/readme.txt"), "mine");
    // Only these two exist. The first one asked about gets "n", the second "A".
    const auto run =
        OnTerminal(work, "extract " + Jobs() + Quote(Archive("deflated.zip")) + " -d " + Quote(work.File("out")),
                   {{"? [y]es, [n]o, [A]ll, [N]one: ", "n\r"}, {"? [y]es, [n]o, [A]ll, [N]one: ", "A\r"}});
    EXPECT_EQ(run.status, 0) << run.out;
    const auto firstAsked = run.out.find("replace ");
    ASSERT_NE(firstAsked, std::string::npos) << run.out;
    const bool readmeFirst = run.out.find("readme.txt", firstAsked) < run.out.find("big.bin", firstAsked);
    const std::string kept = readmeFirst ? "readme.txt" : "data/big.bin";
    EXPECT_EQ(ReadText(work.File("out/" + kept)), "mine");
    const std::string replaced = readmeFirst ? "data/big.bin" : "readme.txt";
    EXPECT_TRUE(ReadText(work.File("out/" + replaced)) == SourceFiles().at(replaced));
}

INSTANTIATE_TEST_SUITE_P(Workers, FolioZipOnATerminal, ::testing::Values("", "--jobs 4 "),
                         [](const auto& testInfo) { return std::string(*testInfo.param ? "FourJobs" : "OneProcess"); });

// --jobs on a terminal: folio-zip asks, once, for all of its workers.
TEST_F(FolioZip, OnATerminalWithJobsThePasswordIsAskedOnceForEveryWorker) {
    const auto run =
        OnTerminal(work, "extract --jobs 4 " + Quote(Archive("encrypted.zip")) + " -d " + Quote(work.File("out")),
                   {{"password: ", "secret\r", true}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("password: ", run.out.find("password: >") + 1), std::string::npos) << run.out;
    EXPECT_TRUE(Tree(work.File("out")) == Tree(Fixtures().dir.File("src")));
}

// Ctrl-C in the middle of the data: every file left behind is whole, with one process or four.
class FolioZipInterrupted : public FolioZip, public ::testing::WithParamInterface<int> {};

TEST_P(FolioZipInterrupted, LeavesNoPartialFile) {
    const int jobs = GetParam();
    for (int i = 0; i < 24; ++i)
        WriteText(work.File("src/f" + std::to_string(i) + ".bin"), Noise(4 << 20, 100 + static_cast<unsigned>(i)));
    ASSERT_EQ(RunShell(work, "cd " + Quote(work.File("src")) + " && zip -q -0 -r " + Quote(work.File("big.zip")) + " .")
                  .status,
              0);
    const auto run = OnTerminal(
        work,
        "extract --jobs " + std::to_string(jobs) + " " + Quote(work.File("big.zip")) + " -d " + Quote(work.File("out")),
        {{"% f", "\x03"}});
    EXPECT_EQ(run.status, 80) << run.out.substr(0, 2000);
    std::size_t whole = 0;
    if (fs::exists(work.File("out"))) {
        for (const auto& e : fs::recursive_directory_iterator(work.File("out"))) {
            if (!e.is_regular_file()) continue;
            const std::string name = fs::relative(e.path(), work.File("out")).string();
            EXPECT_TRUE(ReadText(e.path().string()) == ReadText(work.File("src/" + name))) << name;
            ++whole;
        }
    }
    EXPECT_LT(whole, 24u);
    // Every file said to be extracted is there, whole; the one Ctrl-C stopped is not among them.
    for (auto line : Lines(run.out)) {
        const auto at = line.find("extracting: ");
        if (at == std::string::npos) continue;
        line = line.substr(at + 12);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_TRUE(fs::exists(work.File("out/" + line))) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FolioZipInterrupted, ::testing::Values(1, 4));

// An entry of 80 MiB (zeros, deflated to little) shows its own percentage while it is decoded; the
// small one beside it does not, and without a terminal nothing of the kind is written.
TEST_F(FolioZip, OnATerminalALargeEntryShowsItsOwnPercentage) {
    WriteText(work.File("make.py"),
              "import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    z.writestr('small.txt', 'x' * 1000)\n"
              "    with z.open('large.bin', 'w') as f:\n"
              "        for i in range(80): f.write(bytes(1 << 20))\n");
    ASSERT_EQ(RunShell(work, "python3 " + Quote(work.File("make.py")) + " " + Quote(work.File("large.zip"))).status, 0);
    const auto run = OnTerminal(work, "test " + Quote(work.File("large.zip")), {});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("% 0% of large.bin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("% 50% of large.bin"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("of small.txt"), std::string::npos) << run.out;
    const auto plain = Zip("test " + Quote(work.File("large.zip")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
}

TEST_F(FolioZip, OnATerminalProgressIsDrawnOnStandardError) {
    const auto run = OnTerminal(work, "test " + Quote(Archive("stored.zip")), {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("] 100% "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace folio
