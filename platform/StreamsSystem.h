// What the shared part of the stream module gives its system parts (StreamsPosix.cpp,
// StreamsWin32.cpp): the failure of an open and the origin of a seek, the same on every system.
// Only platform/Streams*.cpp include this header.
#pragma once

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio::detail {

// Raises EFCreateError (create) or EFOpenError naming the file and the system's reason (an errno
// value).
[[noreturn]] void RaiseOpen(bool create, const String& fileName, int error);

// SEEK_SET, SEEK_CUR or SEEK_END for origin.
int SeekWhence(TSeekOrigin origin);

}  // namespace folio::detail
