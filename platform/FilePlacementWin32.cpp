// The Windows part of output placement below a base folder. Every name is opened relative to the
// handle of the folder checked before it (NtCreateFile with a root directory), never by a path
// the system would parse again, so a reparse point (a symbolic link or a junction) met on the way
// is seen and entered only when it leads to a folder inside the base; ".." is refused. Where the
// system follows a link without showing it (Wine presents the host's symbolic links as the files
// and folders they lead to), the final path of what was opened tells: a folder is entered only when
// that path lies inside the base, and an existing file is replaced only when that path is the very
// name asked for, so nothing is ever removed or written through such a link. A name
// Windows cannot hold (a reserved device name, a trailing dot, "*" and the like) is refused
// before it reaches the system: it never opens a device. New files are created exclusively and
// held by handle; removing one marks that very file for deletion.
#include "platform/Win32Support.h"

#include <winternl.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FileSystemShared.h"
#include "platform/Paths.h"

namespace folio {

using detail::TWinHandle;

namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

int ErrnoFromStatus(NTSTATUS status) { return detail::ErrnoFromWin32(::RtlNtStatusToDosError(status)); }

// Opens name (one name, no delimiter) in the folder root. Returns 0 or the errno value.
int OpenIn(HANDLE root, const String& name, ACCESS_MASK access, ULONG disposition, ULONG options, TWinHandle& out) {
    std::wstring wide = detail::Wide(name);
    UNICODE_STRING objectName;
    objectName.Buffer = wide.data();
    objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                       disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return ErrnoFromStatus(status);
    out.Reset(handle);
    return 0;
}

DWORD AttributesOfHandle(HANDLE handle) {
    FILE_BASIC_INFO info{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0) return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

bool EqualFolded(const String& a, const String& b) {
    return ::CompareStringOrdinal(detail::Wide(a).c_str(), static_cast<int>(a.size()), detail::Wide(b).c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// real + "\" + name.
String Below(const String& real, const String& name) {
    return !real.empty() && IsPathDelimiter(real.back()) ? real + name : real + u'\\' + name;
}

// Whether the resolved path real lies in (or is) the resolved folder baseReal; letter case is
// folded as the file system folds it.
bool IsInside(const String& real, const String& baseReal) {
    if (baseReal.empty() || real.size() < baseReal.size()) return false;
    if (!EqualFolded(real.substr(0, baseReal.size()), baseReal)) return false;
    return real.size() == baseReal.size() || IsPathDelimiter(baseReal.back()) || IsPathDelimiter(real[baseReal.size()]);
}

bool IsReservedDeviceName(const String& name) {
    // The part before the first dot counts ("NUL.txt" is the device too), letter case folded.
    String stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (auto& c : stem) c = UpCaseAscii(c);
    static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* device : kDevices)
        if (stem == device) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0)) {
        const char16_t digit = stem[3];
        // COM1..COM9, and the superscript digits Windows also takes for ports.
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

// A placement: the base folder and the names below it.
struct TPlacement {
    String base;
    std::vector<String> names;
};

TPlacement SplitPlacement(const String& base, const String& path) {
    TPlacement split;
    String relative;
    if (detail::BeginsWithFolder(path, base)) {
        split.base = base;
        relative = path.substr(base.size());
    } else {
        // A path of its own: only its last name is looked after.
        const String trimmed = ExcludeTrailingPathDelimiter(path);
        split.base = ExtractFilePath(trimmed);
        relative = ExtractFileName(trimmed);
    }
    if (split.base.empty()) split.base.push_back(u'.');  // the current folder
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = start;
        while (end < relative.size() && !IsPathDelimiter(relative[end])) ++end;
        const String name = relative.substr(start, end - start);
        if (!name.empty() && name != u".") split.names.push_back(name);
        start = end + 1;
    }
    return split;
}

// The base folder itself, links followed as the caller's path says.
int OpenBase(const String& base, TWinHandle& out) {
    out.Reset(::CreateFileW(detail::WidePath(base).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!out) return detail::LastErrno();
    if ((AttributesOfHandle(out.Get()) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        out.Reset(INVALID_HANDLE_VALUE);
        return ENOTDIR;
    }
    return 0;
}

// The walk below one base folder: each step opens one folder in the one before it.
class TBeneathWalk {
public:
    int Start(const String& base) {
        if (const int error = OpenBase(base, folder_); error != 0) return error;
        baseReal_ = detail::FinalPathOf(folder_.Get());
        folderReal_ = baseReal_;
        return baseReal_.empty() ? detail::LastErrno() : 0;
    }

    // Enters the folder name of the current one. A reparse point there is followed only when
    // the folder it leads to lies inside the base (EXDEV otherwise); so is a link the system
    // followed on its own, seen by the final path of the folder opened.
    int Enter(const String& name) {
        if (name == u"..") return EXDEV;
        if (!detail::IsWindowsName(name)) return EINVAL;
        TWinHandle next;
        if (const int error = OpenIn(folder_.Get(), name, kFolderAccess, FILE_OPEN,
                                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, next);
            error != 0)
            return error;
        if ((AttributesOfHandle(next.Get()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            TWinHandle target;
            if (const int error = OpenIn(folder_.Get(), name, kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, target);
                error != 0)
                return error;
            next = std::move(target);
        }
        String real = detail::FinalPathOf(next.Get());
        if (!IsInside(real, baseReal_)) return EXDEV;
        folder_ = std::move(next);
        folderReal_ = std::move(real);
        return 0;
    }

    int EnterAll(const std::vector<String>& names, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (const int error = Enter(names[i]); error != 0) return error;
        return 0;
    }

    HANDLE Folder() const { return folder_.Get(); }
    // The final path of the current folder.
    const String& FolderReal() const { return folderReal_; }
    TWinHandle TakeFolder() { return std::move(folder_); }

private:
    TWinHandle folder_;
    String baseReal_;
    String folderReal_;
};

// The errno of the last call, for callers that read errno after a failure.
int Failed(int error) {
    errno = error;
    return error;
}

// A handle as a C run-time descriptor, which the streams of this platform use; the descriptor
// owns the handle from then on. -1 (the handle closed) when the run-time refuses.
int DescriptorOf(TWinHandle handle) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_BINARY);
    if (fd >= 0) (void)handle.Release();
    return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Removes what stands at name in folder (whose final path is folderReal) unless it is a folder
// itself; a read-only file goes too, as an unlink takes it on POSIX. EXDEV, and nothing removed,
// when what the name opens is another file reached through a link the system followed: removing
// it would remove that file, wherever it is.
int RemoveNonFolder(HANDLE folder, const String& folderReal, const String& name) {
    TWinHandle there;
    if (OpenIn(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT,
               there) != 0)
        return 0;
    const DWORD attributes = AttributesOfHandle(there.Get());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) return 0;
    if (!EqualFolded(detail::FinalPathOf(there.Get()), Below(folderReal, name))) return EXDEV;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(there.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(there.Get(), FileDispositionInfo, &disposition, sizeof disposition);
    return 0;
}

}  // namespace

bool detail::IsWindowsName(const String& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (const char16_t c : name)
        if (c < 0x20 || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' || c == u'?' || c == u'|' ||
            c == u'/' || c == u'\\')
            return false;
    if (name.back() == u'.' || name.back() == u' ') return false;
    return !IsReservedDeviceName(name);
}

bool IsNameThisSystemHolds(const String& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
        const String name = path.substr(start, end - start);
        if (!name.empty() && name != u"." && name != u".." && !detail::IsWindowsName(name)) return false;
        start = end + 1;
    }
    return true;
}

bool EntryExistsNoFollow(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || ::GetFileAttributesExW(detail::WidePath(path).c_str(), GetFileExInfoStandard, &data) == 0)
        return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::int32_t FileGetAttrNoFollow(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || ::GetFileAttributesExW(detail::WidePath(path).c_str(), GetFileExInfoStandard, &data) == 0)
        return -1;
    DWORD attributes = data.dwFileAttributes;
    // A link is never read-only, and stands where a file would.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        attributes &= ~DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY};
    return static_cast<std::int32_t>(detail::DosAttributesOf(attributes));
}

std::int32_t FileAgeNoFollow(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || ::GetFileAttributesExW(detail::WidePath(path).c_str(), GetFileExInfoStandard, &data) == 0)
        return -1;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(detail::UnixFromFileTime(data.ftLastWriteTime)));
}

