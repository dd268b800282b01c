// What the system parts of the code-page module provide to its shared part. Only the
// platform/CodePage*.cpp files include this header.
#pragma once

#include "platform/CodePage.h"

namespace folio::detail {

// Whether codePage is one of the pages CodePageToString names.
bool IsSupportedCodePage(int codePage);
// The pages this process starts with: the locale's on POSIX, the system's ANSI and OEM pages on
// Windows.
TCodePages SystemCodePages();
// Conversions of text that is not plain ASCII, for a supported page other than UTF-8; they raise
// EConvertError when the system cannot convert the page.
String SystemBytesToString(const AnsiString& bytes, int codePage);
AnsiString SystemStringToBytes(const String& text, int codePage);

}  // namespace folio::detail
