// Reader of settings files by the private-profile rules: "[section]" headers and "name=value"
// lines; section and value names compare after ASCII folding; names and values are trimmed, one
// pair of enclosing quotes (double or single) is removed, and a value is cut at 2047 characters.
// The first section of a name and the first name within it win. Lines starting with ";" and
// lines without "=" are ignored; names before the first header belong to the section "".
#pragma once

#include <vector>

#include "platform/StringList.h"
#include "platform/Strings.h"

namespace folio {

class TIniFile {
public:
    // Reads the file at once (with the encoding rules of TStringList). A missing or unreadable
    // file reads as empty, as the profile functions do; nothing is raised.
    explicit TIniFile(const String& fileName);
    // Reads settings from lines already in memory.
    explicit TIniFile(const TStringList& lines);

    String ReadString(const String& section, const String& ident, const String& fallback) const;
    // A value that is not a valid integer gives fallback.
    int ReadInteger(const String& section, const String& ident, int fallback) const;
    bool ReadBool(const String& section, const String& ident, bool fallback) const;
    // True when the section holds at least one name (a bare "[section]" header does not count).
    bool SectionExists(const String& section) const;
    bool ValueExists(const String& section, const String& ident) const;
    const String& FileName() const { return fileName_; }

private:
    struct Entry {
        String ident;
        String value;  // already trimmed, unquoted and cut
    };
    struct Section {
        String name;
        std::vector<Entry> entries;  // in file order
    };
    void Parse(const TStringList& lines);
    // The first section of that name (a later one of the same name is never read), or null.
    const Section* FindSection(const String& section) const;
    const Entry* Find(const String& section, const String& ident) const;

    String fileName_;
    std::vector<Section> sections_;  // in file order; lines before any header form section ""
};

}  // namespace folio
