#include "platform/Paths.h"

#include <string_view>

namespace folio {

namespace {

// Index of the last character of path that is one of delimiters-or-colon (and, when withDot,
// "."), or npos.
std::size_t LastDelimiterOrColon(const String& path, bool withDot) {
    // i stays one above the index looked at, so the unsigned counter stops at 0 without wrapping.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char16_t c = path[i - 1];
        if (IsPathDelimiter(c) || c == u':' || (withDot && c == u'.')) return i - 1;
    }
    return String::npos;
}

}  // namespace

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

String ExtractFileName(const String& path) {
    const auto at = LastDelimiterOrColon(path, false);
    return at == String::npos ? path : path.substr(at + 1);
}

String ExtractFilePath(const String& path) {
    const auto at = LastDelimiterOrColon(path, false);
    return at == String::npos ? String() : path.substr(0, at + 1);
}

// "C:\a\b" gives "C:\a", "C:\a" gives "C:\" and "C:a" gives "C:".
String ExtractFileDir(const String& path) {
    auto at = LastDelimiterOrColon(path, false);
    if (at == String::npos) return String();
    // Drop the delimiter unless it is the root after a drive or a leading one ("C:\", "\").
    if (at > 0 && IsPathDelimiter(path[at]) && !IsPathDelimiter(path[at - 1]) && path[at - 1] != u':')
        return path.substr(0, at);
    return path.substr(0, at + 1);
}

// A delimiter or colon found before a dot means the name has none: "a.b\c" gives nothing, while
// ".rc" is all extension.
String ExtractFileExt(const String& path) {
    const auto at = LastDelimiterOrColon(path, true);
    if (at == String::npos || path[at] != u'.') return String();
    return path.substr(at);
}

String ChangeFileExt(const String& path, const String& extension) {
    const auto at = LastDelimiterOrColon(path, true);
    if (at == String::npos || path[at] != u'.') return path + extension;
    return path.substr(0, at) + extension;
}

String ExtractFileDrive(const String& path) {
    if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
    if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        // "\\server\share": up to (not including) the delimiter after the share name.
        std::size_t delimiters = 0;
        // In "\\server\share\x" the delimiters at 8 and 14 are counted and the first 14 characters
        // returned; with fewer than two, the whole path is.
        std::size_t i = 2;
        for (; i < path.size(); ++i) {
            if (IsPathDelimiter(path[i]) && ++delimiters == 2) break;
        }
        return path.substr(0, i);
    }
    return String();
}

String IncludeTrailingPathDelimiter(const String& path) {
    if (path.empty() || IsPathDelimiter(path.back())) return path;
    return path + PathDelim;
}

// Drops a single delimiter and spares no root: "C:\" becomes "C:", unlike in ExtractFileDir.
String ExcludeTrailingPathDelimiter(const String& path) {
    if (!path.empty() && IsPathDelimiter(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

String ToBackslashes(const String& path) {
    String out(path);
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

String ToSlashes(const String& path) {
    String out(path);
    for (auto& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

bool LeavesFolder(const String& name) {
    if (name.find(u':') != String::npos) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !IsPathDelimiter(name[end])) ++end;
        const std::u16string_view segment(name.data() + start, end - start);
        if (segment == u"..") return true;
        if (end == name.size()) return false;
        // Two delimiters in a row: a share, or a server when the name starts so.
        if (end + 1 < name.size() && IsPathDelimiter(name[end + 1])) return true;
        start = end + 1;
    }
}

}  // namespace folio
