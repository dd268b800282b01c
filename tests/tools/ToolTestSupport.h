// What the tool tests share: a fresh temporary folder, file helpers, and running a command line
// through the shell with its output and exit status captured.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace folio::tooltest {

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/folio-tools-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Root() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) std::abort();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Single-quoted for sh.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct TRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs command with sh, stdin from /dev/null unless the command redirects it; captures both
// outputs in files of scratch.
inline TRun RunShell(const TempDir& scratch, const std::string& command) {
    static int counter = 0;
    const std::string base = scratch / (".run" + std::to_string(++counter));
    const std::string line = "( " + command + " ) </dev/null >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") +
                             "; echo $? >" + Quote(base + ".rc");
    TRun run;
    if (std::system(line.c_str()) != 0) return run;
    run.status = std::stoi(ReadFile(base + ".rc"));
    run.out = ReadFile(base + ".out");
    run.err = ReadFile(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    std::filesystem::remove(base + ".rc");
    return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace folio::tooltest
