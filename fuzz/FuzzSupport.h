// Helpers shared by the libFuzzer targets: a private scratch folder for the input written as a
// file, and an archiver whose events answer without any prompt (volume requests and passwords are
// cancelled), so that a run never waits for a user and never records an unbounded prompt list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/ZipArchiver.h"
#include "platform/Strings.h"
#include "tests/support/TestSupport.h"

namespace folio::fuzz {

// One scratch folder per process below $TMPDIR, made on first use and removed at exit.
inline testing::TempDir& Scratch() {
    static testing::TempDir folder("fuzz");
    return folder;
}

// Writes the bytes as the file name of the scratch folder; its path as the archiver's text.
inline String WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    testing::WriteText(Scratch().File(name), std::string(reinterpret_cast<const char*>(data), size));
    return Scratch().FileS(name);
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
        OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                  const String&, TZAAction& Action) { Action = fxaIgnore; };
        OnConfirmOverwrite = [](TComponent*, const String&, String&, bool& Confirm) { Confirm = true; };
        OnDiskFull = [](TComponent*, std::int32_t, const String&, bool& Cancel) { Cancel = true; };
    }

    using TZABaseArchiver::ExtractItemToStream;
};

}  // namespace folio::fuzz
