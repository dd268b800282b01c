// The archiver's one process-wide lock (the processing critical section).
#pragma once

#include <mutex>

namespace folio {

// Created on first use, lives until the program ends. Recursive, as a critical section is: the
// thread that holds it may enter again.
std::recursive_mutex& ProcessLock();

}  // namespace folio
