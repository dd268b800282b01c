// The POSIX part of the file-system module: paths handed to the OS in UTF-8 through the usual
// calls (stat, mkdir, rename, readdir, ...).
#include "platform/FileSystemPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FileSystemShared.h"
#include "platform/Paths.h"

namespace folio {

using detail::AttributesOf;
using detail::IsValidDosDateTime;
using detail::WildcardMatch;

// Only a directory gets faDirectory and only a regular file faArchive; a FIFO, socket or device
// gets neither. Read-only is judged by the owner's write bit alone: mode 0466 counts as read-only,
// mode 0200 does not. The name has to be the bare last component, since the hidden rule looks at
// how it begins.
std::uint32_t detail::AttributesOf(const struct stat& st, const String& name) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    else if (S_ISREG(st.st_mode)) attr |= faArchive;
    if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    if (IsHiddenName(name)) attr |= faHidden;
    return attr;
}

bool detail::ToLocalTime(std::int64_t unixSeconds, std::tm& local) {
    const time_t t = static_cast<time_t>(unixSeconds);
    // localtime_r returns null when the time does not fit the fields of a tm, such as a year too
    // large for an int.
    return ::localtime_r(&t, &local) != nullptr;
}

namespace {

// Follows links, so a link whose target is gone counts as absent. After false, st may be unset;
// callers read it only after true.
bool StatPath(const String& path, struct stat& st) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

// Lets a unique_ptr own the DIR, so every way out of FindFiles closes it; unique_ptr does not call
// the deleter for a null pointer.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

// A link to a regular file counts, a directory or device does not. False also covers a path that
// stat may not reach, for instance below a folder without search permission.
bool FileExists(const String& path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const String& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

// Fails when the name is already taken, even by a directory, and makes no parents. The umask
// narrows 0777: with 022 the folder gets 0755.
bool CreateDir(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::mkdir(host.c_str(), 0777) == 0;
}

// For "a//b/c" the loop makes "a", "a//b" and "a//b/c" in that order, each parent before its
// child. Folders made before a failure are left in place.
bool ForceDirectories(const String& path) {
    std::string host = ToHostPath(path);
    while (host.size() > 1 && host.back() == '/') host.pop_back();  // the root stays "/"
    if (host.empty()) return false;
    // Create each prefix that ends before a "/", then the whole path.
    for (std::size_t i = 1; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '/') continue;
        // This also skips a lone "/", so for the root no mkdir is tried and just the final check
        // runs.
        if (host[i - 1] == '/') continue;  // "//" or a trailing "/"
        const std::string prefix = host.substr(0, i);
        // EEXIST passes even when a file holds the name: a later mkdir below it then fails, or the
        // final check refuses it. Any other error may still concern a directory that exists, such
        // as one on a read-only file system, so stat decides.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            struct stat st;
            if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
    }
    // Needed for the last component, where EEXIST in the loop may have meant a file.
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a link itself and leaves its target alone; a directory is refused by unlink on Linux.
bool RemoveFile(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::unlink(host.c_str()) == 0;
}

// Takes an empty directory only; with anything inside, rmdir fails and nothing is removed.
bool RemoveDir(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::rmdir(host.c_str()) == 0;
}

bool RenameFile(const String& from, const String& to) {
    const std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
    if (hostFrom.empty() || hostTo.empty()) return false;
    // The platform's rename never replaces an existing target.
    if (::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS can mean that the flag or the call is unsupported, so the plain way is
    // tried. Others, such as EEXIST or EXDEV, are answers about the two paths and end the attempt.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE.
    struct stat st;
    // lstat rather than stat, so that a link with a missing target also counts as an existing
    // name; rename would replace it.
    if (::lstat(hostTo.c_str(), &st) == 0) return false;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

// Returns 0 or an errno. Within one file system the target changes over in a single step, so a
// reader opening it finds the old or the new file. Across file systems it fails with EXDEV; no
// copy is attempted.
int RenameReplacing(const String& from, const String& to) {
    const std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
    if (hostFrom.empty() || hostTo.empty()) return ENOENT;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? 0 : errno;
}

int FileSetMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so a
    // whole st_mode of 0100644 passes as 0644. A link is followed.
    return ::chmod(host.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

// Tests the group and other bits together: 0640 & 077 is 040, so true; 0600 gives 0, so false.
// False also stands for a path that cannot be read, so it does not show that the path exists.
bool OthersMayUse(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return false;
    return (st.st_mode & 077) != 0;
}

// Gives the target as the link stores it, so a relative target stays relative to the link's
// folder. Anything that is not a readable link gives an empty string.
String ReadLinkText(const String& path) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return String();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(host.c_str(), buffer.data(), buffer.size());
        if (n < 0) return String();
        // readlink cuts a long target without an error and adds no terminator, so a full buffer
        // may hold only part of it. A target of exactly 256 bytes therefore takes a second round
        // with 512.
        if (static_cast<std::size_t>(n) < buffer.size())
            return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// Every component must exist, as realpath follows them all. On failure an errno comes back and
// resolved keeps its old value.
int ResolvePath(const String& path, String& resolved) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    // Given a null buffer, realpath allocates the result with malloc, so the owner must release it
    // with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> full(::realpath(host.c_str(), nullptr), &std::free);
    if (!full) return errno;
    resolved = FromHostPath(full.get());
    return 0;
}

bool SameFile(const String& a, const String& b) {
    struct stat sa, sb;
    // An inode number is unique only within its device, so both must match. Hard links to one
    // file, and links leading to it, compare as the same.
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The value -1 has every attribute bit set, so callers must test for it before testing single
// bits. The trailing delimiter goes first so that "a/.cfg/" is judged by the name ".cfg".
std::int32_t FileGetAttr(const String& path) {
    struct stat st;
    if (!StatPath(path, st)) return -1;
    return static_cast<std::int32_t>(AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(path))));
}

// Only faReadOnly has an effect here; the other attribute bits are ignored, since the mode cannot
// hold them.
int FileSetAttr(const String& path, std::uint32_t attributes) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty()) return ENOENT;
    if (::stat(host.c_str(), &st) != 0) return errno;
    mode_t mode = st.st_mode & 07777;
    // Setting takes the write bit from owner, group and others; clearing gives it back to the
    // owner alone. So 0664 becomes 0444 and then 0644, not 0664 again.
    if (attributes & faReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    // With nothing to change, chmod is not called, so this succeeds even for a file whose mode the
    // user may not change.
    if (mode == (st.st_mode & 07777)) return 0;
    return ::chmod(host.c_str(), mode) == 0 ? 0 : errno;
}

// A directory gives -1 just as a missing path does. The cast keeps the 32 bits of the DOS value,
// and FileSetDate casts them back.
std::int32_t FileAge(const String& path) {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
}

// The date is checked before the path, so a bad date gives EINVAL even when the path is empty.
int FileSetDate(const String& path, std::int32_t dosDateTime) {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
    if (!IsValidDosDateTime(dos)) return EINVAL;
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    // utimensat reads the last-access time from element 0 and the modification time from element
    // 1.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
    times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(dos));
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0 ? 0 : errno;
}

// -1 stands for a missing path or anything but a regular file; an empty file gives 0.
std::int64_t FileSizeOf(const String& path) {
    struct stat st;
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

std::int64_t DiskFree(const String& path) {
    std::string host = ToHostPath(path);
    if (host.empty()) host = ".";  // the folder part of a bare file name
    struct statvfs vfs;
    if (::statvfs(host.c_str(), &vfs) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, without the reserve that f_bfree
    // includes. Its unit is f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000 bytes.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

String GetCurrentDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
        // ERANGE alone means that the buffer is too small. Other errors, such as a current folder
        // that has been removed, would not go away with more room.
        if (errno != ERANGE) return String();
        buffer.resize(buffer.size() * 2);
    }
    std::string host(buffer.data());
    if (host.size() > 1 && host.back() == '/') host.pop_back();
    return FromHostPath(host);
}

bool SetCurrentDir(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::chdir(host.c_str()) == 0;
}

// Matches are gathered and sorted before the first visit, so the callback may delete, rename or
// list files without disturbing the walk. A folder that cannot be opened gives no visits, just as
// an empty one does. Returning false from visit ends the walk.
void FindFiles(const String& folder, const String& pattern, std::uint32_t attributes,
               const std::function<bool(const TSearchRec&)>& visit) {
    std::string host = ToHostPath(folder);
    if (host.empty()) host = ".";
    std::unique_ptr<DIR, DirCloser> dir(::opendir(host.c_str()));
    if (!dir) return;
    // "*.*" is the platform's spelling of "every name", dotless names included.
    const String effective = pattern == u"*.*" ? String(u"*") : pattern;
    // Archive and read-only entries pass unasked; directories and hidden names must be asked for.
    // With attributes 0, a folder ".git" is left out on both counts.
    const std::uint32_t allowed = attributes | faArchive | faReadOnly;

    std::vector<TSearchRec> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string hostName = entry->d_name;
        if (hostName == "." || hostName == "..") continue;
        TSearchRec rec;
        rec.Name = FromHostPath(hostName);
        if (!WildcardMatch(effective, rec.Name)) continue;
        struct stat st;
        // The first call follows a link; the second takes the link itself, so one with a missing
        // target is still listed, with size 0. Going through dirfd ties the lookup to the opened
        // folder, whatever the current directory is.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 &&
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished since readdir
        rec.Attr = AttributesOf(st, rec.Name);
        if ((rec.Attr & ~allowed) != 0) continue;
        rec.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
        rec.Time = static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
        found.push_back(std::move(rec));
    }
    // Frees the descriptor before the visits, so a callback that walks subfolders does not hold
    // one open per level.
    dir.reset();
    // readdir order depends on the file system; name order makes the walk repeatable.
    std::sort(found.begin(), found.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    for (const auto& rec : found)
        if (!visit(rec)) break;
}

// c_str() would end at an embedded NUL and the OS would see a shorter, different path.
bool IsNameThisSystemHolds(const String& path) { return path.find(u'\0') == String::npos; }

std::uint32_t ProcessUmask() {
    // /proc tells without changing the mask; setting it to read it would race with other threads.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        // A line longer than the buffer arrives in pieces, which does no harm as a piece must
        // match "Umask:" from its start. %o reads octal, so the text "0022" gives 18.
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found) return value & 0777;
    }
    // umask can be read only by setting it, hence the second call that puts the old mask back.
    // This runs when /proc is absent or has no Umask line.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<std::uint32_t>(mask) & 0777;
}

