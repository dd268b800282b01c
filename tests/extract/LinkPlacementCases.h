// The symbolic links the placement tests set up in a destination before extracting: at an
// output file's name or at a folder of an entry, leading outside the destination or staying in it.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>

namespace folio::testing {

// Where a link stands before extraction and where it points ("{outside}" and "{dest}" stand for
// those folders' absolute paths).
struct TLinkCase {
    const char* name;
    const char* linkName;  // "link" (an output file's name) or "dirlink" (a folder of an entry)
    const char* target;
    bool leadsOutside;
};

inline void PrintTo(const TLinkCase& c, std::ostream* os) { *os << c.name; }

inline const TLinkCase kLinkCases[] = {
    {"FinalDangling", "link", "{outside}/new.txt", true},
    {"FinalToOutsideFile", "link", "{outside}/victim.txt", true},
    {"FinalToInsideFile", "link", "inner.txt", false},
    {"FolderToOutside", "dirlink", "{outside}/dir", true},
    {"FolderToOutsideRelative", "dirlink", "../outside/dir", true},
    {"FolderToMissingOutside", "dirlink", "{outside}/missing", true},
    {"FolderToInside", "dirlink", "real", false},
    {"FolderToInsideAbsolute", "dirlink", "{dest}/real", false},
};

// The link's target with the placeholders filled in.
inline std::string Expand(std::string text, const std::string& outside, const std::string& dest) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{outside}", outside}, {"{dest}", dest}}) {
        if (const auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
    }
    return text;
}

// Outside the destination: a read-only file "victim.txt" and a folder "dir", both with old times.
// Inside it: a file "inner.txt" and a folder "real" a link may lead to.
inline void PrepareLinkScene(const std::string& outside, const std::string& dest) {
    namespace fs = std::filesystem;
    fs::create_directories(outside + "/dir");
    fs::create_directories(dest + "/real");
    std::ofstream(outside + "/victim.txt") << "victim\n";
    std::ofstream(dest + "/inner.txt") << "inner\n";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    fs::last_write_time(outside + "/victim.txt", old);
    fs::last_write_time(outside + "/dir", old);
    ::chmod((outside + "/victim.txt").c_str(), 0444);
}

}  // namespace folio::testing
