// Test helper: makes every later read of an open file fail with an OS error, as a device that
// goes away does. The descriptor is replaced in place by one its reads fail on (POSIX: one open
// on a folder, EISDIR; Windows: the null device opened for writing only, EBADF), so the owner of
// the descriptor notices nothing until it reads.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace folio::testing_support {

// True when the descriptor now fails every read.
inline bool MakeReadsFail(int fd) {
#ifdef _WIN32
    const int writeOnly = ::_wopen(L"NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (writeOnly < 0) return false;
    const bool replaced = ::_dup2(writeOnly, fd) == 0;
    ::_close(writeOnly);
    return replaced;
#else
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool replaced = ::dup3(folder, fd, O_CLOEXEC) == fd;
    ::close(folder);
    return replaced;
#endif
}

}  // namespace folio::testing_support
