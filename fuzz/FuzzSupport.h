// Helpers shared by the libFuzzer targets: a private scratch folder for the input written as a
// file, and an archiver whose events answer without any prompt (volume requests and passwords are
// cancelled), so that a run never waits for a user and never records an unbounded prompt list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/ZipArchiver.h"
#include "platform/Strings.h"

namespace folio::fuzz {

// A folder below the temporary folder ($TMPDIR) that only this process uses; removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("folio-fuzz-" + std::to_string(random()) + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes the bytes as the file Name of this folder and returns its path as the archiver's text.
    String Write(const std::string& Name, const std::uint8_t* Data, std::size_t Size) const {
        const auto file = path_ / Name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
        out.close();
        return Utf8ToString(file.string());
    }

private:
    std::filesystem::path path_;
};

// One folder per process, made on first use.
inline ScratchFolder& Scratch() {
    static ScratchFolder folder;
    return folder;
}

// The archiver under test with the protected pipeline entry opened up, and events that never
// prompt: a volume request is cancelled (native 45), a wrong password skips the entry, a failure
// in a batch is ignored, an overwrite is confirmed and a full disk cancels.
class QuietArchiver : public TZipArchiver {
public:
    QuietArchiver() {
        Name = u"Archiver";
        OnRequestFirstVolume = [](TComponent*, String&, bool& Cancel) { Cancel = true; };
        OnRequestLastVolume = [](TComponent*, String&, bool& Cancel) { Cancel = true; };
        OnRequestMiddleVolume = [](TComponent*, std::int32_t, String&, bool& Cancel) { Cancel = true; };
        OnRequestBlankVolume = [](TComponent*, std::int32_t, String&, bool& Cancel) { Cancel = true; };
        OnPassword = [](TComponent*, const String&, AnsiString&, bool& SkipFile) { SkipFile = true; };
        OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t,
                                  std::int32_t, const String&, TZAAction& Action) { Action = fxaIgnore; };
        OnConfirmOverwrite = [](TComponent*, const String&, String&, bool& Confirm) { Confirm = true; };
        OnDiskFull = [](TComponent*, std::int32_t, const String&, bool& Cancel) { Cancel = true; };
    }

    using TZABaseArchiver::ExtractItemToStream;
};

}  // namespace folio::fuzz
