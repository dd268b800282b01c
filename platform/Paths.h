// Path helpers on platform-form paths. Both "\" and "/" count as path delimiters and ":" ends a
// drive part, so names from archives (stored with "/" and handled with "\") and host paths
// (with "/") go through the same functions. No function here touches the file system.
#pragma once

#include "platform/Strings.h"

namespace folio {

inline constexpr char16_t PathDelim = u'\\';

bool IsPathDelimiter(char16_t c);
// Text after the last delimiter or drive colon.
String ExtractFileName(const String& path);
// Text up to and including the last delimiter or drive colon.
String ExtractFilePath(const String& path);
// ExtractFilePath without the trailing delimiter (a bare drive keeps its delimiter).
String ExtractFileDir(const String& path);
// From the last "." of the file name on (".html"), empty when the name has none.
String ExtractFileExt(const String& path);
String ChangeFileExt(const String& path, const String& extension);
// "C:" for "C:\x" and "C:x"; "\\server\share" for a UNC path; empty otherwise.
String ExtractFileDrive(const String& path);
// Appends "\" unless the path already ends with a delimiter (an empty path stays empty).
String IncludeTrailingPathDelimiter(const String& path);
String ExcludeTrailingPathDelimiter(const String& path);
// Every "/" becomes "\" (archive names into the engine's batch form) and back.
String ToBackslashes(const String& path);
String ToSlashes(const String& path);

// Whether a name placed below a folder (either delimiter) would leave it: a drive (":"), a share
// or server (two delimiters in a row) or a ".." segment. A leading delimiter does not: such a
// name lands inside the folder. Extraction refuses these names; the viewer and the tools use the
// same rule to tell such a refusal.
bool LeavesFolder(const String& name);

}  // namespace folio
