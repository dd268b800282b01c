// The Windows part of the file-system module: every path crosses into the OS as UTF-16 through
// the wide calls; errors are reported as the errno values the POSIX part reports.
#include "platform/Win32Support.h"

#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FileSystemShared.h"
#include "platform/Paths.h"

namespace folio {

using detail::FromWide;
using detail::LastErrno;
using detail::TWinHandle;
using detail::UnixFromFileTime;
using detail::WidePath;
using detail::WildcardMatch;

namespace {

// Others may read, write, rename or delete the file while a handle here is open; without the
// delete share, a short look at a file could make another program's rename fail.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The fa bits are used at the same positions as the Windows attribute bits, so a mask is the whole
// conversion. Others, such as the reparse-point bit, are dropped.
constexpr std::uint32_t kDosBits = faReadOnly | faHidden | faSysFile | faDirectory | faArchive;

// What the path leads to, links followed; a folder opens too.
TWinHandle OpenFollowing(const String& path, DWORD access) {
    // No OS call is made for an empty path, so the error is set by hand: ResolvePath reads
    // GetLastError after an empty handle.
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return TWinHandle();
    }
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Leaving out
    // FILE_FLAG_OPEN_REPARSE_POINT is what makes it follow a link.
    return TWinHandle(::CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Asks for the attributes only, so it can succeed on a file whose content the user may not read.
// info may be used only after true.
bool InfoOf(const String& path, BY_HANDLE_FILE_INFORMATION& info) {
    const TWinHandle file = OpenFollowing(path, FILE_READ_ATTRIBUTES);
    return file && ::GetFileInformationByHandle(file.Get(), &info) != 0;
}

// What stands at path itself, a link not followed.
bool NoFollowInfoOf(const String& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return !path.empty() && ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// INVALID_FILE_ATTRIBUTES has every bit set and would pass as a folder, so give it only attributes
// from a call that succeeded.
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Whether path names a device or a pipe (NUL, CON, COM1, \\.\pipe\...), which has no file
// attributes to read.
bool IsDevice(const String& path) {
    // An access of 0 is enough to ask for the type and requires no right to read or write the
    // device.
    TWinHandle handle(::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) return false;
    const DWORD type = ::GetFileType(handle.Get());
    // A file on disk has the type FILE_TYPE_DISK, so a path that opens but is an ordinary file
    // gives false.
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::int64_t SizeOf(DWORD high, DWORD low) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// "C:\a\" gives "C:\a", while "C:\\" loses one delimiter and stops at "C:\". Cutting that last one
// would leave "C:", which means the current folder of the drive.
String WithoutTrailingDelimiter(String path) {
    // "C:\" and "\" stay as they are: the root of a drive.
    while (path.size() > 1 && IsPathDelimiter(path.back()) && !(path.size() == 3 && path[1] == u':')) path.pop_back();
    return path;
}

// Where the folders of a path begin after its root: "C:\", "\\server\share\" or nothing.
std::size_t RootLength(const String& path) {
    // "C:\x" gives 3. "C:x" gives 2, as its folders begin right after the colon, relative to the
    // drive's current folder.
    if (path.size() >= 2 && path[1] == u':') return path.size() >= 3 && IsPathDelimiter(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        // Steps past the server and share names, each with its delimiter: "\\server\share\dir"
        // gives 15, the index of "dir". Without a delimiter after the share the whole length comes
        // back, so ForceDirectories has no prefix to make.
        std::size_t separators = 0, i = 2;
        for (; i < path.size() && separators < 2; ++i)
            if (IsPathDelimiter(path[i])) ++separators;
        return i;
    }
    return !path.empty() && IsPathDelimiter(path[0]) ? 1 : 0;
}

}  // namespace

bool detail::ToLocalTime(std::int64_t unixSeconds, std::tm& local) {
    const __time64_t t = unixSeconds;
    // The output comes first here, the reverse of localtime_r, and 0 means success.
    return ::_localtime64_s(&local, &t) == 0;
}

std::uint32_t detail::DosAttributesOf(DWORD attributes) { return static_cast<std::uint32_t>(attributes) & kDosBits; }

// Follows links, so one whose target is gone counts as absent, as does any path that cannot be
// opened.
bool FileExists(const String& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return InfoOf(path, info) && !IsFolder(info.dwFileAttributes);
}

bool DirectoryExists(const String& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return InfoOf(path, info) && IsFolder(info.dwFileAttributes);
}

// Fails when the name exists already and makes no parents; the null argument lets the folder
// inherit its rights from its parent.
bool CreateDir(const String& path) { return !path.empty() && ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0; }

// For "C:\a\b" the root length is 3, so the loop starts at 4 and makes "C:\a", then "C:\a\b".
// Starting past the root avoids asking Windows to create a drive or a share. For "C:\" alone the
// loop does not run and the final check answers.
bool ForceDirectories(const String& path) {
    const String full = WithoutTrailingDelimiter(path);
    if (full.empty()) return false;
    // Each prefix that ends before a delimiter, then the whole path.
    for (std::size_t i = RootLength(full) + 1; i <= full.size(); ++i) {
        if (i < full.size() && !IsPathDelimiter(full[i])) continue;
        if (IsPathDelimiter(full[i - 1])) continue;
        const String prefix = full.substr(0, i);
        // CreateDir also fails for a folder that stands already, or that another process has just
        // made, so the check decides. A file in the way ends the walk; folders made so far remain.
        if (!CreateDir(prefix) && !DirectoryExists(prefix)) return false;
    }
    return DirectoryExists(full);
}

bool RemoveFile(const String& path) { return !path.empty() && ::DeleteFileW(WidePath(path).c_str()) != 0; }

// Works on an empty folder only; a link to a folder is removed without touching what it leads to.
bool RemoveDir(const String& path) { return !path.empty() && ::RemoveDirectoryW(WidePath(path).c_str()) != 0; }

bool RenameFile(const String& from, const String& to) {
    if (from.empty() || to.empty()) return false;
    // With no flags, an existing target is an error, as RenameFile requires on either system, and
    // a file is not copied to another volume.
    return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0) != 0;
}

// Returns 0 or an errno value. MOVEFILE_COPY_ALLOWED is left out, so a file bound for another
// volume gives an error, as rename does with EXDEV, instead of a slow copy that could stop
// halfway.
int RenameReplacing(const String& from, const String& to) {
    if (from.empty() || to.empty()) return ENOENT;
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return 0;
    return LastErrno();
}

int FileSetMode(const String& path, std::uint32_t /*mode*/) {
    // Windows keeps no permission bits: a program runs by its name, whatever its mode.
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Success means only that something stands at path, be it a link without a target; each
    // failure reads as ENOENT.
    return NoFollowInfoOf(path, data) ? 0 : ENOENT;
}

// There are no group and other bits to test here, so false says nothing about the access list of
// the path.
bool OthersMayUse(const String& /*path*/) { return false; }

namespace {

// The reparse data of a symbolic link or a junction (the layout winioctl.h does not declare).
struct TReparseData {
    // The fields take 16 bytes with no padding between them, so the start of the buffer can be
    // copied straight over the struct.
    ULONG ReparseTag;
    USHORT ReparseDataLength;
    USHORT Reserved;
    // Offsets and lengths are in bytes, not characters, and each offset counts from the start of
    // the name area, not from the start of this header.
    USHORT SubstituteNameOffset;
    USHORT SubstituteNameLength;
    USHORT PrintNameOffset;
    USHORT PrintNameLength;
};

}  // namespace

// Gives the target as stored in the link, for symbolic links and junctions alike; a plain file,
// another kind of reparse point or any failure gives an empty string.
String ReadLinkText(const String& path) {
    if (path.empty()) return String();
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself; without it the query below would go to
    // the target.
    TWinHandle link(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link) return String();
    // Windows limits reparse data to this size, so one buffer is enough and no growing loop is
    // needed.
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    // The call fails for a file that is not a reparse point. The test of got keeps the header from
    // being read out of bytes that were not delivered.
    if (::DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &got, nullptr) == 0 ||
        got < sizeof(TReparseData))
        return String();
    TReparseData header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // Symbolic links carry a flags word before the names; junctions do not.
    std::size_t names = sizeof header;
    // The names therefore begin at byte 20 for a symbolic link and at byte 16 for a junction.
    if (header.ReparseTag == IO_REPARSE_TAG_SYMLINK) names += sizeof(ULONG);
    else if (header.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) return String();
    const bool printable = header.PrintNameLength != 0;
    const std::size_t offset = names + (printable ? header.PrintNameOffset : header.SubstituteNameOffset);
    // Turns bytes into UTF-16 units: a length of 10 gives 5 characters.
    const std::size_t length = (printable ? header.PrintNameLength : header.SubstituteNameLength) / sizeof(wchar_t);
    // The offsets come from data on the disk, so they are held against the bytes received, not the
    // buffer size, before anything is copied.
    if (offset + length * sizeof(wchar_t) > got) return String();
    std::wstring text(length, L'\0');
    std::memcpy(text.data(), buffer.data() + offset, length * sizeof(wchar_t));
    return FromWide(text);
}

namespace {

// "\\?\C:\x" to "C:\x", "\\?\UNC\server\x" to "\\server\x".
String WithoutLongPrefix(const std::wstring& path) {
    // This test has to come first: a network path also begins with the shorter prefix and would
    // come out as "UNC\server\x". With position 0, rfind looks at the start of the string only.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + FromWide(path.substr(8));
    if (path.rfind(L"\\\\?\\", 0) == 0) return FromWide(path.substr(4));
    return FromWide(path);
}

}  // namespace

String detail::FinalPathOf(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return String();
        // On success n leaves out the terminator and is below the size; if the buffer is too
        // small, n is the size needed with it. A path of 300 characters gives 301 against 260, the
        // buffer grows to 302, and the next round returns 300.
        if (n < buffer.size()) {
            buffer.resize(n);
            return WithoutLongPrefix(buffer);
        }
        buffer.resize(n + 1);
    }
}

// The path must exist, since the answer comes from an open handle. On failure resolved keeps its
// old value.
int ResolvePath(const String& path, String& resolved) {
    const TWinHandle file = OpenFollowing(path, FILE_READ_ATTRIBUTES);
    if (!file) {
        // Read at once, before another call can replace it. A chain of links that cannot be
        // resolved becomes ELOOP, the errno that realpath gives for a loop.
        const DWORD error = ::GetLastError();
        return error == ERROR_CANT_RESOLVE_FILENAME ? ELOOP : detail::ErrnoFromWin32(error);
    }
    const String full = detail::FinalPathOf(file.Get());
    if (full.empty()) return LastErrno();
    resolved = full;
    return 0;
}

bool SameFile(const String& a, const String& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // The file index is unique only within its volume, so the serial number must match as well.
    // Hard links to one file compare as the same.
    return InfoOf(a, ia) && InfoOf(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Hidden is a stored attribute here, not a matter of a leading dot. As on POSIX, -1 has all bits
// set and must be ruled out before a bit is tested.
std::int32_t FileGetAttr(const String& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoOf(path, info)) return -1;
    return static_cast<std::int32_t>(detail::DosAttributesOf(info.dwFileAttributes));
}

int FileSetAttr(const String& path, std::uint32_t attributes) {
    if (path.empty()) return ENOENT;
    const std::wstring wide = WidePath(path);
    const DWORD now = ::GetFileAttributesW(wide.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return LastErrno();
    // Just the read-only bit changes; hidden, system and the rest are carried over from the
    // present value.
    DWORD wanted =
        (attributes & faReadOnly) ? (now | FILE_ATTRIBUTE_READONLY) : (now & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (wanted == now) return 0;
    // Windows writes "no attributes" as FILE_ATTRIBUTE_NORMAL, valid only on its own. A file with
    // nothing but the read-only bit, 1, reaches 0 when that is cleared and so needs it.
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(wide.c_str(), wanted) != 0 ? 0 : LastErrno();
}

std::int32_t FileAge(const String& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoOf(path, info) || IsFolder(info.dwFileAttributes)) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(UnixFromFileTime(info.ftLastWriteTime)));
}

int FileSetDate(const String& path, std::int32_t dosDateTime) {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
    if (!detail::IsValidDosDateTime(dos)) return EINVAL;
    if (path.empty()) return ENOENT;
    // The right to change attributes is enough to set times; the right to write the content is not
    // needed.
    const TWinHandle file = OpenFollowing(path, FILE_WRITE_ATTRIBUTES);
    if (!file) return LastErrno();
    const FILETIME written = detail::FileTimeFromUnix(DosDateTimeToUnix(dos));
    // The two null arguments leave the creation and last-access times as they are.
    return ::SetFileTime(file.Get(), nullptr, nullptr, &written) != 0 ? 0 : LastErrno();
}

// A folder or a path that cannot be opened gives -1, an empty file 0.
std::int64_t FileSizeOf(const String& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!InfoOf(path, info) || IsFolder(info.dwFileAttributes)) return -1;
    return SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
}

std::int64_t DiskFree(const String& path) {
    String folder = path.empty() ? String(u".") : path;
    // The Windows call wants a folder, so for a file, present or yet to be written, the folder
    // part is used; a bare name has none and ends up as ".".
    if (!DirectoryExists(folder)) folder = ExtractFilePath(folder);
    if (folder.empty()) folder = u".";
    ULARGE_INTEGER available;
    // The first output counts what this user may still write, quotas included, which can be less
    // than the free space of the volume.
    if (::GetDiskFreeSpaceExW(WidePath(folder).c_str(), &available, nullptr, nullptr) == 0) return -1;
    return static_cast<std::int64_t>(available.QuadPart);
}

String GetCurrentDir() {
    // Asked with no buffer, the call returns the size with the terminator; the second call returns
    // the length without it. "C:\tmp" gives 7, then 6.
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return String();
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    // n can reach size when another thread moves to a longer folder between the two calls; the
    // text is then unusable and the result is empty.
    if (n == 0 || n >= size) return String();
    buffer.resize(n);
    return WithoutTrailingDelimiter(FromWide(buffer));
}

bool SetCurrentDir(const String& path) { return !path.empty() && ::SetCurrentDirectoryW(WidePath(path).c_str()) != 0; }

// As in the POSIX part, attributes names the kinds allowed beyond archive and read-only, and visit
// ends the walk by returning false. A folder that cannot be listed gives no visits.
void FindFiles(const String& folder, const String& pattern, std::uint32_t attributes,
               const std::function<bool(const TSearchRec&)>& visit) {
    String listing = folder.empty() ? String(u".") : folder;
    if (!IsPathDelimiter(listing.back())) listing += u'\\';
    // The system lists everything and WildcardMatch does the choosing, so a pattern means the same
    // on both systems; the matching done by Windows can also hit short 8.3 names.
    listing += u'*';
    WIN32_FIND_DATAW data;
    // The first entry arrives with this call, hence the do-while below. FindExInfoBasic leaves out
    // the short names, which are not used.
    HANDLE search = ::FindFirstFileExW(WidePath(listing).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    // "*.*" is the platform's spelling of "every name", dotless names included.
    const String effective = pattern == u"*.*" ? String(u"*") : pattern;
    const std::uint32_t allowed = attributes | faArchive | faReadOnly;
    std::vector<TSearchRec> found;
    do {
        const String name = FromWide(data.cFileName, ::wcslen(data.cFileName));
        // In a do-while, continue goes to the condition, so FindNextFileW still moves on to the
        // next entry.
        if (name == u"." || name == u".." || !WildcardMatch(effective, name)) continue;
        TSearchRec rec;
        rec.Name = name;
        rec.Attr = detail::DosAttributesOf(data.dwFileAttributes);
        if ((rec.Attr & ~allowed) != 0) continue;
        rec.Size = IsFolder(data.dwFileAttributes) ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
        rec.Time = static_cast<std::int32_t>(UnixToDosDateTime(UnixFromFileTime(data.ftLastWriteTime)));
        found.push_back(std::move(rec));
    } while (::FindNextFileW(search, &data) != 0);
    ::FindClose(search);
    // The same name order as on every system, so a walk is repeatable.
    std::sort(found.begin(), found.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    // The search handle is closed by now, so the callback may delete files or list the folder
    // again.
    for (const auto& rec : found)
        if (!visit(rec)) break;
}

std::uint32_t ProcessUmask() { return 0; }  // Windows has no such mask: new files take the folder's rights

namespace {

// A folder the system keeps for the user (FOLDERID_LocalAppData, ...); empty when it has none.
String KnownFolder(REFKNOWNFOLDERID id) {
    // The call allocates the text and the caller must free it. That is done after a failure as
    // well, which is allowed because CoTaskMemFree accepts null.
    PWSTR path = nullptr;
    String folder;
    if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) folder = FromWide(path, ::wcslen(path));
    ::CoTaskMemFree(path);
    return WithoutTrailingDelimiter(folder);
}

}  // namespace

String GetLocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

String GetConfigFolder() {
    // The variable first, as Windows sets it for every user, so a caller can point it elsewhere.
    if (const wchar_t* given = ::_wgetenv(L"APPDATA"); given != nullptr && *given != L'\0')
        return WithoutTrailingDelimiter(FromWide(given, ::wcslen(given)));
    // Reached when APPDATA is unset or empty; the system then names the roaming folder itself.
    return KnownFolder(FOLDERID_RoamingAppData);
}

String GetExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return String();
        // A name that does not fit is cut and n equals the buffer size, so only a smaller n proves
        // it whole; the buffer goes from 260 to 520 and so on.
        if (n < buffer.size()) {
            buffer.resize(n);
            return FromWide(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

TPathKind PathKindOf(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A device or pipe may have no attributes to read, so a failure here is not yet Missing;
    // IsDevice tries to open the path first.
    if (!NoFollowInfoOf(path, data)) return !path.empty() && IsDevice(path) ? TPathKind::Other : TPathKind::Missing;
    // Tested before the folder bit, because a link to a folder carries both and would otherwise be
    // reported as Directory.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TPathKind::Link;
    if (IsFolder(data.dwFileAttributes)) return TPathKind::Directory;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return TPathKind::Other;
    return TPathKind::File;
}

bool CreateDirWithMode(const String& path, std::uint32_t /*mode*/) {
    // The new folder takes its rights from the folder it is made in (a user's own folders are
    // the user's alone); Windows has no mode bits to narrow them.
    return CreateDir(path);
}

}  // namespace folio
