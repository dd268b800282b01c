// The part of the file-system module that is the same on every system: the path forms, the DOS
// date-time rules, name patterns and drive names. The calls into the OS live in the system parts
// (FileSystemPosix.cpp, and FilePlacementPosix.cpp for placement below a base folder).
#include "platform/FileSystem.h"

#include <algorithm>
#include <ctime>

#include "platform/CodePage.h"
#include "platform/FileSystemShared.h"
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

namespace detail {

bool IsHiddenName(const String& name) { return !name.empty() && name[0] == u'.' && name != u"." && name != u".."; }

// The fields have room for values no clock shows: the five-bit seconds field counts in twos, so 30
// would mean second 60 and is refused. Month 0 and day 0 are refused as well, which rules out an
// all-zero stamp.
bool IsValidDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t time = dosDateTime & 0xFFFF, date = dosDateTime >> 16;
    const unsigned second = (time & 0x1F) * 2, minute = (time >> 5) & 0x3F, hour = time >> 11;
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    return second < 60 && minute < 60 && hour < 24 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// "*" matches any run (also empty), "?" exactly one character; ASCII letters fold.
bool WildcardMatch(const String& pattern, const String& name) {
    std::size_t p = 0, n = 0, starP = String::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || UpCaseAscii(pattern[p]) == UpCaseAscii(name[n]))) {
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

bool BeginsWithFolder(const String& path, const String& base) {
    if (base.empty() || path.size() < base.size() || path.compare(0, base.size(), base) != 0) return false;
    // The match must end at a name boundary: base "/out" takes "/out" and "/out/a" but not
    // "/outer/a". This compares text only; links and ".." are dealt with when the folder is
    // opened.
    return IsPathDelimiter(base.back()) || path.size() == base.size() || IsPathDelimiter(path[base.size()]);
}

}  // namespace detail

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
    if (!detail::ToLocalTime(static_cast<std::int64_t>(t), tm)) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    // DOS dates cover 1980..2107; clamp outside that range.
    if (tm.tm_year < 80) return (1u << 21) | (1u << 16);
    if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const std::uint32_t date = (static_cast<std::uint32_t>(tm.tm_year - 80) << 9) |
                               (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(tm.tm_mday);
    const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                               static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return (date << 16) | time;
}

// Decided from the text alone, with no look at any device: "a:" passes in either case, and longer
// paths or other letters do not.
bool IsRemovableDrive(const String& drive) {
    const String d = ExcludeTrailingPathDelimiter(drive);
    if (d.size() != 2 || d[1] != u':') return false;
    const char16_t letter = UpCaseAscii(d[0]);
    return letter == u'A' || letter == u'B';
}

}  // namespace folio
