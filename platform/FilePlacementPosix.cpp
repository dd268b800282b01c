// The POSIX part of output placement below a base folder: every step opened relative to the
// folder checked before it (openat2 with RESOLVE_BENEATH where the kernel has it, a walk of our own
// from the base folder's descriptor where it declines), new files created exclusively and held by
// descriptor.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FileSystemPosix.h"
#include "platform/FileSystemShared.h"
#include "platform/Paths.h"

namespace folio {

using detail::AttributesOf;
using detail::BeginsWithFolder;
using detail::IsValidDosDateTime;

namespace {

// An owned descriptor.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(-1); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A placement path in host form: the base folder and the path relative to it ("" for the base
// itself), without leading or trailing "/".
struct THostPlacement {
    std::string base;
    std::string relative;
};

THostPlacement SplitPlacement(const String& base, const String& path) {
    THostPlacement split;
    if (BeginsWithFolder(path, base)) {
        split.base = ToHostPath(base);
        split.relative = ToHostPath(path.substr(base.size()));
    } else {
        // A path of its own: only its last name is looked after.
        const String trimmed = ExcludeTrailingPathDelimiter(path);
        split.base = ToHostPath(ExtractFilePath(trimmed));
        split.relative = ToHostPath(ExtractFileName(trimmed));
    }
    if (split.base.empty()) split.base.push_back('.');  // the current folder
    while (!split.relative.empty() && split.relative.front() == '/') split.relative.erase(0, 1);
    while (!split.relative.empty() && split.relative.back() == '/') split.relative.pop_back();
    return split;
}

// Errors with which the kernel declines to resolve a path beneath a folder, although the path may
// still stay inside it: an absolute link, a link leading out (told apart afterwards), openat2
// missing or filtered, or a rename racing the walk.
bool ResolutionDeclined(int error) {
    return error == EXDEV || error == ENOSYS || error == EPERM || error == EAGAIN || error == E2BIG || error == EINVAL;
}

int OpenBeneath(int baseFd, const char* relative, int flags) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, baseFd, relative, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Where an open folder is, as the kernel names it; the resolved path when /proc is not there.
std::string PathOf(int fd, const std::string& path) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target && target[0] == '/') return std::string(target, n);
    return RealPath(path);
}

bool IsInside(const std::string& real, const std::string& baseReal) {
    if (real.compare(0, baseReal.size(), baseReal) != 0) return false;
    return real.size() == baseReal.size() || baseReal == "/" || real[baseReal.size()] == '/';
}

std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// An absolute path with "." and ".." taken by their names alone.
std::string LexicalPath(const std::string& absolute) {
    std::vector<std::string> kept;
    for (const std::string& name : NamesOf(absolute)) {
        if (name == ".") continue;
        if (name == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(name);
    }
    std::string path;
    for (const std::string& name : kept) path += "/" + name;
    return path.empty() ? "/" : path;
}

// Most links one walk follows, as the kernel allows.
constexpr int kMostLinks = 40;

// The walk the kernel declined, done here one name at a time from the base folder's descriptor:
// each name is opened with O_NOFOLLOW inside the folder opened before it, so nothing renamed or
// swapped meanwhile can lead the walk anywhere but where its names say. A link is read through its
// own descriptor and resolved here: an absolute one, or one whose ".." climbs above the base, only
// when its path stays inside the base (then the walk starts again from the base); ".." inside the
// walk returns to the folder opened before. Invalid with errno set (EXDEV for a way out of base).
TFd WalkBeneath(int baseFd, const std::string& base, const std::string& relative, int flags) {
    const std::string baseReal = PathOf(baseFd, base);
    if (baseReal.empty()) return TFd();
    std::vector<TFd> walked;         // the folders entered below the base, innermost last
    std::vector<std::string> names;  // their names
    const std::vector<std::string> given = NamesOf(relative);
    std::deque<std::string> pending(given.begin(), given.end());
    int links = 0;
    // The rest of the way as the absolute path start + pending: followed again from the base when it
    // stays inside, refused otherwise.
    auto restartFromBase = [&](std::string absolute) {
        for (const std::string& later : pending) absolute += "/" + later;
        pending.clear();
        const std::string path = LexicalPath(absolute);
        if (!IsInside(path, baseReal)) {
            errno = EXDEV;
            return false;
        }
        walked.clear();
        names.clear();
        const std::vector<std::string> below = NamesOf(path.substr(baseReal == "/" ? 0 : baseReal.size()));
        pending.assign(below.begin(), below.end());
        return true;
    };
    auto here = [&] { return walked.empty() ? baseFd : walked.back().Get(); };
    auto hereReal = [&] {
        std::string path = baseReal == "/" ? std::string() : baseReal;
        for (const std::string& name : names) path += "/" + name;
        return path;
    };
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!walked.empty()) {
                walked.pop_back();
                names.pop_back();
                continue;
            }
            // Above the base: allowed only when the rest of the way comes back inside.
            if (!restartFromBase(hereReal() + "/..")) return TFd();
            continue;
        }
        TFd next(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return TFd();
        struct stat st;
        if (::fstat(next.Get(), &st) != 0) return TFd();
        if (S_ISDIR(st.st_mode)) {
            walked.push_back(std::move(next));
            names.push_back(name);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = ENOTDIR;
            return TFd();
        }
        if (++links > kMostLinks) {
            errno = ELOOP;
            return TFd();
        }
        char target[4096];
        const ssize_t n = ::readlinkat(next.Get(), "", target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
            if (n >= 0) errno = ENAMETOOLONG;
            return TFd();
        }
        const std::string to(target, n);
        if (to[0] == '/') {
            if (!restartFromBase(to)) return TFd();
            continue;
        }
        const std::vector<std::string> inner = NamesOf(to);
        pending.insert(pending.begin(), inner.begin(), inner.end());
    }
    return TFd(::openat(here(), ".", flags));
}

