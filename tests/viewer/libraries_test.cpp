// The viewer travels inside every book to readers' machines, where nobody installs anything for
// it: the loader must find each library it asks for on any desktop that runs WebKitGTK. The list
// of what it asks for (readelf -d) may name only the GTK 3 / WebKitGTK 4.1 / GStreamer / GLib
// stacks, zlib, the C++ runtime and the C library.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// The libraries a WebKitGTK desktop always has, by the prefix of their sonames.
constexpr std::array kDesktopLibraries = {
    "libwebkit2gtk-4.1.so",
    "libjavascriptcoregtk-4.1.so",
    "libsoup-3.0.so",
    "libgtk-3.so",
    "libgdk-3.so",
    "libpango-1.0.so",
    "libpangocairo-1.0.so",
    "libcairo.so",
    "libgdk_pixbuf-2.0.so",
    "libatk-1.0.so",
    "libgstreamer-1.0.so",
    "libgstbase-1.0.so",
    "libglib-2.0.so",
    "libgobject-2.0.so",
    "libgio-2.0.so",
    "libz.so",
    "libstdc++.so",
    "libgcc_s.so",
    "libm.so",
    "libc.so",
};

// A sanitizer build's runtime is the build's own and never reaches a book.
constexpr std::array kSanitizerRuntimes = {"libasan.so", "libubsan.so"};

bool StartsWithAny(const std::string& name, const auto& prefixes) {
    for (const char* prefix : prefixes)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string OutputOf(const std::string& command) {
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

std::vector<std::string> NeededLibraries(const std::string& program) {
    const std::string dynamic = OutputOf("readelf -d " + folio::testing::Quote(program));
    std::vector<std::string> needed;
    const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), entry), end; it != end; ++it)
        needed.push_back((*it)[1]);
    return needed;
}

TEST(ViewerLibraries, TheViewerAsksOnlyForWhatAWebKitGtkDesktopHas) {
    const std::vector<std::string> needed = NeededLibraries(FOLIO_VIEWER_BIN);
    ASSERT_FALSE(needed.empty()) << "readelf -d listed no library of " << FOLIO_VIEWER_BIN;
    std::vector<std::string> foreign;
    for (const std::string& name : needed)
        if (!StartsWithAny(name, kDesktopLibraries) && !StartsWithAny(name, kSanitizerRuntimes))
            foreign.push_back(name);
    EXPECT_TRUE(foreign.empty()) << "the viewer needs libraries a reader's desktop may lack: "
                                 << ::testing::PrintToString(foreign);
}

}  // namespace