bool ForceDirectoriesBeneath(const String& base, const String& path) {
    const TPlacement split = SplitPlacement(base, path);
    TBeneathWalk walk;
    if (walk.Start(split.base) != 0) {
        if (!ForceDirectories(split.base) || walk.Start(split.base) != 0) return false;
    }
    // One name after the other, each created inside the folder checked before it; a name taken
    // by a link or a file is not replaced, and then entering it decides.
    for (const String& name : split.names) {
        if (name != u".." && detail::IsWindowsName(name)) {
            TWinHandle made;
            OpenIn(walk.Folder(), name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, made);
        }
        if (walk.Enter(name) != 0) return false;
    }
    return true;
}

TPlacedItem TPlacedItem::NewFile(const String& base, const String& path) {
    TPlacedItem placed;
    const TPlacement split = SplitPlacement(base, path);
    if (split.names.empty() || split.names.back() == u"..") {
        placed.error_ = EISDIR;
        return placed;
    }
    const String& name = split.names.back();
    if (!detail::IsWindowsName(name)) {
        placed.error_ = EINVAL;
        return placed;
    }
    TBeneathWalk walk;
    if (const int error = walk.Start(split.base); error != 0) {
        placed.error_ = Failed(error);
        return placed;
    }
    if (const int error = walk.EnterAll(split.names, split.names.size() - 1); error != 0) {
        placed.error_ = Failed(error);
        return placed;
    }
    // What stands at the name is replaced, never written through: a link (to anywhere) or a file
    // with other names (hard links) keeps its target untouched.
    if (const int error = RemoveNonFolder(walk.Folder(), walk.FolderReal(), name); error != 0) {
        placed.error_ = Failed(error);
        return placed;
    }
    TWinHandle file;
    if (const int error = OpenIn(walk.Folder(), name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_CREATE,
                                 FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file);
        error != 0) {
        placed.error_ = Failed(error);
        return placed;
    }
    placed.item_ = DescriptorOf(std::move(file));
    if (placed.item_ < 0) {
        placed.error_ = EMFILE;
        return placed;
    }
    placed.folder_ = DescriptorOf(walk.TakeFolder());
    placed.name_ = StringToUtf8(name);
    return placed;
}

