// The symbolic links the placement tests set up in a destination before extracting: at an
// output file's name or at a folder of an entry, leading outside the destination or staying in it.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Strings.h"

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
#ifdef _WIN32
    // The run-time library sets no time on a folder there; the platform layer does.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(old));
    if (FileSetDate(S(outside + "/dir"),
                    static_cast<std::int32_t>(UnixToDosDateTime(seconds.time_since_epoch().count()))) != 0)
        throw std::runtime_error("cannot date " + outside + "/dir");
#else
    fs::last_write_time(outside + "/dir", old);
#endif
    fs::permissions(outside + "/victim.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
}

// The name of the scene of a case for one run of a test ("FinalDangling_Never").
inline std::string SceneName(const TLinkCase& c, const std::string& run) { return std::string(c.name) + "_" + run; }

#ifndef _WIN32
// A whole scene in the folder scene: scene/outside and scene/dest as PrepareLinkScene makes them,
// and the case's link in dest. The Windows build cannot make the host's links (under Wine they are
// symbolic links of the host, which it shows as the files and folders they lead to), so the host
// makes its scenes.
inline void MakeLinkScene(const std::string& scene, const TLinkCase& c) {
    const std::string outside = scene + "/outside", dest = scene + "/dest";
    PrepareLinkScene(outside, dest);
    const std::string target = Expand(c.target, outside, dest);
    if (::symlink(target.c_str(), (dest + "/" + c.linkName).c_str()) != 0)
        throw std::runtime_error("cannot make the link of " + scene);
}
#endif

}  // namespace folio::testing
