// The files of a book's source folder in the order they go into the archive: config.ini, then
// index.html, then every other folder and file, depth first, each folder before its contents and
// names in byte order of their UTF-8 form, so the same folder always gives the same book.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio::pack {

// The source folder cannot be packed (missing start files, unusable names, too deep).
class EBookSourceError : public Exception { using Exception::Exception; };

struct TBookEntry {
    String name;   // name in the archive, "/" separated, no trailing slash
    String path;   // where it is on disk
    bool folder = false;
    std::uint32_t dosDateTime = 0;  // local DOS date-time of the last write
    std::int64_t size = 0;
};

struct TBookTree {
    std::vector<TBookEntry> entries;  // archive order
    std::vector<String> skipped;      // names left out (hidden names, the output book itself)
};

// Walks sourceDir. Names beginning with "." are left out (and listed in skipped), as is the file
// at excludePath (the book being written, when it lies inside the source folder). Raises
// EBookSourceError when sourceDir is not a folder, when config.ini or index.html is missing or
// not a regular file, when a name holds a backslash (it cannot be stored), or when folders nest
// deeper than 64 levels (a link cycle).
TBookTree CollectBookTree(const String& sourceDir, const String& excludePath);

// An absolute form of path (relative to the current folder), with "." and ".." segments and
// repeated separators removed. Purely textual: links are not resolved.
String AbsolutePath(const String& path);

}  // namespace folio::pack