// Empty when neither variable holds an absolute path. The folder is only named, neither created
// nor checked.
String GetConfigFolder() {
    // Relative values are ignored, as the base-directory rules ask.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return ExcludeTrailingPathDelimiter(FromHostPath(xdg));
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return String();
    return ExcludeTrailingPathDelimiter(FromHostPath(home)) + u"/.config";
}

String GetLocalAppDataFolder() {
    // Relative values are ignored, as the base-directory rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return ExcludeTrailingPathDelimiter(FromHostPath(xdg));
    std::string home;
    // Any non-empty HOME is taken; otherwise the user database supplies the folder.
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else {
        std::vector<char> buffer(16384);
        struct passwd pw;
        struct passwd* result = nullptr;
        // A return of 0 with a null result means that the user has no entry. pw_dir points into
        // buffer, so it is copied into home before the buffer goes.
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
            home = result->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Otherwise a home of "/" would give "//.local/share".
    if (home == "/") home.clear();
    return FromHostPath(home + "/.local/share");
}

// Reads the link the kernel keeps to the running program, growing the buffer as ReadLinkText does.
// Empty when /proc is not there.
String GetExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return String();
        if (static_cast<std::size_t>(n) < buffer.size())
            return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// lstat does not follow a link, so Link is reported even when the target is missing. Missing
// stands for any lstat failure, a lack of permission included.
TPathKind PathKindOf(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return TPathKind::Missing;
    if (S_ISLNK(st.st_mode)) return TPathKind::Link;
    if (S_ISREG(st.st_mode)) return TPathKind::File;
    if (S_ISDIR(st.st_mode)) return TPathKind::Directory;
    return TPathKind::Other;
}

// Device and inode tell a replaced file from the old one; the change time moves on a rewrite even
// when the modification time is set back afterwards. identity is filled only when the result is
// true.
bool FileIdentityNoFollow(const String& path, TFileIdentity& identity) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    constexpr std::int64_t kNsPerSecond = 1000000000;
    identity.Size = st.st_size;
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005. The seconds are
    // widened first so that the product is computed in 64 bits.
    identity.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
    identity.ChangedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.Inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// The mode applies from the moment the folder exists, leaving no gap before a later chmod. The
// umask can only take bits away: 0700 stays 0700 under 022. An existing folder makes it fail and
// keeps its mode.
bool CreateDirWithMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::mkdir(host.c_str(), static_cast<mode_t>(mode & 0777)) == 0;
}

}  // namespace folio
