// The GTK style manager on a real display (a private Xvfb): the "Auric" theme is compiled into the
// program and found whatever the letter case of its name; an unknown style changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ui/Forms.h"
#include "platform/ui/Themes.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns its standard output without trailing newlines. A
// pipe that can't be opened gives the same empty string as a command that prints nothing.
std::string Capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// One private display for the whole program: GTK opens its display once per process.
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (Capture("command -v Xvfb").empty()) return;
        std::string pattern = (fs::temp_directory_path() / "folio-style-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards;
        // dir_ is set only on success, which keeps TearDown from removing anything else.
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        const fs::path number = dir_ / "display";
        // The server picks a free display number and writes it to descriptor 3, here a file. Its
        // other output must leave the pipe, or Capture would keep reading until the server exits
        // instead of returning the echoed process id.
        pid_ = Capture("Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>'" + number.string() +
                       "' >/dev/null 2>&1 & echo $!");
        std::string text;
        // Polls for at most 200 × 100 ms, about 20 seconds.
        for (int i = 0; i < 200 && text.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(number);
            std::getline(in, text);
        }
        if (text.empty()) return;
        // A number such as 7 becomes ":7". The environment must be set before Initialize, where
        // GTK connects.
        setenv("DISPLAY", (":" + text).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        try {
            Application().Initialize();
            ready = true;
        } catch (const std::exception&) {
        }
    }

    void TearDown() override {
        // Depends on pid_, not ready, so a server whose start-up failed halfway is stopped too.
        if (!pid_.empty()) std::system(("kill " + pid_ + " 2>/dev/null").c_str());
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    static inline bool ready = false;

private:
    fs::path dir_;
    std::string pid_;
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// object.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

class GtkStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateDisplay::ready) GTEST_SKIP() << "no display server could be started (Xvfb missing or refused to start)";
    }
};

TEST_F(GtkStyleTest, AuricIsCompiledInAndFoundInAnyLetterCase) {
    EXPECT_TRUE(TStyleManager::TrySetStyle(u"Auric", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"Auric");
    EXPECT_TRUE(TStyleManager::TrySetStyle(u"aURIC", false));
    // The active name keeps the spelling of the request.
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"aURIC");
}

TEST_F(GtkStyleTest, UnknownStyleIsRefusedAndTheActiveOneStays) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(u"Auric", false));
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"Carbon", false));
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"Auric");
}

}  // namespace
}  // namespace folio
