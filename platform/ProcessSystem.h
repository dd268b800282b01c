// What the shared part of the process module and its system parts give each other: one write on a
// pipe (system), and the run of a worker's main with the status it ends with (shared). Only the
// platform/Process*.cpp files include this header.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Process.h"

namespace folio::detail {

// The exit status of a worker whose main raised an exception, or that could not run it.
inline constexpr int kStatusUncaught = 70;

// main's status, or kStatusUncaught when an exception leaves it.
int RunWorkerMain(TWorkerMain main, TMessageChannel& channel, const std::string& handover);

// Writes part of data to fd, at least one byte; 0 or less when the other end is gone.
long long WriteSome(int fd, const char* data, std::size_t size);

}  // namespace folio::detail
