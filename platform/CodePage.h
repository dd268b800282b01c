// Code-page conversion through iconv. The OEM and ANSI code pages follow the locale: in a UTF-8
// locale (C and POSIX count as one) both are UTF-8 and text that is not valid UTF-8 is read in the
// legacy OEM page of the locale's language (zh_CN 936, zh_TW 950, ja 932, ko 949, ru 866, el 737,
// otherwise 437); in a legacy locale the pair follows it (zh_CN.GBK 936/936,
// ru_RU.CP1251 1251/866, otherwise 1252/437).
#pragma once

#include "platform/Strings.h"

namespace folio {

struct TCodePages {
    int Ansi;       // 65001 for UTF-8
    int Oem;        // 65001 for UTF-8
    int LegacyOem;  // page used for bytes that are not valid UTF-8 in a UTF-8 locale
};

// The pages chosen for a locale name such as "zh_CN.UTF-8", "ru_RU.CP1251" or "C".
TCodePages CodePagesForLocale(const std::string& localeName);
// The pages of this process (from LC_ALL, LC_CTYPE, LANG, in that order); may be overridden.
TCodePages CurrentCodePages();
void SetCurrentCodePages(const TCodePages& pages);
// Forgets an override: the next CurrentCodePages reads the environment again.
void ResetCurrentCodePages();

bool IsValidUtf8(const AnsiString& bytes);
// Bytes in a code page to UTF-16; 65001 is UTF-8. Bytes that cannot be converted become U+FFFD.
// Pages: 437, 737, 850, 866, 932, 936, 949, 950, 1250, 1251, 1252 and 65001; any other raises
// EConvertError "Code page %d is not supported". Safe to call from several threads.
String CodePageToString(const AnsiString& bytes, int codePage);
// UTF-16 to bytes in a code page; a character the page lacks becomes "?".
AnsiString StringToCodePage(const String& text, int codePage);

// OEM bytes to ANSI bytes in place. In a UTF-8 locale valid UTF-8 stays as it is and anything
// else is read in the legacy OEM page and written as UTF-8; otherwise OEM page to ANSI page
// (identity when the two are the same).
void OemToAnsiInPlace(AnsiString& bytes);
// ANSI bytes to UTF-16 in the current ANSI page.
String AnsiToString(const AnsiString& bytes);
AnsiString StringToAnsi(const String& text);

}  // namespace folio
