// What the system parts of the file-system module share: rules that do not call the OS. Only the
// platform/FileSystem*.cpp files include this header.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/Strings.h"

namespace folio::detail {

// A name that begins with "." (but is not "." or ".."): hidden, as the platform's rule has it.
bool IsHiddenName(const String& name);
// Whether a DOS date-time names a moment (no month 13, no day 0, ...).
bool IsValidDosDateTime(std::uint32_t dosDateTime);
// "*" matches any run (also empty), "?" exactly one character; ASCII letters fold.
bool WildcardMatch(const String& pattern, const String& name);
// The local broken-down time of seconds since 1970 (UTC), through the system's thread-safe call;
// false when the system cannot tell.
bool ToLocalTime(std::int64_t unixSeconds, std::tm& local);
// Whether path is base or lies below it, compared as written (no link resolved).
bool BeginsWithFolder(const String& path, const String& base);

}  // namespace folio::detail
