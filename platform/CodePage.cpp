// The part of the code-page module that is the same on every system: the choice of pages for a
// locale, the override, and the OEM-to-ANSI step. The conversions themselves are the system's
// (CodePagePosix.cpp through iconv, CodePageWin32.cpp through the Windows calls).
#include "platform/CodePage.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/CodePageSystem.h"
#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr int kUtf8 = 65001;

[[noreturn]] void RaiseUnsupported(int codePage) {
    throw EConvertError(Format(u"Code page %d is not supported", {static_cast<std::int64_t>(codePage)}));
}

// Folds A to Z by hand, so the result does not depend on the process locale as tolower would.
// Bytes from 0x80 up pass unchanged.
std::string LowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "utf-8", "UTF8", "utf_8" all name UTF-8.
bool IsUtf8Codeset(const std::string& codeset) {
    std::string s;
    for (char c : LowerAscii(codeset))
        if (c != '-' && c != '_') s.push_back(c);
    return s == "utf8";
}

struct LocaleParts {
    std::string language;   // "zh"
    std::string territory;  // "CN"
    std::string codeset;    // "UTF-8"
};

// "language[_territory][.codeset][@modifier]"
LocaleParts SplitLocale(const std::string& name) {
    LocaleParts parts;
    // The modifier goes first: "de_DE.UTF-8@euro" leaves "de_DE.UTF-8". Without an "@", find
    // returns npos and substr keeps the whole name.
    std::string rest = name.substr(0, name.find('@'));
    // The codeset must be cut off before the search for the territory, since it may hold an
    // underscore itself: "ru.utf_8" would otherwise split inside "utf_8".
    if (const auto dot = rest.find('.'); dot != std::string::npos) {
        parts.codeset = rest.substr(dot + 1);
        rest.resize(dot);
    }
    if (const auto underscore = rest.find('_'); underscore != std::string::npos) {
        parts.territory = rest.substr(underscore + 1);
        rest.resize(underscore);
    }
    // The territory keeps its case, and the comparisons below expect "CN" and "TW" in capitals.
    parts.language = LowerAscii(rest);
    return parts;
}

int LegacyOemForLanguage(const LocaleParts& parts) {
    const std::string& lang = parts.language;
    if (lang == "zh" && parts.territory == "CN") return 936;
    if (lang == "zh" && parts.territory == "TW") return 950;
    if (lang == "ja") return 932;
    if (lang == "ko") return 949;
    if (lang == "ru") return 866;
    if (lang == "el") return 737;
    return 437;
}

