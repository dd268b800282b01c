// Reader of settings files by the private-profile rules: "[section]" headers and "name=value"
// lines; section and value names compare after ASCII folding; values are trimmed, one pair of
// enclosing quotes (double or single) is removed, and a value is cut at 2047 characters.
// The first section of a name and the first name within it win.
#pragma once

#include "platform/StringList.h"
#include "platform/Strings.h"

namespace folio {

class TIniFile {
public:
    // Reads the file at once (with the encoding rules of TStringList). A missing file reads as
    // empty, as the profile functions do.
    explicit TIniFile(const String& fileName);
    // Reads settings from lines already in memory.
    explicit TIniFile(const TStringList& lines);

    String ReadString(const String& section, const String& ident, const String& fallback) const;
    // A value that is not a valid integer gives fallback.
    int ReadInteger(const String& section, const String& ident, int fallback) const;
    bool ReadBool(const String& section, const String& ident, bool fallback) const;
    bool SectionExists(const String& section) const;
    bool ValueExists(const String& section, const String& ident) const;
    const String& FileName() const { return fileName_; }

private:
    String fileName_;
    TStringList lines_;
};

}  // namespace folio
