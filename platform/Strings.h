// Text types of the platform layer and the conversions between them.
// String is UTF-16 (names, paths, masks, messages); AnsiString is a string of bytes (passwords,
// archive comments, raw names). UTF-8 is used only where text crosses into the OS or a toolkit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace folio {

using String = std::u16string;
using AnsiString = std::string;

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences become U+FFFD; unpaired surrogates become U+FFFD.
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(const String& text);
// Short spelling used everywhere text leaves for the OS, GTK or a test message.
inline std::string U8(const String& text) { return StringToUtf8(text); }
inline String S(std::string_view utf8) { return Utf8ToString(utf8); }

// One argument of Format: text or an integer.
using FormatArg = std::variant<String, std::int64_t>;

// Formats like the platform's Format for the directives the system uses: "%s", "%d", "%5d"
// (width, right-aligned, space padded), "%.5d" / "%05d" (zero padded) and "%%"; also "%u",
// "%x"/"%X" and the "-" flag (left-aligned). A negative number keeps its sign in front of the
// zeros ("-0007"). An argument of the wrong kind is converted (integer for %s, text for %d is
// printed as is). A missing argument or an unknown directive raises EConvertError
// "Format '<pattern>' invalid or incompatible with argument".
String Format(const String& pattern, std::initializer_list<FormatArg> args);

String IntToStr(std::int64_t value);
// Decimal (optionally signed, "$" or "0x" hexadecimal) text to integer, surrounding blanks allowed.
// Raises EConvertError "'%s' is not a valid integer value" on anything else or on overflow.
int StrToInt(const String& text);
std::int64_t StrToInt64(const String& text);
int StrToIntDef(const String& text, int fallback);
String IntToHex(std::uint64_t value, int digits);

// ASCII-only case folding: only A-Z and a-z change; every other character stays as it is.
char16_t UpCaseAscii(char16_t c);
char16_t LowCaseAscii(char16_t c);
String UpperCase(const String& text);
String LowerCase(const String& text);
bool SameText(const String& a, const String& b);
// <0, 0, >0 after ASCII folding.
int CompareText(const String& a, const String& b);

String Trim(const String& text);  // removes characters <= ' ' at both ends
String TrimLeft(const String& text);
String TrimRight(const String& text);
// 1-based position of needle in text, 0 when absent (the platform's Pos).
std::size_t Pos(const String& needle, const String& text);
String StringReplaceAll(const String& text, const String& from, const String& to);

// Text from outside (file names, entry names, link texts) made safe to print on a terminal, so a
// name cannot move the cursor, retitle the window or hide the rest of a message. Tab, line feed
// and carriage return become "\t", "\n" and "\r"; every other C0 control and DEL becomes
// "\xHH"; a C1 control (U+0080 to U+009F, which some terminals obey as well) becomes "\u00HH";
// a byte that is not part of valid UTF-8 becomes "\xHH". Everything else, backslashes included,
// is kept as it is. Input and result are UTF-8.
std::string EscapeControlChars(std::string_view utf8);

}  // namespace folio
