// File-system access. Every path given here may use "\" or "/"; ToHostPath is the one place where
// a platform-form path becomes the host form handed to the OS. Functions that only test return
// false on any failure; functions that change something raise EInOutError naming the path and
// the OS reason unless they say otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Strings.h"

namespace folio {

// DOS attribute bits as the archive and the viewer use them.
inline constexpr std::uint32_t faReadOnly = 0x01;  // the owner may not write
inline constexpr std::uint32_t faHidden = 0x02;    // the name begins with "."
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;  // set on regular files
inline constexpr std::uint32_t faAnyFile = 0x3F;

// Platform-form path to host form: "\" becomes "/", UTF-16 becomes UTF-8.
std::string ToHostPath(const String& path);
// Host path (UTF-8) to platform String (no separator change). A byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC80 + byte, which ToHostPath turns back into that byte, so
// names listed by FindFiles reach the same files whatever their encoding.
String FromHostPath(const std::string& hostPath);

bool FileExists(const String& path);  // a regular file (or a link to one)
bool DirectoryExists(const String& path);
// Creates one folder; false when it could not (already there included).
bool CreateDir(const String& path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const String& path);
bool RemoveFile(const String& path);  // files only; false when it could not
bool RemoveDir(const String& path);   // empty folders only; false when it could not
// Never replaces an existing target (false then), as the platform's rename does.
bool RenameFile(const String& from, const String& to);
// Renames from to to, replacing an existing file to in one step (readers see the old file or the
// new one, never neither). Returns 0 or the OS error number.
int RenameReplacing(const String& from, const String& to);
// Sets the permission bits (mode & 07777, e.g. 0755 for a program) of path. Returns 0 or the OS
// error number.
int FileSetMode(const String& path, std::uint32_t mode);
// Whether the permission bits of path let users other than its owner read or change it (any of
// 077). False when path cannot be examined, and on Windows, which keeps no such bits (a user's
// files are private by the rights they inherit from the user's profile folder).
bool OthersMayUse(const String& path);

// Symbolic links, for callers that must not follow a link without looking where it leads
// (PathKindOf tells whether a path is one).
// The text a symbolic link holds (its target as written), or empty when path is no link.
String ReadLinkText(const String& path);
// The absolute form of path with every link, "." and ".." resolved, in resolved. Returns 0 or the
// OS error number: ENOENT for a path (or a link's target) that does not exist, ELOOP for links
// that lead round in a circle, EACCES for a folder on the way that may not be searched.
int ResolvePath(const String& path, String& resolved);
// Whether a and b are the same file (the same device and inode, links followed, so a hard link or
// a symbolic link to a file counts as that file). False when either cannot be reached.
bool SameFile(const String& a, const String& b);

// DOS attributes of a path, or -1 when it does not exist.
std::int32_t FileGetAttr(const String& path);
// Applies the read-only bit (owner write permission); other bits are kept as they are on this
// platform. Returns 0 or the OS error number.
int FileSetAttr(const String& path, std::uint32_t attributes);

// Local DOS date-time (date in the high word, time in the low word) of a file's last write, or
// -1 when it cannot be read or the path is a folder.
std::int32_t FileAge(const String& path);
// Sets the last-write time from a local DOS date-time (the last-access time stays); returns 0 or
// the OS error number, EINVAL for a date-time that names no moment (month 13, day 0, ...).
int FileSetDate(const String& path, std::int32_t dosDateTime);
// Conversions between local DOS date-time and seconds since 1970 (UTC). Times outside
// 1980..2107 become the nearest end of that range; seconds round down to even.
std::int64_t DosDateTimeToUnix(std::uint32_t dosDateTime);
std::uint32_t UnixToDosDateTime(std::int64_t unixSeconds);

std::int64_t FileSizeOf(const String& path);  // regular files; -1 otherwise or when it cannot be read
// Free bytes for this user on the device holding path (an empty path: the current folder), or -1.
std::int64_t DiskFree(const String& path);

// The process's current folder in host form with no trailing delimiter.
String GetCurrentDir();
bool SetCurrentDir(const String& path);

// Whether this system can hold every name of path (the parts between delimiters) as a file or
// folder name. Windows cannot hold control characters, any of "*:<>?| and the double quote, a
// trailing dot or space, nor a reserved device name (CON, NUL, COM1, "aux.txt", ...); POSIX
// cannot hold a NUL.
bool IsNameThisSystemHolds(const String& path);

// True for the removable drives "A:" and "B:" (letter case ignored, "A:\" too) and nothing else:
// no other drive of this platform counts as removable.
bool IsRemovableDrive(const String& drive);

// The permission bits the process's umask takes away from new files (0022 typically).
std::uint32_t ProcessUmask();

// Output placement below a base folder, for writers that must not leave it. base is the folder
// path must stay in; a path that does not begin with base stands on its own and only its last
// name gets the care below. Below base, a folder that is a symbolic link is entered only when it
// leads to a folder inside base (such a link may be followed); the last name of a path is never
// followed when it is a link: the link itself is what stands there.

// True when something other than a folder stands at path itself: a file, a device, or a
// symbolic link (dangling ones too), the link not followed.
bool EntryExistsNoFollow(const String& path);
// FileGetAttr and FileAge of what stands at path, a link not followed (a link is never
// read-only; its age is the link's own).
std::int32_t FileGetAttrNoFollow(const String& path);
std::int32_t FileAgeNoFollow(const String& path);
// Creates the folder path and every missing folder between base and it; true when path is then a
// folder reached without leaving base. base itself is created with its parents when missing.
bool ForceDirectoriesBeneath(const String& base, const String& path);

// A file or folder placed below a base folder, held by descriptor, so that dating, attributing
// and removing it reach that very entry whatever links stand around it. Setters return 0 or the
// OS error number.
class TPlacedItem {
public:
    // Creates the file path anew: whatever non-folder stands at the name (a file, a link) is
    // removed first, then the file is created exclusively, opened for reading and writing.
    static TPlacedItem NewFile(const String& base, const String& path);
    // Opens the existing folder path below base.
    static TPlacedItem ExistingFolder(const String& base, const String& path);