// Every supported page agrees with ASCII on 0x00..0x7F (checked against iconv's tables), so
// ASCII text, the usual case for names, needs no converter.
bool IsAscii(const std::string& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsAscii(const String& text) {
    for (const char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Empty means not decided yet. The slot holds either pages set by SetCurrentCodePages or the
// system's choice stored by CurrentCodePages, and is touched only with PagesMutex held.
std::optional<TCodePages>& Override() {
    static std::optional<TCodePages> pages;
    return pages;
}

// Not recursive: CurrentCodePages calls detail::SystemCodePages while holding it, so that function
// must not call back into the three functions that lock it.
std::mutex& PagesMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Checked before the system conversion is called. A page added here also needs its name in
// IconvName, or the iconv build still raises for it.
bool detail::IsSupportedCodePage(int codePage) {
    switch (codePage) {
        case 437:
        case 737:
        case 850:
        case 866:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1250:
        case 1251:
        case 1252:
        case kUtf8: return true;
        default: return false;
    }
}

// For example "ru_RU.UTF-8" gives 65001/65001 with legacy page 866, "ru_RU.CP1251" gives
// 1251/866/866, and "de_DE.ISO-8859-1" reaches the last line with 1252/437/437.
TCodePages CodePagesForLocale(const std::string& localeName) {
    const LocaleParts parts = SplitLocale(localeName);
    const bool utf8 =
        parts.language.empty() || parts.language == "c" || parts.language == "posix" || IsUtf8Codeset(parts.codeset);
    if (utf8) return {kUtf8, kUtf8, LegacyOemForLanguage(parts)};
    const std::string codeset = LowerAscii(parts.codeset);
    if (parts.language == "zh" && parts.territory == "CN" &&
        (codeset == "gbk" || codeset == "gb2312" || codeset == "gb18030" || codeset.empty()))
        return {936, 936, 936};
    if (parts.language == "ru" && (codeset == "cp1251" || codeset == "windows1251" || codeset == "windows-1251"))
        return {1251, 866, 866};
    return {1252, 437, 437};
}

// The first call stores the system's pages, so later changes to the environment go unseen until
// ResetCurrentCodePages. The result is a copy, usable after the lock is released.
TCodePages CurrentCodePages() {
    std::lock_guard<std::mutex> guard(PagesMutex());
    auto& pages = Override();
    if (!pages) pages = detail::SystemCodePages();
    return *pages;
}

void SetCurrentCodePages(const TCodePages& pages) {
    std::lock_guard<std::mutex> guard(PagesMutex());
    Override() = pages;
}

void ResetCurrentCodePages() {
    std::lock_guard<std::mutex> guard(PagesMutex());
    Override().reset();
}

String CodePageToString(const AnsiString& bytes, int codePage) {
    if (codePage == kUtf8) return Utf8ToString(bytes);
    // Tested before the ASCII shortcut, so an unsupported page raises for plain ASCII and empty
    // text too, not just when a conversion is needed.
    if (!detail::IsSupportedCodePage(codePage)) RaiseUnsupported(codePage);
    if (IsAscii(bytes)) return String(bytes.begin(), bytes.end());
    return detail::SystemBytesToString(bytes, codePage);
}

AnsiString StringToCodePage(const String& text, int codePage) {
    if (codePage == kUtf8) return StringToUtf8(text);
    if (!detail::IsSupportedCodePage(codePage)) RaiseUnsupported(codePage);
    // Each unit is below 0x80 here, so narrowing it to one byte loses nothing.
    if (IsAscii(text)) return AnsiString(text.begin(), text.end());
    // Characters the page lacks become "?", as the platform's default character.
    return detail::SystemStringToBytes(text, codePage);
}

void OemToAnsiInPlace(AnsiString& bytes) {
    if (IsAscii(bytes)) return;
    // One snapshot serves the whole conversion, so a change of pages in another thread cannot mix
    // an old OEM page with a new ANSI page.
    const TCodePages pages = CurrentCodePages();
    if (pages.Oem == kUtf8) {
        // Valid UTF-8 is taken as it is; anything else was written in the legacy OEM page.
        if (IsValidUtf8(bytes)) {
            // CodePagesForLocale sets both pages to UTF-8 together, but an override may pair a
            // UTF-8 OEM page with another ANSI page.
            if (pages.Ansi != kUtf8) bytes = StringToCodePage(Utf8ToString(bytes), pages.Ansi);
            return;
        }
        // With legacy page 936 and ANSI UTF-8, the bytes D6 D0 are not valid UTF-8; they are read
        // as U+4E2D and written as E4 B8 AD.
        bytes = StringToCodePage(CodePageToString(bytes, pages.LegacyOem), pages.Ansi);
        return;
    }
    // Equal pages skip the round trip, which would turn bytes the page cannot convert into
    // replacement characters.
    if (pages.Oem == pages.Ansi) return;
    // With 866 to 1251, byte 8F is read as U+041F and written as CF.
    bytes = StringToCodePage(CodePageToString(bytes, pages.Oem), pages.Ansi);
}

String AnsiToString(const AnsiString& bytes) { return CodePageToString(bytes, CurrentCodePages().Ansi); }

AnsiString StringToAnsi(const String& text) { return StringToCodePage(text, CurrentCodePages().Ansi); }

}  // namespace folio
