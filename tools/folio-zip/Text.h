// How folio-zip shows text that comes from outside (entry names, paths, archive messages): control
// characters escaped so that nothing read from an archive can drive the terminal, cut to a number
// of terminal columns, and entry names turned into the path extraction writes.
#pragma once

#include <string>
#include <string_view>

#include "platform/Strings.h"

namespace folio::zip {

// text (UTF-8) as every folio tool prints text from outside: control characters escaped
// (EscapeControlChars: "\t", "\x1B", "\u009B", ...), so that it cannot drive the terminal.
inline std::string Printable(std::string_view text) { return EscapeControlChars(text); }

// Terminal columns of a UTF-8 text: wide characters take two, combining marks none.
int DisplayWidth(std::string_view text);

// The longest start of a UTF-8 text that fits into columns terminal columns, whole characters only.
std::string FitColumns(std::string_view text, int columns);

// The path, below the target folder, at which extraction writes the entry name ("/" separators):
// empty and "." parts dropped (an absolute name lands inside the folder), only the last part with
// junkPaths. A folder name keeps its final "/".
std::string WrittenPath(std::string_view name, bool junkPaths);

}  // namespace folio::zip
