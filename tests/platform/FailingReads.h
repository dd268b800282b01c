// Test helper: makes every later read of an open file fail with an OS error, as a device that
// goes away does. The file descriptor is replaced in place by one open on a folder, whose reads
// fail with EISDIR, so the owner of the descriptor notices nothing until it reads.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace folio::testing_support {

// True when the descriptor now fails every read.
inline bool MakeReadsFail(int fd) {
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool replaced = ::dup3(folder, fd, O_CLOEXEC) == fd;
    ::close(folder);
    return replaced;
}

}  // namespace folio::testing_support
