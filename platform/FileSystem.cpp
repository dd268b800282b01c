#include "platform/FileSystem.h"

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

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string ToHostPath(const String& path) {
    std::string host;
    host.reserve(path.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsEscapedByte(path, i)) continue;
        host += StringToUtf8(ToSlashes(path.substr(start, i - start)));
        if (i < path.size()) host.push_back(static_cast<char>(path[i] - kEscapeBase));
        start = i + 1;
    }
    return host;
}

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

bool StatPath(const String& path, struct stat& st) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

bool IsHiddenName(const String& name) { return !name.empty() && name[0] == u'.' && name != u"." && name != u".."; }

std::uint32_t AttributesOf(const struct stat& st, const String& name) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    else if (S_ISREG(st.st_mode)) attr |= faArchive;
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
        if (host[i - 1] == '/') continue;  // "//" or a trailing "/"
        const std::string prefix = host.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            struct stat st;
            if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
    }
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE.
    struct stat st;
    if (::lstat(hostTo.c_str(), &st) == 0) return false;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

int ReplaceFile(const String& from, const String& to) {
    const std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
    if (hostFrom.empty() || hostTo.empty()) return ENOENT;
    return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? 0 : errno;
}

int FileSetMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return ENOENT;
    return ::chmod(host.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

String ReadLinkText(const String& path) {
    const std::string host = ToHostPath(path);
    if (host.empty()) return String();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(host.c_str(), buffer.data(), buffer.size());
        if (n < 0) return String();
        if (static_cast<std::size_t>(n) < buffer.size())
            return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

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
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::int32_t FileGetAttr(const String& path) {
    struct stat st;
    if (!StatPath(path, st)) return -1;
    return static_cast<std::int32_t>(AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(path))));
}

int FileSetAttr(const String& path, std::uint32_t attributes) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty()) return ENOENT;
    if (::stat(host.c_str(), &st) != 0) return errno;
    mode_t mode = st.st_mode & 07777;
    if (attributes & faReadOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return 0;
    return ::chmod(host.c_str(), mode) == 0 ? 0 : errno;
}

namespace {

bool IsValidDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t time = dosDateTime & 0xFFFF, date = dosDateTime >> 16;
    const unsigned second = (time & 0x1F) * 2, minute = (time >> 5) & 0x3F, hour = time >> 11;
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    return second < 60 && minute < 60 && hour < 24 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

}  // namespace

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
    if (tm.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const std::uint32_t date = (static_cast<std::uint32_t>(tm.tm_year - 80) << 9) |
                               (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(tm.tm_mday);
    const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                               static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return (date << 16) | time;
}

std::int32_t FileAge(const String& path) {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<std::int32_t>(UnixToDosDateTime(st.st_mtim.tv_sec));
}

int FileSetDate(const String& path, std::int32_t dosDateTime) {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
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
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

String GetCurrentDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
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

bool IsRemovableDrive(const String& drive) {
    const String d = ExcludeTrailingPathDelimiter(drive);
    if (d.size() != 2 || d[1] != u':') return false;
    const char16_t letter = UpCaseAscii(d[0]);
    return letter == u'A' || letter == u'B';
}

namespace {

// "*" matches any run (also empty), "?" exactly one character; ASCII letters fold.
bool WildcardMatch(const String& pattern, const String& name) {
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
    std::string host = ToHostPath(folder);
    if (host.empty()) host = ".";
    std::unique_ptr<DIR, DirCloser> dir(::opendir(host.c_str()));
    if (!dir) return;
    // "*.*" is the platform's spelling of "every name", dotless names included.
    const String effective = pattern == u"*.*" ? String(u"*") : pattern;
    const std::uint32_t allowed = attributes | faArchive | faReadOnly;

    std::vector<TSearchRec> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string hostName = entry->d_name;
        if (hostName == "." || hostName == "..") continue;
        TSearchRec rec;
        rec.Name = FromHostPath(hostName);
        if (!WildcardMatch(effective, rec.Name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 &&
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // vanished since readdir
        rec.Attr = AttributesOf(st, rec.Name);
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

String GetLocalAppDataFolder() {
    // Relative values are ignored, as the base-directory rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return ExcludeTrailingPathDelimiter(FromHostPath(xdg));
    std::string home;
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
    if (home == "/") home.clear();
    return FromHostPath(home + "/.local/share");
}

String GetExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return String();
        if (static_cast<std::size_t>(n) < buffer.size()) return FromHostPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

TPathKind PathKindOf(const String& path) {
    const std::string host = ToHostPath(path);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return TPathKind::Missing;
    if (S_ISLNK(st.st_mode)) return TPathKind::Link;
    if (S_ISREG(st.st_mode)) return TPathKind::File;
    if (S_ISDIR(st.st_mode)) return TPathKind::Directory;
    return TPathKind::Other;
}

bool CreateDirWithMode(const String& path, std::uint32_t mode) {
    const std::string host = ToHostPath(path);
    return !host.empty() && ::mkdir(host.c_str(), static_cast<mode_t>(mode & 0777)) == 0;
}

}  // namespace folio
