// What stands below a folder, described without following links: one line per entry with its
// kind, permission bits, last-write time (nanoseconds) and content or link target. Two equal
// states mean nothing there was created, removed, written, re-moded or re-dated. (On Windows the
// permission bits are those the read-only attribute gives, the time is in the system's units.)
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace folio::testing {

#ifdef _WIN32
inline std::string DescribeEntry(const std::filesystem::path& path, const std::string& label) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return label + " missing";
    std::ostringstream line;
    line << label << ' ' << static_cast<int>(status.type()) << ' ' << std::oct
         << static_cast<unsigned>(status.permissions()) << std::dec << ' '
         << fs::last_write_time(path, ec).time_since_epoch().count() << ' ';
    if (fs::is_symlink(status)) {
        line << "-> " << fs::read_symlink(path, ec).string();
    } else if (fs::is_regular_file(status)) {
        std::ifstream in(path, std::ios::binary);
        line << in.rdbuf();
    }
    return line.str();
}
#else
inline std::string DescribeEntry(const std::filesystem::path& path, const std::string& label) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return label + " missing";
    std::ostringstream line;
    line << label << ' ' << std::oct << st.st_mode << std::dec << ' '
         << static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec << ' ';
    if (S_ISLNK(st.st_mode)) {
        line << "-> " << std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        line << in.rdbuf();
    }
    return line.str();
}
#endif

// The folder itself first, then every entry below it in name order.
inline std::vector<std::string> TreeState(const std::string& root) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        lines.push_back(DescribeEntry(it->path(), std::filesystem::relative(it->path(), root).string()));
    }
    std::sort(lines.begin(), lines.end());
    lines.insert(lines.begin(), DescribeEntry(root, "."));
    return lines;
}

}  // namespace folio::testing