    TPlacedItem(TPlacedItem&& other) noexcept;
    TPlacedItem& operator=(TPlacedItem&& other) noexcept;
    TPlacedItem(const TPlacedItem&) = delete;
    TPlacedItem& operator=(const TPlacedItem&) = delete;
    ~TPlacedItem();

    // 0 when the item is open, else why it could not be created or opened.
    int Error() const { return error_; }
    // A second descriptor of the item for a stream to own, or -1 (errno set).
    int DuplicateHandle() const;
    // The last-write time from a local DOS date-time (EINVAL when it names no moment), or from
    // seconds since 1970 (UTC); the last-access time stays.
    int SetDosDate(std::int32_t dosDateTime) const;
    int SetUnixTime(std::int64_t unixSeconds) const;
    // The read-only bit as FileSetAttr applies it.
    int SetAttr(std::uint32_t attributes) const;
    // The rwx bits of mode; set-user-ID, set-group-ID and sticky bits never. The caller takes
    // the umask off (ProcessUmask), once for many items.
    int SetPermissions(std::uint32_t mode) const;
    // Removes a new file by its name in the folder it was created in.
    bool Remove() const;

private:
    TPlacedItem() = default;
    void Close() noexcept;

    int folder_ = -1;   // the folder holding a new file
    std::string name_;  // the file's name in it
    int item_ = -1;
    int error_ = 0;
};

// One entry found by FindFiles.
struct TSearchRec {
    String Name;             // the name only
    std::uint32_t Attr = 0;  // DOS attributes
    std::int64_t Size = 0;
    std::int32_t Time = 0;  // local DOS date-time
};

// Lists the entries of folder (empty: the current folder) matching a "*"/"?" pattern (ASCII case
// folded; "*.*" matches every name, dotless ones included); "." and ".." are left out. Entries
// whose attributes have a bit outside attributes|faArchive|faReadOnly are left out too (the
// platform's FindFirst rule). Calls visit for each, in name order, after the folder has been
// read (so visit may delete what it is given); stops when it returns false. A folder that cannot
// be read gives no calls.
void FindFiles(const String& folder, const String& pattern, std::uint32_t attributes,
               const std::function<bool(const TSearchRec&)>& visit);

// The current user's local application-data folder: $XDG_DATA_HOME, else $HOME/.local/share.
String GetLocalAppDataFolder();
// The current user's folder of program settings: $XDG_CONFIG_HOME (an absolute one only), else
// $HOME/.config; on Windows %APPDATA% (the roaming application data), else the system's own
// record of it. Empty when none is known.
String GetConfigFolder();

// Path of the running executable.
String GetExecutablePath();

// What a path itself is, a symbolic link not followed (lstat): a link is reported as a link
// whatever it points to, or whether it points anywhere.
enum class TPathKind { Missing, File, Directory, Link, Other };
TPathKind PathKindOf(const String& path);

// What tells a regular file's present content from any other without reading it: its size, its
// last-write and change times (nanoseconds since 1970) and its device and inode. Writing the file,
// replacing it or setting its times or mode changes at least one of them.
struct TFileIdentity {
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// The identity of the regular file at path, a link not followed; false when path is no regular
// file or cannot be reached.
bool FileIdentityNoFollow(const String& path, TFileIdentity& identity);

// Creates one folder with the permission bits mode & 0777 (0700: the owner only); false when it
// could not (already there included).
bool CreateDirWithMode(const String& path, std::uint32_t mode);

}  // namespace folio
