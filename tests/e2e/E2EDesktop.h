// What the e2e tests share: a private X display (Xvfb), the real viewer started on it with a
// HOME and data folder of the test's own, xdotool for the mouse and keys, ImageMagick for what is
// on screen, and books packed at test time by folio-pack. Each test gets a fresh temporary folder,
// removed afterwards (FOLIO_E2E_KEEP=1 keeps it for a look).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"
#include "viewer/BookIdentity.h"

namespace folio::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::Quote;

// Runs a shell command and returns its standard output (trailing newline removed).
inline std::string Capture(const std::string& command, int* status = nullptr) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        int rc = pclose(pipe);
        if (status) *status = rc;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Waits for a condition the viewer reaches on its own; the bound only keeps a broken run finite.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

// One running copy of the viewer.
struct Viewer {
    std::string pid;
    std::string window;  // its main window's X id
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<testing::TempDir>("e2e");
        temp_ = scratch_->Path();
        fs::create_directory(temp_ / "runtime");
        fs::permissions(temp_ / "runtime", fs::perms::owner_all);
        StartDisplay();
        if (display_.empty()) GTEST_SKIP() << "no display server could be started (Xvfb missing or refused to start)";
    }

    void TearDown() override {
        for (const std::string& pid : started_) std::system(("kill " + pid + " 2>/dev/null").c_str());
        if (!xvfbPid_.empty()) std::system(("kill " + xvfbPid_ + " 2>/dev/null").c_str());
        if (std::getenv("FOLIO_E2E_KEEP")) {
            std::printf("e2e: kept %s\n", temp_.c_str());
            scratch_->Keep();
        }
        scratch_.reset();
    }

    void StartDisplay() {
        if (Capture("command -v Xvfb").empty()) return;
        const fs::path number = temp_ / "display";
        xvfbPid_ = Capture("Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>" + Quote(number) +
                           " >/dev/null 2>&1 & echo $!");
        WaitFor([&] { return !ReadText(number).empty(); }, 20s);
        std::string text = ReadText(number);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) display_ = ":" + text;
    }

    // Starts a process in the background that the test ends at the latest in TearDown.
    std::string Background(const std::string& command) {
        std::string pid = Capture(command + " & echo $!");
        started_.push_back(pid);
        return pid;
    }

    // Commands on the private display and the viewers run in a UTF-8 locale whatever the test's
    // environment: under env -i (the C locale) a window whose title is not ASCII carries only
    // _NET_WM_NAME, and a search by title finds nothing.
    std::string X(const std::string& command) { return Capture("LC_ALL=C.UTF-8 DISPLAY=" + display_ + " " + command); }

    // The environment every viewer of the test runs in: the test's own HOME and data folder.
    std::string ViewerEnvironment() const {
        std::string env = "LC_ALL=C.UTF-8 DISPLAY=" + display_ + " HOME=" + Quote(temp_) +
                          " XDG_DATA_HOME=" + Quote(temp_ / "data") + " XDG_CONFIG_HOME=" + Quote(temp_ / "config") +
                          " XDG_CACHE_HOME=" + Quote(temp_ / "cache") + " XDG_RUNTIME_DIR=" + Quote(temp_ / "runtime");
        for (const auto& [name, value] : extraEnvironment_) env += " " + name + "=" + Quote(value);
        return env;
    }

    // A session bus of the test's own (where a running book holds its single-instance name, and
    // the accessibility bus is found); the viewers started from now on use it. What the bus starts
    // on demand keeps its files in the test's folders.
    void StartSessionBus() {
        Background("HOME=" + Quote(temp_) + " XDG_RUNTIME_DIR=" + Quote(temp_ / "runtime") +
                   " dbus-daemon --session --nofork --print-address=3 3>" + Quote(temp_ / "bus-address") +
                   " >/dev/null 2>&1");
        std::string bus;
        ASSERT_TRUE(WaitFor([&] { return !(bus = ReadText(temp_ / "bus-address")).empty(); }, 20s)) << "no session bus";
        while (!bus.empty() && bus.back() == '\n') bus.pop_back();
        extraEnvironment_["DBUS_SESSION_BUS_ADDRESS"] = bus;
    }

    // The texts of the labels of the running viewers' windows (read through the accessibility
    // bus of the test's session bus), one a line.
    std::string Labels() {
        return Capture(ViewerEnvironment() + " /usr/bin/python3 " +
                       Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_labels.py") + " 2>/dev/null");
    }

    // The desktop's web browser, for the tests: a program that writes down the address it is given.
    void InstallBrowserStandIn() {
        const fs::path program = temp_ / "record-address";
        WriteText(program, "#!/bin/sh\necho \"$1\" >> " + Quote(temp_ / "opened-by-the-desktop.txt") + "\n");
        fs::permissions(program, fs::perms::owner_all);
        WriteText(temp_ / "data/applications/folio-test-browser.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + program.string() +
                      " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        WriteText(temp_ / "config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=folio-test-browser.desktop\n"
                  "x-scheme-handler/https=folio-test-browser.desktop\n");
    }

    // Packs a book from a source folder with the given viewer program and more folio-pack options.
    fs::path Pack(const fs::path& source, const std::string& name, const std::string& viewerProgram = FOLIO_VIEWER_BIN,
                  const std::string& options = "") {
        const fs::path book = temp_ / name;
        int status = 0;
        std::string output = Capture(std::string(FOLIO_PACK_BIN) + " -q " + Quote(source) + " -o " + Quote(book) +
                                         " --viewer " + Quote(viewerProgram) + " " + options + " 2>&1",
                                     &status);
        EXPECT_EQ(status, 0) << output;
        return book;
    }

    // The working folder the viewer gives book, whose getguid is guid, in the test's data folder.
    fs::path WorkingFolderOf(const fs::path& book, const std::string& guid) const {
        const String folder = BookFolderName(IdentifyBook(FromHostPath(book.string())), Utf8ToString(guid));
        return temp_ / "data/book" / ToHostPath(folder);
    }

    // Starts the book and waits for its window, whose title contains title.
    Viewer Start(const fs::path& book, const std::string& title, const std::string& log = "viewer.log") {
        Viewer viewer = Launch(book, log);
        EXPECT_TRUE(FindWindow(viewer, title)) << "the viewer's window did not appear";
        return viewer;
    }

    // Starts the book without waiting for anything.
    Viewer Launch(const fs::path& book, const std::string& log = "viewer.log") {
        Viewer viewer;
        viewer.pid = Background("cd " + Quote(temp_) + " && " + ViewerEnvironment() + " " + launcher_ + Quote(book) +
                                " >>" + Quote(temp_ / log) + " 2>&1");
        return viewer;
    }

    // Waits for the viewer's main window, whose title contains title.
    bool FindWindow(Viewer& viewer, const std::string& title) {
        return WaitFor(
            [&] {
                viewer.window = X("xdotool search --onlyvisible --name " + Quote(title) + " 2>/dev/null | head -1");
                return !viewer.window.empty();
            },
            30s);
    }

    bool Running(const Viewer& viewer) {
        return Capture("kill -0 " + viewer.pid + " 2>/dev/null && echo yes") == "yes";
    }

    // Closes the window as its close button does and waits for the program to end.
    void CloseAndWait(const Viewer& viewer) {
        Capture("DISPLAY=" + display_ + " python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/close_window.py") +
                " " + viewer.window);
        EXPECT_TRUE(WaitFor([&] { return !Running(viewer); }, 30s)) << "the viewer did not end after its window closed";
    }

    // The visible windows titled exactly title.
    int Windows(const std::string& title) {
        return std::atoi(
            X("xdotool search --onlyvisible --name " + Quote("^" + title + "$") + " 2>/dev/null | wc -l").c_str());
    }

    // Presses key in the viewer's question ("Confirm"), once it is there; false when none came.
    bool Answer(const std::string& key, std::chrono::seconds bound = 10s) {
        std::string box;
        if (!WaitFor(
                [&] {
                    return !(box = X("xdotool search --onlyvisible --name '^Confirm$' 2>/dev/null | head -1")).empty();
                },
                bound))
            return false;
        X("xdotool windowfocus --sync " + box + " key " + key);
        WaitFor([&] { return Windows("Confirm") == 0; }, 10s);
        return true;
    }

    // A screenshot of a window; returns its path.
    fs::path Shot(const std::string& window, const std::string& name) {
        const fs::path file = temp_ / (name + ".png");
        X("import -window " + window + " " + Quote(file) + " 2>/dev/null");
        return file;
    }

    int Colours(const fs::path& shot) {
        return std::atoi(Capture("convert " + Quote(shot) + " -format %k info:").c_str());
    }

    // Pixels of the page that differ between two screenshots of the 900-pixel-wide window. A small
    // fuzz absorbs anti-aliasing noise; the right edge is left out, where the overlay scroll bar
    // fades in and out on its own.
    long Differing(const fs::path& a, const fs::path& b) {
        auto page = [](const fs::path& shot) { return "'" + shot.string() + "[876x720+0+0]'"; };
        return std::atol(Capture("compare -metric AE -fuzz 2% " + page(a) + " " + page(b) + " null: 2>&1").c_str());
    }

    // Waits until the page on screen stops changing and returns its screenshot.
    fs::path SettledShot(const std::string& window, const std::string& name) {
        fs::path previous = Shot(window, name + "-0");
        for (int i = 1; i < 50; ++i) {
            std::this_thread::sleep_for(300ms);
            fs::path next = Shot(window, name + "-" + std::to_string(i));
            if (Colours(next) > 1 && Differing(previous, next) == 0) return next;
            previous = next;
        }
        return previous;
    }

    // The colour of one pixel of a window as "r,g,b" (0..255 each).
    std::string Pixel(const std::string& window, int x, int y) {
        const fs::path shot = Shot(window, "pixel");
        return Capture("convert " + Quote(shot) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                       std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                       "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:");
    }

    // Waits until a pixel of the window shows colour; returns the last colour seen.
    std::string WaitForPixel(const std::string& window, int x, int y, const std::string& colour,
                             std::chrono::seconds bound = 20s) {
        std::string seen;
        WaitFor([&] { return (seen = Pixel(window, x, y)) == colour; }, bound);
        return seen;
    }

    std::unique_ptr<testing::TempDir> scratch_;
    fs::path temp_;  // scratch_'s folder
    std::string display_, xvfbPid_;
    std::vector<std::string> started_;
    std::map<std::string, std::string> extraEnvironment_;
    std::string launcher_;  // a command the viewers run under ("strace ... "), empty for none
};

}  // namespace folio::e2e
