/*
 * Converts strings, error codes and times between the module's forms and those of Windows. Paths
 * pass through WidePath on their way to a wide call, and when a call fails LastErrno maps the
 * thread's last error through the table in ErrnoFromWin32. Another Windows call may replace that
 * error, so LastErrno belongs straight after the failure. The time functions shift between the two
 * epochs and scale between ticks and seconds.
 */
#include "platform/Win32Support.h"

#include <cerrno>

namespace folio::detail {

// Copies unit by unit without decoding, as wchar_t holds a UTF-16 unit on Windows.
std::wstring Wide(const String& text) { return std::wstring(text.begin(), text.end()); }

std::wstring WidePath(const String& path) {
    std::wstring wide = Wide(path);
    for (auto& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

// The length decides where the text ends, so no terminating NUL is needed.
String FromWide(const wchar_t* text, std::size_t length) { return String(text, text + length); }

String FromWide(const std::wstring& text) { return FromWide(text.data(), text.size()); }

int ErrnoFromWin32(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: return ENOSYS;
        case ERROR_INVALID_HANDLE: return EBADF;
        default: return EIO;
    }
}

int LastErrno() { return ErrnoFromWin32(::GetLastError()); }

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

}  // namespace

std::int64_t UnixFromFileTime(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Plain division would round towards zero: one tick before 1970 is -1, which the formula below
    // turns into -(10000000 / 10000000) = -1 second instead of 0.
    const std::int64_t since = ticks - kEpochTicks;
    // Round down, also before 1970.
    return since >= 0 ? since / kTicksPerSecond : -((-since + kTicksPerSecond - 1) / kTicksPerSecond);
}

FILETIME FileTimeFromUnix(std::int64_t unixSeconds) {
    const auto ticks = static_cast<std::uint64_t>(unixSeconds * kTicksPerSecond + kEpochTicks);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

}  // namespace folio::detail
