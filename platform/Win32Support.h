// What the Windows parts of platform/ share: paths as UTF-16 for the wide calls, Windows error
// codes as the errno values the rest of the module reports, file times, and an owned handle.
// Only platform/*Win32.cpp files and the Windows side of tests and their helpers include this
// header (it brings in windows.h).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/Strings.h"

namespace folio::detail {

// A platform-form path ("/" or "\") as a Windows path with "\" only.
std::wstring WidePath(const String& path);
std::wstring Wide(const String& text);
String FromWide(const wchar_t* text, std::size_t length);
String FromWide(const std::wstring& text);

// The errno value (ENOENT, EACCES, ...) that stands for a Windows error code.
int ErrnoFromWin32(DWORD error);
// The same for the thread's last error.
int LastErrno();

// The DOS attribute bits of Windows file attributes.
std::uint32_t DosAttributesOf(DWORD attributes);
// The full path of an open file or folder, links resolved ("C:\x", not "\\?\C:\x"); empty when
// the system cannot tell.
String FinalPathOf(HANDLE handle);

// Whether Windows can hold name as one file or folder name: no control characters, none of
// "*:<>?|/\ and the double quote, no trailing dot or space, no reserved device name (CON, NUL,
// COM1, "aux.txt", ...).
bool IsWindowsName(const String& name);

// Sets the flag that Interrupted() reads, as Ctrl-C at the console does (a worker told to stop
// by its parent). Safe to call from any thread.
void RaiseInterrupt();

// Seconds since 1970 (UTC) and FILETIME (100 ns since 1601, UTC).
std::int64_t UnixFromFileTime(const FILETIME& time);
FILETIME FileTimeFromUnix(std::int64_t unixSeconds);

// An owned handle (INVALID_HANDLE_VALUE and null both mean none).
class TWinHandle {
public:
    explicit TWinHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    TWinHandle(TWinHandle&& other) noexcept : handle_(other.Release()) {}
    TWinHandle& operator=(TWinHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;
    ~TWinHandle() { Reset(INVALID_HANDLE_VALUE); }

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Release() {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE handle) {
        if (*this) ::CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

}  // namespace folio::detail