TPlacedItem TPlacedItem::ExistingFolder(const String& base, const String& path) {
    TPlacedItem placed;
    const TPlacement split = SplitPlacement(base, path);
    TBeneathWalk walk;
    int error = walk.Start(split.base);
    if (error == 0) error = walk.EnterAll(split.names, split.names.size());
    if (error != 0) {
        placed.error_ = Failed(error);
        return placed;
    }
    placed.item_ = DescriptorOf(walk.TakeFolder());
    if (placed.item_ < 0) placed.error_ = EMFILE;
    return placed;
}

TPlacedItem::~TPlacedItem() { Close(); }

void TPlacedItem::Close() noexcept {
    if (item_ >= 0) ::_close(item_);
    if (folder_ >= 0) ::_close(folder_);
    item_ = folder_ = -1;
}

int TPlacedItem::DuplicateHandle() const {
    if (item_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::_dup(item_);
}

int TPlacedItem::SetUnixTime(std::int64_t unixSeconds) const {
    if (item_ < 0) return EBADF;
    const FILETIME written = detail::FileTimeFromUnix(unixSeconds);
    return ::SetFileTime(HandleOf(item_), nullptr, nullptr, &written) != 0 ? 0 : detail::LastErrno();
}

int TPlacedItem::SetAttr(std::uint32_t attributes) const {
    if (item_ < 0) return EBADF;
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(HandleOf(item_), FileBasicInfo, &basic, sizeof basic) == 0)
        return detail::LastErrno();
    const DWORD now = basic.FileAttributes;
    DWORD wanted =
        (attributes & faReadOnly) ? (now | FILE_ATTRIBUTE_READONLY) : (now & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (wanted == now) return 0;
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    FILE_BASIC_INFO change{};  // zero times: left as they are
    change.FileAttributes = wanted;
    return ::SetFileInformationByHandle(HandleOf(item_), FileBasicInfo, &change, sizeof change) != 0
               ? 0
               : detail::LastErrno();
}

int TPlacedItem::SetPermissions(std::uint32_t mode) const {
    // Windows keeps no rwx bits (a program is one by its name); what it holds of them is whether
    // the owner may write a file, its read-only attribute. A folder's read-only attribute means
    // something else there (a folder the shell customises), so a folder keeps its attributes.
    if (item_ < 0) return EBADF;
    if (folder_ < 0) return 0;
    return SetAttr((mode & 0200) != 0 ? 0 : faReadOnly);
}

bool TPlacedItem::Remove() const {
    if (folder_ < 0 || item_ < 0) return false;
    // Through the file's own handle: whatever name it has now, it is this file that goes.
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(HandleOf(item_), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace folio