// The folder relative below base opened with flags (O_DIRECTORY added), entering folder links
// only where they stay inside base. An empty relative opens base. Invalid with errno set
// (EXDEV for a folder outside base).
TFd OpenFolderBeneath(const std::string& base, const std::string& relative, int flags) {
    flags |= O_DIRECTORY | O_CLOEXEC;
    TFd baseFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return TFd();
    const std::string rel = relative.empty() ? std::string(".") : relative;
    TFd folder(OpenBeneath(baseFd.Get(), rel.c_str(), flags));
    if (folder || !ResolutionDeclined(errno)) return folder;
    return WalkBeneath(baseFd.Get(), base, rel, flags);
}

// The folder part and the last name of a relative path.
std::pair<std::string, std::string> SplitLastName(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {std::string(), relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

int SetTimeOf(int fd, std::int64_t unixSeconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

}  // namespace

bool EntryExistsNoFollow(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    return !host.empty() && ::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int32_t FileGetAttrNoFollow(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return -1;
    // A link's own permission bits mean nothing: it is never read-only.
    if (S_ISLNK(st.st_mode)) st.st_mode |= S_IWUSR;
    return static_cast<std::int32_t>(AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(path))));
}

std::int32_t FileAgeNoFollow(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
}

bool ForceDirectoriesBeneath(const String& base, const String& path) {
    const THostPlacement split = SplitPlacement(base, path);
    if (OpenFolderBeneath(split.base, split.relative, O_PATH)) return true;  // there already
    TFd parent = OpenFolderBeneath(split.base, std::string(), O_PATH);
    if (!parent) {
        if (!ForceDirectories(FromHostPath(split.base))) return false;
        parent = OpenFolderBeneath(split.base, std::string(), O_PATH);
        if (!parent) return false;
    }
    // One name after the other, each created inside the folder checked before it; a name taken by
    // a link or a file is not replaced, and then the check of the next step decides.
    std::string prefix;
    std::size_t start = 0;
    while (start < split.relative.size()) {
        std::size_t end = split.relative.find('/', start);
        if (end == std::string::npos) end = split.relative.size();
        const std::string name = split.relative.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        prefix += prefix.empty() ? name : "/" + name;
        ::mkdirat(parent.Get(), name.c_str(), 0777);
        parent = OpenFolderBeneath(split.base, prefix, O_PATH);
        if (!parent) return false;
    }
    return true;
}

TPlacedItem TPlacedItem::NewFile(const String& base, const String& path) {
    TPlacedItem placed;
    const THostPlacement split = SplitPlacement(base, path);
    const auto [folder, name] = SplitLastName(split.relative);
    if (name.empty() || name == "." || name == "..") {
        placed.error_ = EISDIR;
        return placed;
    }
    TFd folderFd = OpenFolderBeneath(split.base, folder, O_PATH);
    if (!folderFd) {
        placed.error_ = errno;
        return placed;
    }
    // What stands at the name is replaced, never written through: a link (to anywhere) or a file
    // with other names (hard links) keeps its target untouched.
    struct stat st;
    if (::fstatat(folderFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(folderFd.Get(), name.c_str(), 0);
    int fd;
    do {
        fd = ::openat(folderFd.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        placed.error_ = errno;
        return placed;
    }
    placed.item_ = fd;
    placed.folder_ = folderFd.Release();
    placed.name_ = name;
    return placed;
}

TPlacedItem TPlacedItem::ExistingFolder(const String& base, const String& path) {
    TPlacedItem placed;
    const THostPlacement split = SplitPlacement(base, path);
    TFd folder = OpenFolderBeneath(split.base, split.relative, O_RDONLY);
    if (!folder) placed.error_ = errno;
    placed.item_ = folder.Release();
    return placed;
}

TPlacedItem::~TPlacedItem() { Close(); }

void TPlacedItem::Close() noexcept {
    if (item_ >= 0) ::close(item_);
    if (folder_ >= 0) ::close(folder_);
    item_ = folder_ = -1;
}

int TPlacedItem::DuplicateHandle() const {
    if (item_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::fcntl(item_, F_DUPFD_CLOEXEC, 0);
}

int TPlacedItem::SetUnixTime(std::int64_t unixSeconds) const {
    if (item_ < 0) return EBADF;
    return SetTimeOf(item_, unixSeconds);
}

int TPlacedItem::SetAttr(std::uint32_t attributes) const {
    if (item_ < 0) return EBADF;
    struct stat st;
    if (::fstat(item_, &st) != 0) return errno;
    mode_t mode = st.st_mode & 07777;
    if (attributes & faReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return 0;
    return ::fchmod(item_, mode) == 0 ? 0 : errno;
}

int TPlacedItem::SetPermissions(std::uint32_t mode) const {
    if (item_ < 0) return EBADF;
    return ::fchmod(item_, static_cast<mode_t>(mode & 0777)) == 0 ? 0 : errno;
}

bool TPlacedItem::Remove() const {
    if (folder_ < 0 || item_ < 0) return false;
    // Only while the name still stands for this file.
    struct stat mine, there;
    if (::fstat(item_, &mine) != 0 || ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_ino != there.st_ino || mine.st_dev != there.st_dev)
        return false;
    return ::unlinkat(folder_, name_.c_str(), 0) == 0;
}

}  // namespace folio
