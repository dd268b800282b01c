// docs/authoring.md as a script: every ```sh block runs, in order, in one empty folder with the
// built folio-pack and folio-zip on PATH, and the book the guide makes opens in the real viewer
// under Xvfb and shows its first page. A guide that drifts from the tools fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FolioConfig.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGuide = std::string(FOLIO_SOURCE_DIR) + "/docs/authoring.md";
// The guide shows the default build's archive password; a build with its own runs the guide
// with that one.
const std::string kDefaultArchivePassword = "t4Rq8vNz2Lw6";

// The ```sh blocks of a Markdown text, fence indentation removed from their lines.
std::vector<std::string> ShellBlocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    std::string block;
    std::size_t indent = 0;
    bool inside = false;
    for (const auto& line : tooltest::Lines(markdown)) {
        const auto first = line.find_first_not_of(' ');
        const std::string text = first == std::string::npos ? std::string() : line.substr(first);
        if (!inside && text == "```sh") {
            inside = true;
            indent = first;
            block.clear();
        } else if (inside && text == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
        }
    }
    return blocks;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Waits for a condition the viewer reaches on its own; the bound only keeps a broken run finite.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

class AuthoringGuide : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.File("bin"));
        fs::create_directories(dir.File("work"));
        fs::create_directories(dir.File("home"));  // a reader's home folder exists
        fs::create_symlink(FOLIO_PACK_BIN, dir.File("bin/folio-pack"));
        fs::create_symlink(FOLIO_ZIP_BIN, dir.File("bin/folio-zip"));
    }
    void TearDown() override {
        for (const auto& pid : {viewerPid_, xvfbPid_})
            if (!pid.empty()) RunShell(dir, "kill " + pid + " 2>/dev/null; true");
    }

    // A command in the guide's folder with the reader's folders inside the scratch folder.
    std::string Env() const {
        return "cd " + Quote(dir.File("work")) + " && export PATH=" + Quote(dir.File("bin")) +
               ":\"$PATH\" HOME=" + Quote(dir.File("home")) + " XDG_DATA_HOME=" + Quote(dir.File("data")) +
               " XDG_CONFIG_HOME=" + Quote(dir.File("config")) + " && ";
    }

    bool StartDisplay() {
        if (RunShell(dir, "command -v Xvfb").status != 0) return false;
        const std::string number = dir.File("display");
        xvfbPid_ = tooltest::Lines(RunShell(dir, "Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>" +
                                                     Quote(number) + " >/dev/null 2>&1 & echo $!")
                                       .out)
                       .at(0);
        WaitFor([&] { return !ReadText(number).empty(); }, 20s);
        const auto lines = tooltest::Lines(ReadText(number));
        if (lines.empty()) return false;
        display_ = ":" + lines[0];
        return true;
    }

    std::string X(const std::string& command) const {
        const auto lines = tooltest::Lines(RunShell(dir, "DISPLAY=" + display_ + " " + command).out);
        return lines.empty() ? std::string() : lines[0];
    }

    TempDir dir;
    std::string xvfbPid_, viewerPid_, display_;
};

TEST_F(AuthoringGuide, EveryCommandBlockRunsAndTheBookShowsItsFirstPage) {
    const std::string guide = ReadText(kGuide);
    const auto blocks = ShellBlocks(guide);
    ASSERT_FALSE(blocks.empty()) << "no ```sh block in " << kGuide;
    std::string printed;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string block = Replaced(blocks[i], kDefaultArchivePassword, config::kArchivePassword);
        tooltest::WriteText(dir.File("block" + std::to_string(i) + ".sh"), block);
        const TRun run = RunShell(dir, Env() + "bash -e " + Quote(dir.File("block" + std::to_string(i) + ".sh")));
        ASSERT_EQ(run.status, 0) << "block " << i + 1 << ":\n" << block << "\nprinted:\n" << run.out << run.err;
        printed += run.out + run.err;
    }

    // What the guide quotes of folio-pack's summary is what folio-pack said.
    const std::string quoteStart = "such as \"";
    const auto at = guide.find(quoteStart);
    ASSERT_NE(at, std::string::npos);
    std::string quoted =
        guide.substr(at + quoteStart.size(), guide.find('"', at + quoteStart.size()) - at - quoteStart.size());
    quoted = Replaced(quoted, "\n", " ");
    EXPECT_NE(printed.find("folio-pack: " + quoted + "\n"), std::string::npos) << quoted << "\n" << printed;

    // The guide's book, opened as a reader opens it.
    const std::string book = dir.File("work/my-first-book");
    ASSERT_TRUE(fs::exists(book));
    if (!StartDisplay()) GTEST_SKIP() << "no display server could be started (Xvfb missing or refused to start)";
    viewerPid_ = tooltest::Lines(RunShell(dir, Env() + "DISPLAY=" + display_ + " ./my-first-book >" +
                                                   Quote(dir.File("viewer.log")) + " 2>&1 & echo $!")
                                     .out)
                     .at(0);
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] { return !(window = X("xdotool search --onlyvisible --name 'My first book' 2>/dev/null")).empty(); }, 60s))
        << "the book's window did not appear\n"
        << ReadText(dir.File("viewer.log"));
    EXPECT_EQ(X("xdotool getwindowname " + window), "  My first book");
    ASSERT_TRUE(WaitFor(
        [&] {
            return RunShell(dir, "ls " + Quote(dir.File("data/book")) + "/*/index.html >/dev/null 2>&1").status == 0;
        },
        60s))
        << "the start page was not unpacked\n"
        << ReadText(dir.File("viewer.log"));
    // The page is painted: text and the page's colours, not one blank fill.
    const std::string shot = dir.File("first-page.png");
    int colours = 0;
    WaitFor(
        [&] {
            X("import -window " + window + " " + Quote(shot) + " 2>/dev/null");
            colours = std::atoi(RunShell(dir, "convert " + Quote(shot) + " -format %k info: 2>/dev/null").out.c_str());
            return colours > 50;
        },
        60s);
    EXPECT_GT(colours, 50) << "the first page looks blank\n" << ReadText(dir.File("viewer.log"));
    // In the guide's own colours: its style sheet was unpacked beside the page and applied.
    EXPECT_EQ(RunShell(dir, "convert " + Quote(shot) + " -format '%[pixel:p{5,5}]' info:").out, "srgb(253,248,238)");
}

}  // namespace
}  // namespace folio
