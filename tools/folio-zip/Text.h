// How folio-zip shows text that comes from outside (entry names, paths, archive messages): control
// characters escaped so that nothing read from an archive can drive the terminal, cut to a number
// of terminal columns, and entry names turned into the path extraction writes.
#pragma once

#include <string>
#include <string_view>

namespace folio::zip {

// text (UTF-8) with every control character escaped: C0 controls as ^@ .. ^_, DEL as ^?, C1
// controls (U+0080 .. U+009F) as \u0080 .. \u009f. Everything else, also bytes that are not valid
// UTF-8, stays as it is.
std::string Printable(std::string_view text);

// Terminal columns of a UTF-8 text: wide characters take two, combining marks none.
int DisplayWidth(std::string_view text);

// The longest start of a UTF-8 text that fits into columns terminal columns, whole characters only.
std::string FitColumns(std::string_view text, int columns);

// The path, below the target folder, at which extraction writes the entry name ("/" separators):
// empty and "." parts dropped (an absolute name lands inside the folder), only the last part with
// junkPaths. A folder name keeps its final "/".
std::string WrittenPath(std::string_view name, bool junkPaths);

}  // namespace folio::zip
