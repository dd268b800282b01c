// The archiver's fixed message table and the map from a raising site's native error number to the
// public error code that indexes the table. Both tables are constants.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace folio {

// Number of texts in the message table (error codes 0 .. kZAMessageCount - 1).
inline constexpr int kZAMessageCount = 41;
// Number of (native number, error code) pairs (native numbers 0 .. kZANativeErrorCount - 1).
inline constexpr int kZANativeErrorCount = 68;

struct TZANativeErrorPair {
    std::int32_t NativeError;
    std::int32_t ErrorCode;
};

// The pairs in ascending native order; searched from the first pair on.
extern const TZANativeErrorPair ZANativeErrors[kZANativeErrorCount];

// Error code of a native number: the first pair with that native number, 0 when none matches.
std::int32_t ZAErrorCodeOf(std::int32_t nativeError);

// Text of an error code, placeholders ("%s", "%d") unformatted. A code outside the table gives
// the text of code 0 ("Unknown error"), so the caller can never read past the table.
const String& ZAMessageText(std::int32_t errorCode);

}  // namespace folio
