// The book's settings file as the packer checks and stores it. The viewer finds the book's folder
// and the music switch by a case-sensitive scan of every line ("getguid", "bgmusic", last line
// wins) and reads [config] through the private-profile rules; a setting the viewer would misread
// is refused here, line by line, before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio::pack {

// One problem of config.ini; line is 1-based, 0 for the file as a whole.
struct TConfigIssue {
    int line = 0;
    String message;
};

// config.ini cannot go into a book. Issues lists every problem found, in line order.
class EBookConfigError : public Exception {
public:
    explicit EBookConfigError(std::vector<TConfigIssue> issues);
    const std::vector<TConfigIssue>& Issues() const { return issues_; }

private:
    std::vector<TConfigIssue> issues_;
};

// What the packer changes in the copy of config.ini that goes into the book. The author's file on
// disk is never changed.
struct TConfigChanges {
    // Replaces the getguid line (or adds one after the [config] header).
    std::optional<String> bookFolder;
    // Stored hex-coded as the Password setting (replacing any), so the viewer asks for it.
    std::optional<String> accessPassword;
};

// The checked settings and the bytes to store as the book's config.ini.
struct TPackedConfig {
    std::vector<std::uint8_t> bytes;
    String bookFolder;   // the viewer's working-folder name
    String title;        // [config] name, may be empty
    bool music = false;  // the viewer plays bgmusic.mp3
    int width = 0;
    int height = 0;
    bool hasAccessPassword = false;
    bool cache = false;  // cache=1: the viewer removes unpacked pages, .jpg, .mp3 and .mp4 at close
};

// Checks the author's config.ini (its raw bytes) and builds the book's copy with changes applied.
// hasMusicFile tells whether the book will hold bgmusic.mp3. Raises EBookConfigError listing every
// problem. The file must be UTF-8 (with or without a byte-order mark) or UTF-16 with one; a copy
// that holds non-ASCII text without a mark gets a UTF-8 mark, so the viewer reads it the same in
// every locale.
TPackedConfig PrepareConfig(const std::vector<std::uint8_t>& authorBytes, const TConfigChanges& changes,
                            bool hasMusicFile);

// The hex-coded form of an access password under the password key table: for each character,
// its code XOR the key byte at the position (cycling through the 8 bytes), as two upper-case hex
// digits. Every character must lie in U+0001..U+00FF (the viewer's decoded range, without NUL);
// raises EBookConfigError otherwise or for an empty password.
String EncodeAccessPassword(const String& password);
// The inverse, as the viewer decodes it; nullopt when value is not pairs of hex digits.
std::optional<String> DecodeAccessPassword(const String& value);

// A fresh folder name for a book: a random (version 4) GUID in braces, upper-case hex, from the OS
// random source.
String NewBookFolderName();

// Whether name can serve as the book's working-folder name: not empty, no separators, no
// characters that are unsafe in a file name, not "." or "..", no blanks at either end.
bool IsSafeFolderName(const String& name);

}  // namespace folio::pack
