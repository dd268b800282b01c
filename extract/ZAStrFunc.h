// String and path helpers of entry selection: the mask test with its "*.*" and trailing-dot rules,
// the plain wildcard test, the attribute filter and the small name splitters the search uses.
// Pure functions on UTF-16 text; nothing here touches the file system or the catalogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Strings.h"

namespace folio {

// The attribute bits a search filters on: hidden, system, volume label, directory.
inline constexpr std::uint32_t kSearchFilteredAttributes = 0x1E;

// Plain wildcard test of text against mask: "?" matches one character, "*" matches from zero up to
// all but one of the remaining characters (a "*" that ends the mask takes all the rest), and a
// rest of the mask that is exactly "*.*" matches any rest of the text. With ignoreCase only the
// ASCII letters A-Z and a-z equal their other case. Runs in time polynomial in the two lengths.
bool WildcardMatch(std::u16string_view text, std::u16string_view mask, bool ignoreCase);

// Mask test of a stored name: an empty mask matches nothing; the first "*.*" of the mask stands
// for "*"; one trailing "." of the name is ignored; a mask ending in "." matches only names
// without an extension (see NameExtension). Letter case is folded as in WildcardMatch.
bool MatchesMask(const String& name, const String& mask);

// True when MatchesMask(name, mask) holds for every name ("*" and "*.*"), so a search can skip
// the per-entry test.
bool MatchesEveryName(const String& mask);

// The extension as a mask's trailing dot sees it: from the last "." that has no "\" or ":" after
// it, or empty. A "/" does not end the search ("a.b/c" has the extension ".b/c").
String NameExtension(const String& name);

// True unless the entry's attributes carry one of the filtered bits (hidden, system, volume label,
// directory) that the search attributes lack. Every other bit is ignored.
bool AttributesMatch(std::uint32_t entryAttributes, std::int32_t searchAttributes);

// Text after the last "/", "\" or ":" (the whole name when it has none).
String LastNameSegment(const String& name);
// Text up to and including the last "\" (empty when there is none).
String BackslashFolderPart(const String& name);
// The name without one trailing "/" or "\".
String WithoutTrailingSeparator(const String& name);
// Whether the text holds "*" or "?".
bool HasWildcards(const String& text);

}  // namespace folio
