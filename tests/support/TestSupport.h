// What every test folder shares: a scratch folder, quoting and running shell commands (the peer
// tools that make fixtures), whole-file reads and writes, sample data, the files below a folder,
// and the rows of the external corpus manifest (tests/corpus/MANIFEST.tsv). Header-only; the
// folder's helpers that only one module needs stay in that module's support header.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Strings.h"

namespace folio::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder below $TMPDIR (or /tmp), named folio-LABEL-XXXXXX, removed with everything in it
// when the object goes, read-only parts too.
class TempDir {
public:
    explicit TempDir(const std::string& label = "test") {
        namespace fs = std::filesystem;
        // $TMPDIR (or /tmp) on POSIX, the user's temporary folder on Windows.
        // (Windows names it with a trailing delimiter, which would double the one added here.)
        std::string base = fs::temp_directory_path().generic_string();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            if (attempt == 100) throw std::runtime_error("cannot make a folder below " + base);
            std::string candidate = base + "/folio-" + label + "-";
            for (int i = 0; i < 6; ++i) candidate += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
            // A name that is taken is never reused; the folder is the owner's only, as mkdtemp makes it.
            std::error_code ec;
            if (!fs::create_directory(candidate, ec) || ec) continue;
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
            path_ = candidate;
        }
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        if (kept_) return;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        // A read-only folder made by a test would stop the removal of what is inside it.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
        // Windows removes no file or folder that a process still holds open, and a program that
        // has just ended (a tool's worker, say) may still hold one for a moment: try again a
        // little later, for up to two seconds.
        for (int attempt = 0; attempt < 40 && fs::exists(path_, ec); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fs::remove_all(path_, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, and a name inside it, in host form.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The same as the archiver's text.
    String PathS() const { return Utf8ToString(path_); }
    String FileS(const std::string& name) const { return Utf8ToString(File(name)); }

    // Leaves the folder on disk when the object goes, for a look after a failed run.
    void Keep() { kept_ = true; }

    // Whole-file access to a name inside the folder; writing creates the folders on the way.
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

private:
    std::string path_;
    bool kept_ = false;
};

// Single-quoted for sh.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command line with sh; its exit status, or -1 when it did not exit normally.
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || (status & 0x7F) != 0) return -1;
    return (status >> 8) & 0xFF;
}

// Runs a command line that must succeed (fixture makers); throws with the command otherwise.
inline void RunOrThrow(const std::string& command) {
    if (RunCommand(command) != 0) throw std::runtime_error("command failed: " + command);
}

// A UTF-8 path as the file system takes it: UTF-16 on Windows (a narrow path there is in the ANSI
// code page), the bytes as they stand elsewhere.
inline std::filesystem::path HostPath(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(Utf8ToString(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

// The whole file; empty when it cannot be read (a test that expects no file reads "").
inline std::string ReadText(const std::string& path) {
    std::ifstream in(HostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes (replaces) a whole file, creating the folders on the way.
inline void WriteText(const std::string& path, const std::string& bytes) {
    const std::filesystem::path parent = HostPath(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The whole file; throws when it cannot be read.
inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& data) {
    WriteText(path, std::string(data.begin(), data.end()));
}

inline void TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
    WriteText(File(name), bytes);
}
inline std::string TempDir::ReadFile(const std::string& name) const { return ReadText(File(name)); }

// Compressible text that is not trivially repetitive.
inline Bytes SampleText(std::size_t size, std::uint32_t seed = 1) {
    static const char* const words[] = {"folio ", "page ",   "chapter ", "the ",  "book ",  "of ",
                                        "zip\n",  "reader ", "cipher ",  "salt ", "index ", "html "};
    Bytes out;
    out.reserve(size);
    std::uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 12];
        while (*w && out.size() < size) out.push_back(static_cast<std::uint8_t>(*w++));
    }
    return out;
}

// Incompressible bytes.
inline Bytes SampleNoise(std::size_t size, std::uint32_t seed = 7) {
    Bytes out(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Every regular file below root, as paths relative to it with "/" separators, sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every file and folder below root, relative, "/" separators, folders ending in "/", sorted.
inline std::vector<std::string> TreeBelow(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One row of tests/corpus/MANIFEST.tsv: the file below the corpus folder, what it exercises, the
// expected outcome ("ok N", "open-ok-some-fail N", "open-fails", ...), its password ("" for none)
// and the notes.
struct CorpusManifestRow {
    std::string path;
    std::string exercises;
    std::string expected;
    std::string password;
    std::string notes;
};

#ifdef FOLIO_CORPUS_DIR
inline std::vector<CorpusManifestRow> ReadCorpusManifest() {
    std::vector<CorpusManifestRow> rows;
    std::ifstream in(std::string(FOLIO_CORPUS_DIR) + "/MANIFEST.tsv");
    if (!in) throw std::runtime_error("cannot read the corpus manifest");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::istringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
        if (cols.size() < 10) continue;
        rows.push_back({cols[0], cols[4], cols[5], cols[6] == "-" ? std::string() : cols[6], cols[9]});
    }
    return rows;
}
#endif

}  // namespace folio::testing
