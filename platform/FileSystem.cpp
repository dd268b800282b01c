/*
 * File-system operations on UTF-16 paths, carried out with Linux calls on byte paths. Text goes
 * through ToHostPath on the way in and FromHostPath on the way out, and failure comes back as
 * false, -1, an empty string or an errno number, depending on the function. Attributes and times
 * are translated between Unix modes and seconds and the DOS forms. Placement below a base folder
 * takes another route: the path is split into base and relative part, OpenFolderBeneath opens the
 * folder, and the work is then done relative to that descriptor. A TPlacedItem keeps its
 * descriptors open, so later changes reach the item it opened, whatever its name stands for by
 * then.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace folio {

namespace {

// A host byte that is not part of valid UTF-8 travels as the lone surrogate U+DC80 + byte, so a
// name read from a folder can be handed back to the OS unchanged.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A low surrogate in U+DC80..U+DCFF that is not the second half of a pair.
bool IsEscapedByte(const String& path, std::size_t i) {
    const char16_t c = path[i];
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !IsHighSurrogate(path[i - 1]));
}

// Counts the whole sequence, lead byte included. Zero means the byte cannot start a multi-byte
// sequence: continuation bytes, C0, C1 and F5 upwards. FromHostPath deals with ASCII before it
// asks.
std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

// Text between escaped bytes is converted in runs, and each escape becomes its one raw byte. For
// "a", U+DCE9, "b" the result is the bytes 61 E9 62.
std::string ToHostPath(const String& path) {
    std::string host;
    host.reserve(path.size());
    std::size_t start = 0;
    // The loop goes one step past the end so that the last run is flushed too; the inner size
    // checks keep that step from reading path[size].
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsEscapedByte(path, i)) continue;
        host += StringToUtf8(ToSlashes(path.substr(start, i - start)));
        if (i < path.size()) host.push_back(static_cast<char>(path[i] - kEscapeBase));
        start = i + 1;
    }
    return host;
}

// Valid UTF-8 is converted in one go. Otherwise each sequence is tested alone, so one bad byte
// does not spoil its neighbours: in 61 E9 62, E9 asks for three bytes, only two are left, and it
// becomes U+DCE9 between "a" and "b".
String FromHostPath(const std::string& hostPath) {
    if (IsValidUtf8(hostPath)) return Utf8ToString(hostPath);
    String out;
    std::size_t i = 0;
    while (i < hostPath.size()) {
        const auto lead = static_cast<unsigned char>(hostPath[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(lead);
        if (length != 0 && i + length <= hostPath.size() && IsValidUtf8(hostPath.substr(i, length))) {
            out += Utf8ToString(hostPath.substr(i, length));
            i += length;
        } else {
            out.push_back(static_cast<char16_t>(kEscapeBase + lead));
            ++i;
        }
    }
    return out;
}

namespace {

// Follows links, so a link is judged by its target and a dangling one counts as missing. An empty
// path fails before the system call.
bool StatPath(const String& path, struct stat& st) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

bool IsHiddenName(const String& name) { return !name.empty() && name[0] == u'.' && name != u"." && name != u".."; }

std::uint32_t AttributesOf(const struct stat& st, const String& name) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    else if (S_ISREG(st.st_mode)) attr |= faArchive;
    // Read-only depends on the owner's write bit alone, not on whether this process may write.
    // Devices, sockets and pipes get neither faDirectory nor faArchive.
    if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    if (IsHiddenName(name)) attr |= faHidden;
    return attr;
}

}  // namespace

bool FileExists(const String& path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const String& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

// The process umask reduces 0777. The parent must exist, and a folder that is already there gives
// false; ForceDirectories accepts both cases.
bool CreateDir(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::mkdir(host.c_str(), 0777) == 0;
}

bool ForceDirectories(const String& path) {
    std::string host = ToHostPath(path);
    while (host.size() > 1 && host.back() == '/') host.pop_back();  // the root stays "/"
    if (host.empty()) return false;
    // Create each prefix that ends before a "/", then the whole path.
    for (std::size_t i = 1; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '/') continue;
        // For "/a//b" the prefixes tried are "/a" and "/a//b"; the position just after the first
        // of the two slashes is skipped here. Starting at 1 leaves out the root.
        if (host[i - 1] == '/') continue;  // "//" or a trailing "/"
        const std::string prefix = host.substr(0, i);
        // An existing name passes for now even if it is a file, because the next mkdir or the
        // final stat then fails. Other errors, such as a read-only file system, are forgiven when
        // the folder is already there.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            struct stat st;
            if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
    }
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink removes a link itself, not its target, and refuses folders, which are left to RemoveDir.
bool DeleteFile(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::unlink(host.c_str()) == 0;
}

bool RemoveDir(const String& path) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::rmdir(host.c_str()) == 0;
}

bool RenameFile(const String& from, const String& to) {
    const std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
    if (hostFrom.empty() || hostTo.empty()) return false;
    // The platform's rename never replaces an existing target.
    if (::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag is not supported. Others, such as EEXIST for a
    // taken target, are the final answer and must not reach the plain rename below, which would
    // replace the target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE.
    struct stat st;
    // lstat rather than stat, so that a dangling link at the target also counts as taken.
    if (::lstat(hostTo.c_str(), &st) == 0) return false;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

// The counterpart of RenameFile: an existing target file is replaced in one step. Both paths must
// lie on the same file system, otherwise rename reports EXDEV.
int ReplaceFile(const String& from, const String& to) {
    const std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
    if (hostFrom.empty() || hostTo.empty()) return ENOENT;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? 0 : errno;
}

int FileSetMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    // The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and
    // drops any file type bits in mode.
    return ::chmod(host.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

String ReadLinkText(const String& path) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return String();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(host.c_str(), buffer.data(), buffer.size());
        if (n < 0) return String();
        // readlink cuts long text without an error and adds no terminator. A result that fills the
        // buffer may therefore be cut, and is read again with twice the room.
        if (static_cast<std::size_t>(n) < buffer.size())
            return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// On failure the result is an errno number and resolved keeps its old value. Every part of the
// path must exist, since realpath resolves them all.
int ResolvePath(const String& path, String& resolved) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    std::unique_ptr<char, decltype(&std::free)> full(::realpath(host.c_str(), nullptr), &std::free);
    if (!full) return errno;
    resolved = FromHostPath(full.get());
    return 0;
}

bool SameFile(const String& a, const String& b) {
    struct stat sa, sb;
    // Device and inode together identify a file; an inode number alone can repeat on another file
    // system. Hard links, and a link and its target, therefore compare as the same.
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::int32_t FileGetAttr(const String& path) {
    struct stat st;
    if (!StatPath(path, st)) return -1;
    // The trailing delimiter is cut first so that the hidden test sees the last name, as for
    // "work/.cache/".
    return static_cast<std::int32_t>(AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(path))));
}

int FileSetAttr(const String& path, std::uint32_t attributes) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty()) return ENOENT;
    if (::stat(host.c_str(), &st) != 0) return errno;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes write permission from everybody, while clearing it gives it back to
    // the owner only: 0664 becomes 0444, and then 0644.
    if (attributes & faReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    // With nothing to change chmod is not called, so the call succeeds even on a file that this
    // process does not own.
    if (mode == (st.st_mode & 07777)) return 0;
    return ::chmod(host.c_str(), mode) == 0 ? 0 : errno;
}

namespace {

// The fields have room for values no clock shows: the five-bit seconds field counts in twos, so 30
// would mean second 60 and is refused. Month 0 and day 0 are refused as well, which rules out an
// all-zero stamp.
bool IsValidDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t time = dosDateTime & 0xFFFF, date = dosDateTime >> 16;
    const unsigned second = (time & 0x1F) * 2, minute = (time >> 5) & 0x3F, hour = time >> 11;
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    return second < 60 && minute < 60 && hour < 24 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

}  // namespace

// The date is in the high half and the time in the low half, read as local time. 0x586F53CA splits
// into 0x586F, year 44, month 3, day 15, and 0x53CA, hour 10, minute 30, seconds field 10:
// 2024-03-15 10:30:20.
std::int64_t DosDateTimeToUnix(std::uint32_t dosDateTime) {
    const std::uint32_t time = dosDateTime & 0xFFFF, date = dosDateTime >> 16;
    struct tm tm {};
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    tm.tm_isdst = -1;  // let the time zone rules decide
    return static_cast<std::int64_t>(::mktime(&tm));
}

std::uint32_t UnixToDosDateTime(std::int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    // DOS dates cover 1980..2107; clamp outside that range.
    if (tm.tm_year < 80) return (1u << 21) | (1u << 16);
    // The year field has seven bits, so 1980 + 127 = 2107 is the last year. Later times become its
    // last moment, 23:59:58 on 31 December.
    if (tm.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const std::uint32_t date = (static_cast<std::uint32_t>(tm.tm_year - 80) << 9) |
                               (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(tm.tm_mday);
    // Odd seconds round down: 21 is stored as 10 and reads back as 20. A leap second of 60 is
    // first held at 59, as the field value 30 would fail IsValidDosDateTime.
    const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                               static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return (date << 16) | time;
}

// From 2044 on the top bit of the year field is set and the result is negative, so callers must
// compare with -1 exactly rather than test for below zero. No stamp built here equals -1, because
// its seconds field would be 31.
std::int32_t FileAge(const String& path) {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
}

int FileSetDate(const String& path, std::int32_t dosDateTime) {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
    // The stamp is checked before the path, so a bad stamp gives EINVAL even where the file is
    // missing.
    if (!IsValidDosDateTime(dos)) return EINVAL;
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
    times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(dos));
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0 ? 0 : errno;
}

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
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

String GetCurrentDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
        // ERANGE means the buffer is too small and is the only error worth another try. Others,
        // such as a current folder that has been deleted, give an empty string.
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

// Decided from the text alone, with no look at any device: "a:" passes in either case, and longer
// paths or other letters do not.
bool IsRemovableDrive(const String& drive) {
    const String d = ExcludeTrailingPathDelimiter(drive);
    if (d.size() != 2 || d[1] != u':') return false;
    const char16_t letter = UpCaseAscii(d[0]);
    return letter == u'A' || letter == u'B';
}

namespace {

// "*" matches any run (also empty), "?" exactly one character; ASCII letters fold.
bool WildcardMatch(const String& pattern, const String& name) {
    // starP and starN remember the last "*" and where its run began. On a mismatch the star takes
    // one more character and matching resumes after it: for "*ab" on "aab", the "b" fails at the
    // second "a", the star then takes the first "a", and the rest fits.
    std::size_t p = 0, n = 0, starP = String::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || UpCaseAscii(pattern[p]) == UpCaseAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != String::npos) {
            // Only the latest star is tried again. Earlier ones need no second try, because their
            // shortest match leaves the most text for what follows.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void FindFiles(const String& folder, const String& pattern, std::uint32_t attributes,
               const std::function<bool(const TSearchRec&)>& visit) {
    // An empty folder means the current one. A folder that cannot be opened gives no visits and no
    // error.
    std::string host = ToHostPath(folder);
    if (host.empty()) host = ".";
    std::unique_ptr<DIR, DirCloser> dir(::opendir(host.c_str()));
    if (!dir) return;
    // "*.*" is the platform's spelling of "every name", dotless names included.
    const String effective = pattern == u"*.*" ? String(u"*") : pattern;
    // Archive and read-only entries are reported whatever the caller asks, while folders and
    // hidden names must be asked for through attributes.
    const std::uint32_t allowed = attributes | faArchive | faReadOnly;

    // The whole list is built and the folder closed before the first visit, so a callback may
    // create or delete entries without disturbing the walk. A deleted entry is still visited if it
    // was already collected.
    std::vector<TSearchRec> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string hostName = entry->d_name;
        if (hostName == "." || hostName == "..") continue;
        TSearchRec rec;
        rec.Name = FromHostPath(hostName);
        if (!WildcardMatch(effective, rec.Name)) continue;
        struct stat st;
        // The first call follows links and describes the target. For a dangling link it fails, and
        // the second describes the link itself, which is then listed with size 0.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 &&
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished since readdir
        rec.Attr = AttributesOf(st, rec.Name);
        // One attribute outside the allowed set is enough to drop the entry: a hidden folder needs
        // both faHidden and faDirectory.
        if ((rec.Attr & ~allowed) != 0) continue;
        rec.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
        rec.Time = static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
        found.push_back(std::move(rec));
    }
    dir.reset();
    // readdir order depends on the file system; name order makes the walk repeatable.
    std::sort(found.begin(), found.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    for (const auto& rec : found)
        if (!visit(rec)) break;
}

std::uint32_t ProcessUmask() {
    // /proc tells without changing the mask; setting it to read it would race with other threads.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found) return value & 0777;
    }
    // Without /proc the mask can only be learned by setting it, so it is 022 for a moment before
    // the old value returns.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<std::uint32_t>(mask) & 0777;
}

namespace {

// An owned descriptor.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        // Release empties the other object before Reset closes the descriptor held here, so one
        // descriptor never has two owners.
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(-1); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing; from then on the caller must close the descriptor.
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

bool BeginsWithFolder(const String& path, const String& base) {
    if (base.empty() || path.size() < base.size() || path.compare(0, base.size(), base) != 0) return false;
    // The match must end at a name boundary: base "/out" takes "/out" and "/out/a" but not
    // "/outer/a". This compares text only; links and ".." are dealt with when the folder is
    // opened.
    return IsPathDelimiter(base.back()) || path.size() == base.size() || IsPathDelimiter(path[base.size()]);
}

// With base "/out", the path "/out/a/b.txt" gives the relative part "a/b.txt". A path elsewhere,
// such as "/tmp/x/y", keeps only "y" as relative and uses its own folder as base.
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
    // An empty base would make open fail, so a bare file name is placed in the current folder.
    if (split.base.empty()) split.base = ".";
    while (!split.relative.empty() && split.relative.front() == '/') split.relative.erase(0, 1);
    while (!split.relative.empty() && split.relative.back() == '/') split.relative.pop_back();
    return split;
}

// Errors with which the kernel declines to resolve a path beneath a folder, although the path may
// still stay inside it: an absolute link, a link leading out (told apart afterwards), openat2
// missing or filtered, or a rename racing the walk.
bool ResolutionDeclined(int error) {
    // Other errors, such as ENOENT or EACCES, are a real answer, and OpenFolderBeneath passes them
    // on without the second attempt.
    return error == EXDEV || error == ENOSYS || error == EPERM || error == EAGAIN || error == E2BIG ||
           error == EINVAL;
}

int OpenBeneath(int baseFd, const char* relative, int flags) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    // RESOLVE_BENEATH makes the kernel refuse any step above baseFd, whether through "..", an
    // absolute path or a link. The zeroed structure matters too: openat2 rejects a nonzero mode
    // when no file is created.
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

bool IsInside(const std::string& real, const std::string& baseReal) {
    if (real.compare(0, baseReal.size(), baseReal) != 0) return false;
    // A common beginning is not enough: "/a/bc" is not inside "/a/b", because the next character
    // must be "/". The root ends in its own slash and so needs a case of its own.
    return real.size() == baseReal.size() || baseReal == "/" || real[baseReal.size()] == '/';
}

// The folder relative below base opened with flags (O_DIRECTORY added), entering folder links
// only where they stay inside base. An empty relative opens base. Invalid with errno set
// (EXDEV for a folder outside base).
TFd OpenFolderBeneath(const std::string& base, const std::string& relative, int flags) {
    flags |= O_DIRECTORY | O_CLOEXEC;
    // O_PATH is enough for a starting point and does not require read permission on the base
    // folder.
    TFd baseFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return TFd();
    const std::string rel = relative.empty() ? std::string(".") : relative;
    TFd folder(OpenBeneath(baseFd.Get(), rel.c_str(), flags));
    if (folder || !ResolutionDeclined(errno)) return folder;
    // Resolve every link and look where the folder really is.
    const std::string baseReal = RealPath(base);
    const std::string real = RealPath(base + "/" + rel);
    if (baseReal.empty() || real.empty()) return TFd();
    if (!IsInside(real, baseReal)) {
        errno = EXDEV;
        return TFd();
    }
    // real holds the resolved path, so links that stay inside base, including absolute ones the
    // kernel declined, can be entered this way.
    return TFd(::open(real.c_str(), flags));
}

// The folder part and the last name of a relative path.
std::pair<std::string, std::string> SplitLastName(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    // A bare name gives an empty folder part, which OpenFolderBeneath takes as the base itself.
    // "a/b/c.txt" gives "a/b" and "c.txt".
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
    // A link counts whatever it points to, even a folder or nothing; a real folder does not count.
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
        // The base itself is made with ordinary link-following calls; only the names below it are
        // held to the rule of staying inside.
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
        // The prefix grows with each round: "a/b/c" is checked as "a", then "a/b", then "a/b/c".
        prefix += prefix.empty() ? name : "/" + name;
        ::mkdirat(parent.Get(), name.c_str(), 0777);
        // The result of mkdirat is ignored, since this open settles every case: a new folder, one
        // already there, or a failure. It starts from the base again, not from parent, so that
        // links are judged against the base.
        parent = OpenFolderBeneath(split.base, prefix, O_PATH);
        if (!parent) return false;
    }
    return true;
}

TPlacedItem TPlacedItem::NewFile(const String& base, const String& path) {
    TPlacedItem placed;
    const THostPlacement split = SplitPlacement(base, path);
    const auto [folder, name] = SplitLastName(split.relative);
    // These names stand for a folder and cannot become a file. They are refused before anything is
    // opened or removed.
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
    // Folders are left alone here, and the exclusive create below then fails with EEXIST.
    if (::fstatat(folderFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(folderFd.Get(), name.c_str(), 0);
    int fd;
    do {
        // O_EXCL guarantees a newly created file: if the removal failed or something took the name
        // again in the meantime, this fails with EEXIST instead of opening it.
        fd = ::openat(folderFd.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        placed.error_ = errno;
        return placed;
    }
    placed.item_ = fd;
    // The folder stays open beside the file because Remove looks the name up relative to it, even
    // if the folder has since been moved.
    placed.folder_ = folderFd.Release();
    placed.name_ = name;
    return placed;
}

TPlacedItem TPlacedItem::ExistingFolder(const String& base, const String& path) {
    TPlacedItem placed;
    const THostPlacement split = SplitPlacement(base, path);
    // O_RDONLY rather than O_PATH, because the later futimens and fchmod calls do not accept an
    // O_PATH descriptor. Changing the folder therefore needs read permission on it.
    TFd folder = OpenFolderBeneath(split.base, split.relative, O_RDONLY);
    if (!folder) placed.error_ = errno;
    placed.item_ = folder.Release();
    return placed;
}

TPlacedItem::TPlacedItem(TPlacedItem&& other) noexcept
    : folder_(other.folder_), name_(std::move(other.name_)), item_(other.item_), error_(other.error_) {
    // The source must forget both descriptors, or its destructor would close them under the new
    // owner.
    other.folder_ = other.item_ = -1;
}

TPlacedItem& TPlacedItem::operator=(TPlacedItem&& other) noexcept {
    if (this != &other) {
        Close();
        folder_ = other.folder_;
        item_ = other.item_;
        name_ = std::move(other.name_);
        error_ = other.error_;
        other.folder_ = other.item_ = -1;
    }
    return *this;
}

TPlacedItem::~TPlacedItem() { Close(); }

void TPlacedItem::Close() noexcept {
    if (item_ >= 0) ::close(item_);
    if (folder_ >= 0) ::close(folder_);
    // Resetting both to -1 makes a second Close harmless, as when the destructor runs after a
    // move.
    item_ = folder_ = -1;
}

int TPlacedItem::DuplicateHandle() const {
    if (item_ < 0) {
        errno = EBADF;
        return -1;
    }
    // The copy belongs to the caller, who must close it. It shares the file position with item_,
    // so reading or seeking through one moves the other.
    return ::fcntl(item_, F_DUPFD_CLOEXEC, 0);
}

int TPlacedItem::SetDosDate(std::int32_t dosDateTime) const {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
    if (!IsValidDosDateTime(dos)) return EINVAL;
    return SetUnixTime(DosDateTimeToUnix(dos));
}

int TPlacedItem::SetUnixTime(std::int64_t unixSeconds) const {
    // This check also serves SetDosDate, which tests the stamp first: a bad stamp on an empty item
    // gives EINVAL, not EBADF.
    if (item_ < 0) return EBADF;
    return SetTimeOf(item_, unixSeconds);
}

int TPlacedItem::SetAttr(std::uint32_t attributes) const {
    if (item_ < 0) return EBADF;
    struct stat st;
    if (::fstat(item_, &st) != 0) return errno;
    mode_t mode = st.st_mode & 07777;
    // The same mode rule as FileSetAttr, applied to the open item so that a renamed or replaced
    // path does not matter.
    if (attributes & faReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return 0;
    return ::fchmod(item_, mode) == 0 ? 0 : errno;
}

int TPlacedItem::SetPermissions(std::uint32_t mode) const {
    if (item_ < 0) return EBADF;
    // Narrower than FileSetMode: set-user-ID, set-group-ID and sticky bits in mode are dropped,
    // and any the item had are cleared.
    return ::fchmod(item_, static_cast<mode_t>(mode & 0777)) == 0 ? 0 : errno;
}

bool TPlacedItem::Remove() const {
    if (folder_ < 0 || item_ < 0) return false;
    // Only while the name still stands for this file.
    struct stat mine, there;
    // Inode and device must both match, and the name is looked up without following links. If
    // another file has taken the name since, it stays and the result is false.
    if (::fstat(item_, &mine) != 0 ||
        ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || mine.st_ino != there.st_ino ||
        mine.st_dev != there.st_dev)
        return false;
    // Only the name goes; the contents remain reachable through item_ until the last descriptor is
    // closed.
    return ::unlinkat(folder_, name_.c_str(), 0) == 0;
}

String GetLocalAppDataFolder() {
    // Relative values are ignored, as the base-directory rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return ExcludeTrailingPathDelimiter(FromHostPath(xdg));
    std::string home;
    // An unset or empty HOME falls back to the user's entry in the password database.
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else {
        std::vector<char> buffer(16384);
        struct passwd pw;
        struct passwd* result = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
            home = result->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Clearing the root avoids "//.local/share". When no home is found at all, the result is the
    // same "/.local/share".
    if (home == "/") home.clear();
    return FromHostPath(home + "/.local/share");
}

String GetExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return String();
        // As in ReadLinkText, a result that fills the buffer may be cut, so it is accepted only
        // when there is room to spare.
        if (static_cast<std::size_t>(n) < buffer.size()) return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

TPathKind PathKindOf(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    // Any lstat failure counts as Missing, including a parent folder that may not be searched. A
    // dangling link is still a Link.
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return TPathKind::Missing;
    if (S_ISLNK(st.st_mode)) return TPathKind::Link;
    if (S_ISREG(st.st_mode)) return TPathKind::File;
    if (S_ISDIR(st.st_mode)) return TPathKind::Directory;
    return TPathKind::Other;
}

bool CreateDirWithMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    // The umask can still take bits away from mode, so the new folder may be narrower than asked
    // but not wider. An existing folder gives false and keeps its permissions.
    return !host.empty() && ::mkdir(host.c_str(), static_cast<mode_t>(mode & 0777)) == 0;
}

}  // namespace folio
