// Helpers of the hardening tests beside the shared ones (tests/support): the hostile-archive
// maker (make_fixtures.py, written with struct so the layouts are exactly what an attacker would
// write), streams that fail on purpose, and an archiver that never prompts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "tests/support/ArchiveErrors.h"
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

// Runs tests/hardening/make_fixtures.py with the arguments (already quoted as needed).
inline void MakeFixture(const std::string& arguments) {
    const std::string script = std::string(FOLIO_SOURCE_DIR) + "/tests/hardening/make_fixtures.py";
    const std::string command = "python3 " + Quote(script) + " " + arguments;
    testing::RunOrThrow(command);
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
