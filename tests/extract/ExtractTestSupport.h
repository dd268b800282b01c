// Helpers of the extraction tests: a temporary folder, running the independent tools that make the
// fixtures (Info-ZIP zip, 7z, Python's zipfile through make_fixtures.py), byte files, and an
// archiver opened on a fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/Strings.h"

namespace folio::testing {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it (read-only files too).
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/folio-extract-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }
    String PathS() const { return S(path_.string()); }

private:
    fs::path path_;
};

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command; its exit status, or -1 when it did not exit normally.
inline int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    return (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;
}

inline void RunOrThrow(const std::string& command) {
    if (Run(command) != 0) throw std::runtime_error("fixture command failed: " + command);
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// Compressible text that is not trivially repetitive.
inline Bytes SampleText(std::size_t size, std::uint32_t seed = 1) {
    static const char* const words[] = {"folio ", "page ", "chapter ", "the ", "book ", "of ",
                                        "zip\n", "reader ", "cipher ", "salt ", "index ", "html "};
    Bytes out;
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

inline std::string FixtureScript() { return std::string(FOLIO_SOURCE_DIR) + "/tests/extract/make_fixtures.py"; }

// Runs make_fixtures.py with the arguments (already quoted as needed).
inline void MakeFixture(const std::string& arguments) {
    RunOrThrow("python3 " + Quote(FixtureScript()) + " " + arguments);
}

// An archiver opened on a file; closed when it goes.
struct OpenedArchive {
    explicit OpenedArchive(const std::string& path, const AnsiString& password = AnsiString()) {
        archiver = std::make_unique<TZipArchiver>();
        archiver->Name = u"Archiver";
        archiver->SetFileName(S(path));
        archiver->SetPassword(password);
        archiver->OpenArchive();
    }
    ~OpenedArchive() { archiver->CloseArchive(); }
    TZipArchiver& operator*() { return *archiver; }
    TZipArchiver* operator->() { return archiver.get(); }
    std::unique_ptr<TZipArchiver> archiver;
};

inline Bytes ExtractBytes(TZABaseArchiver& archiver, const String& name) {
    TMemoryStream stream;
    archiver.ExtractToStream(name, stream);
    return stream.Bytes();
}

// Native error of what fn raises, or -1 when it raises no EZAException.
template <typename Fn>
int NativeErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const EZAException& e) {
        return e.NativeError;
    }
    return -1;
}

// Every regular file below root, as paths relative to it with "/" separators, sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace folio::testing
