// Helpers of the hardening tests beside the shared ones (tests/support): the archives of the suite
// (made by make_fixtures.py, written with struct so the layouts are exactly what an attacker would
// write, or by Info-ZIP and Python), streams that fail on purpose, and an archiver that never
// prompts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "tests/support/ArchiveErrors.h"
#include "tests/support/SharedFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::hardening {

namespace fs = std::filesystem;

using testing::NativeErrorOf;
using testing::Quote;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::TreeBelow;
using testing::WriteText;

// The archives of the suite are made once per run into one store (tests/support/SharedFixtures.h),
// by host tools: on Windows the host has made them before the tests run. A test works on a copy
// in its own folder, which it may cut, grow or damage.
inline testing::SharedFixtures& FixtureStore() {
    static testing::SharedFixtures store("hardening");
    return store;
}

inline std::string FixtureScript() {
    return Quote(std::string(FOLIO_SOURCE_DIR) + "/tests/hardening/make_fixtures.py");
}

// The store's name of a recipe: its words joined by "-".
inline std::string FixtureName(std::string recipe) {
    std::replace(recipe.begin(), recipe.end(), ' ', '-');
    return recipe + ".zip";
}

// The store's fixture name, made by the shell command that shell gives for the path to write
// (once per run); its path in the store.
inline std::string StoreFixture(const std::string& name, const std::function<std::string(const std::string&)>& shell) {
    FixtureStore().MakeWithHostTools(name, [&] { testing::RunOrThrow(shell(FixtureStore().File(name))); });
    return FixtureStore().File(name);
}

// The archive make_fixtures.py writes for recipe (its subcommand and the arguments after the
// output: "bomb 2000 100000"), in the store.
inline std::string StoreFixture(const std::string& recipe) {
    const std::size_t blank = recipe.find(' ');
    const std::string subcommand = recipe.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : recipe.substr(blank);
    return StoreFixture(FixtureName(recipe), [&](const std::string& out) {
        return "python3 " + FixtureScript() + " " + subcommand + " " + Quote(out) + rest;
    });
}

// A copy of a fixture of the store at to.
inline void CopyFixture(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(S(to)).parent_path());
    fs::copy_file(fs::path(S(from)), fs::path(S(to)), fs::copy_options::overwrite_existing);
}

inline void MakeFixture(const std::string& to, const std::string& recipe) { CopyFixture(StoreFixture(recipe), to); }

// The archive of recipe up to the start of its central directory (make_fixtures.py nodir):
// directory and end record gone.
inline std::string StoreFixtureWithoutDirectory(const std::string& recipe) {
    return StoreFixture("nodir-" + FixtureName(recipe), [&](const std::string& out) {
        return "python3 " + FixtureScript() + " nodir " + Quote(StoreFixture(recipe)) + " " + Quote(out);
    });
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
