// The files of a book's source folder in the order they go into the archive: config.ini, then
// index.html, then every other folder and file, depth first, each folder before its contents and
// names in byte order of their UTF-8 form, so the same folder always gives the same book.
// Symbolic links are followed only where they stay inside the source folder, so a link cannot
// carry a file from elsewhere on the author's machine into a book unasked.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio::pack {

// The source folder cannot be packed (missing start files, unusable names, too deep).
class EBookSourceError : public Exception {
    using Exception::Exception;
};

struct TBookEntry {
    String name;  // name in the archive, "/" separated, no trailing slash
    String path;  // where it is on disk
    bool folder = false;
    std::uint32_t dosDateTime = 0;  // local DOS date-time of the last write
    std::int64_t size = 0;
};

struct TBookTree {
    std::vector<TBookEntry> entries;  // archive order
    std::vector<String> skipped;      // names left out (hidden names, the older book itself)
    std::vector<String> warnings;     // links left out, each saying where it leads and why
};

struct TTreeOptions {
    // The book being written. A program file found at this path inside the source folder is an
    // earlier build of the book and is left out; anything else there is packed (and the packer
    // then refuses to overwrite it).
    String excludePath;
    // Follow symbolic links that lead outside the source folder too.
    bool followLinks = false;
};

// Walks sourceDir. Names beginning with "." are left out (and listed in skipped), as is an
// earlier book at options.excludePath. A symbolic link whose target lies outside the source
// folder is left out with a warning unless options.followLinks; a link that leads nowhere (its
// target is missing, the links loop, a folder on the way may not be searched) is left out with a
// warning saying so. Raises EBookSourceError when sourceDir is not a folder, when config.ini or
// index.html is missing, not a regular file or a link out of the folder, when a name holds a
// backslash (it cannot be stored), or when folders nest deeper than 64 levels (a link cycle).
TBookTree CollectBookTree(const String& sourceDir, const TTreeOptions& options);

// Whether the file at path is a program: an ELF one or a Windows (PE) one (a book made before).
bool IsProgramFile(const String& path);

}  // namespace folio::pack
