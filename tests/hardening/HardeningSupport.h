// Helpers of the hardening tests: a scratch folder, the hostile-archive maker (make_fixtures.py,
// written with struct so the layouts are exactly what an attacker would write), streams that fail
// on purpose, and an archiver that never prompts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio::hardening {

namespace fs = std::filesystem;

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it, read-only parts too.
class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        const fs::path root = base != nullptr && *base != '\0' ? fs::path(base) : fs::path("/tmp");
        for (unsigned n = 0;; ++n) {
            path_ = root / ("folio-hardening-" + std::to_string(std::rand()) + "-" + std::to_string(n));
            if (fs::create_directory(path_)) break;
        }
    }
    ~Scratch() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || (status & 0x7F) != 0) return -1;
    return (status >> 8) & 0xFF;
}

// Runs tests/hardening/make_fixtures.py with the arguments (already quoted as needed).
inline void MakeFixture(const std::string& arguments) {
    const std::string script = std::string(FOLIO_SOURCE_DIR) + "/tests/hardening/make_fixtures.py";
    const std::string command = "python3 " + Quote(script) + " " + arguments;
    if (RunCommand(command) != 0) throw std::runtime_error("fixture command failed: " + command);
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file and folder below root, relative, "/" separators, folders ending in "/", sorted.
inline std::vector<std::string> TreeBelow(const fs::path& root) {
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

// Native error of what fn raises, 0 when it raises nothing; a failure that is not an exception
// of our hierarchy fails the test.
template <typename Fn>
int NativeErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const EZAException& e) {
        return e.NativeError;
    } catch (const Exception&) {
        return -1;
    }
    return 0;
}

// A stream that takes the first Limit bytes and then writes nothing more (a full disk).
class FullAfterStream : public TMemoryStream {
public:
    explicit FullAfterStream(std::int64_t limit) : limit_(limit) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const std::int64_t room = std::max<std::int64_t>(limit_ - Size(), 0);
        return TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    std::int64_t limit_;
};

// Counts what is written and keeps nothing.
class CountingStream : public TNullStream {
public:
    std::int64_t Write(const void*, std::int64_t count) override {
        written += count;
        return count;
    }
    std::int64_t written = 0;
};

// An archiver that records batch failures instead of prompting and never waits for a user.
class QuietArchiver : public TZipArchiver {
public:
    QuietArchiver() {
        Name = u"Archiver";
        OnProcessFileFailure = [this](TComponent*, const String& FileName, TZAProcessOperation, std::int32_t Native,
                                      std::int32_t, const String& Message, TZAAction& Action) {
            failures.push_back(Native);
            failedNames.push_back(FileName);
            messages.push_back(Message);
            Action = fxaIgnore;
        };
        OnPassword = [](TComponent*, const String&, AnsiString&, bool& SkipFile) { SkipFile = true; };
        auto cancel = [](TComponent*, String&, bool& Cancel) { Cancel = true; };
        OnRequestFirstVolume = cancel;
        OnRequestLastVolume = cancel;
    }
    void Open(const std::string& path) {
        SetFileName(S(path));
        OpenArchive(fmOpenRead | fmShareDenyNone);
    }
    std::vector<std::int32_t> failures;
    std::vector<String> failedNames;
    std::vector<String> messages;
};

}  // namespace folio::hardening
