/*
 * Converts text between byte code pages and UTF-16 and picks the process's pages from a locale
 * name. The two conversion functions send UTF-8 to separate routines, copy ASCII unit by unit, and
 * pass everything else through a per-thread converter and one shared iconv loop. The chosen pages
 * sit in one process-wide slot behind a mutex, filled on first use from the environment. The OEM
 * to ANSI rewrite takes a copy of those pages and goes through UTF-16, so it joins both
 * directions.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr int kUtf8 = 65001;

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
    // The cuts run from the right: modifier, codeset, then territory. An underscore inside the
    // codeset is therefore never taken for the territory separator: "ru.utf_8" gives language
    // "ru", codeset "utf_8" and no territory. Missing parts stay empty.
    LocaleParts parts;
    std::string rest = name.substr(0, name.find('@'));
    if (const auto dot = rest.find('.'); dot != std::string::npos) {
        parts.codeset = rest.substr(dot + 1);
        rest.resize(dot);
    }
    if (const auto underscore = rest.find('_'); underscore != std::string::npos) {
        parts.territory = rest.substr(underscore + 1);
        rest.resize(underscore);
    }
    // Only the language is folded here; the territory keeps its case, and later tests compare it
    // exactly with "CN" and "TW".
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

// This switch is the list of supported pages, and nullptr marks the rest. A page added here must
// agree with ASCII below 0x80, because the conversion functions copy ASCII text without calling
// iconv.
const char* IconvName(int codePage) {
    switch (codePage) {
        case 437: return "CP437";
        case 737: return "CP737";
        case 850: return "CP850";
        case 866: return "CP866";
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 1250: return "CP1250";
        case 1251: return "CP1251";
        case 1252: return "CP1252";
        case kUtf8: return "UTF-8";
        default: return nullptr;
    }
}

// One converter per direction and page, per thread (iconv_t keeps state and is not shared).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    // The object owns its handle, so a copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not as null.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

Converter& ConverterFor(int codePage, bool toUtf16) {
    thread_local std::map<std::pair<int, bool>, std::unique_ptr<Converter>> cache;
    // A new key gets an empty slot. The returned reference stays valid for the life of the thread,
    // since entries are never erased and each converter is held by pointer.
    auto& slot = cache[{codePage, toUtf16}];
    if (!slot) {
        const char* name = IconvName(codePage);
        if (name == nullptr)
            throw EConvertError(Format(u"Code page %d is not supported", {static_cast<std::int64_t>(codePage)}));
        slot = toUtf16 ? std::make_unique<Converter>("UTF-16LE", name)
                       : std::make_unique<Converter>(name, "UTF-16LE");
        if (!slot->ok()) {
            // Emptying the slot makes the next call try to open the converter again instead of
            // returning a failed one.
            slot.reset();
            throw EConvertError(Format(u"Code page %d is not supported", {static_cast<std::int64_t>(codePage)}));
        }
    }
    ::iconv(slot->get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return *slot;
}

// Runs iconv over input. An input unit that cannot be converted is skipped (unitSize bytes, or
// a whole surrogate pair) and replacement is appended in its place.
std::string RunIconv(iconv_t cd, const std::string& input, std::size_t unitSize, const std::string& replacement) {
    std::string out;
    // Only a first guess: 5 input bytes get 26 bytes of room, and the loop grows the buffer when
    // iconv reports E2BIG.
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t filled = 0;
    while (inLeft > 0) {
        // Recomputed on each pass, because a resize may have moved the buffer.
        char* outPtr = out.data() + filled;
        std::size_t outLeft = out.size() - filled;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        filled = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            // iconv has already moved in and inLeft past what it converted, so the next pass
            // resumes there and nothing is written twice.
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (cut at the end): replace one unit and go on.
        std::size_t skip = std::min(unitSize, inLeft);
        // The high byte comes second in UTF-16LE. U+1F600 is stored as 3D D8 00 DE, so in[1] is D8
        // and in[3] is DE; all four bytes are skipped and the pair yields one replacement, not
        // two.
        if (unitSize == 2 && inLeft >= 4) {
            const unsigned hi = static_cast<unsigned char>(in[1]);
            const unsigned nextHi = static_cast<unsigned char>(in[3]);
            if (hi >= 0xD8 && hi <= 0xDB && nextHi >= 0xDC && nextHi <= 0xDF) skip = 4;
        }
        in += skip;
        inLeft -= skip;
        // The max keeps this from ever shrinking the buffer, and the extra 16 bytes leave room to
        // go on converting.
        out.resize(std::max(out.size(), filled + replacement.size() + 16));
        out.replace(filled, replacement.size(), replacement);
        filled += replacement.size();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    for (;;) {
        char* outPtr = out.data() + filled;
        std::size_t outLeft = out.size() - filled;
        const std::size_t rc = ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        filled = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) break;
        out.resize(out.size() * 2);
    }
    out.resize(filled);
    return out;
}

// Every supported page agrees with ASCII on 0x00..0x7F (checked against iconv's tables), so
// ASCII text, the usual case for names, needs no converter.
bool IsAscii(const std::string& bytes) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
    // pass for ASCII.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsAscii(const String& text) {
    for (const char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Empty means "read the environment on next use". The slot holds computed pages as well as set
// ones, and callers must hold PagesMutex while they use the reference.
std::optional<TCodePages>& Override() {
    static std::optional<TCodePages> pages;
    return pages;
}

std::mutex& PagesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string LocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, so the next name is tried.
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

TCodePages CodePagesForLocale(const std::string& localeName) {
    const LocaleParts parts = SplitLocale(localeName);
    const bool utf8 = parts.language.empty() || parts.language == "c" || parts.language == "posix" ||
                      IsUtf8Codeset(parts.codeset);
    // The language still matters here: "ru_RU.UTF-8" gives 65001, 65001 and 866, while "C" gives
    // 437 as the last.
    if (utf8) return {kUtf8, kUtf8, LegacyOemForLanguage(parts)};
    const std::string codeset = LowerAscii(parts.codeset);
    if (parts.language == "zh" && parts.territory == "CN" &&
        (codeset == "gbk" || codeset == "gb2312" || codeset == "gb18030" || codeset.empty()))
        return {936, 936, 936};
    if (parts.language == "ru" && (codeset == "cp1251" || codeset == "windows1251" || codeset == "windows-1251"))
        return {1251, 866, 866};
    return {1252, 437, 437};
}

TCodePages CurrentCodePages() {
    std::lock_guard<std::mutex> guard(PagesMutex());
    auto& pages = Override();
    // The result is stored, so later changes to the environment go unnoticed until
    // ResetCurrentCodePages.
    if (!pages) pages = CodePagesForLocale(LocaleFromEnvironment());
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
    // The name test keeps the error for unsupported pages: without it, ASCII text would be
    // accepted under any page number.
    if (IsAscii(bytes) && IconvName(codePage) != nullptr) return String(bytes.begin(), bytes.end());
    Converter& converter = ConverterFor(codePage, true);
    // The replacement is U+FFFD with its low byte first. With a unit of 1, one bad byte is dropped
    // and the byte after it is read afresh.
    const std::string utf16 = RunIconv(converter.get(), bytes, 1, std::string("\xFD\xFF", 2));
    String out;
    out.reserve(utf16.size() / 2);
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                            (static_cast<unsigned char>(utf16[i + 1]) << 8)));
    return out;
}

AnsiString StringToCodePage(const String& text, int codePage) {
    if (codePage == kUtf8) return StringToUtf8(text);
    if (IsAscii(text) && IconvName(codePage) != nullptr) return AnsiString(text.begin(), text.end());
    Converter& converter = ConverterFor(codePage, false);
    std::string utf16;
    utf16.reserve(text.size() * 2);
    for (const char16_t c : text) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    // Characters the page lacks become "?", as the platform's default character.
    return RunIconv(converter.get(), utf16, 2, "?");
}

void OemToAnsiInPlace(AnsiString& bytes) {
    if (IsAscii(bytes)) return;
    // One copy serves both steps, so a change of pages by another thread cannot mix two settings.
    const TCodePages pages = CurrentCodePages();
    if (pages.Oem == kUtf8) {
        // Valid UTF-8 is taken as it is; anything else was written in the legacy OEM page.
        if (IsValidUtf8(bytes)) {
            // CodePagesForLocale never pairs a UTF-8 OEM page with another ANSI page; only
            // SetCurrentCodePages can lead here.
            if (pages.Ansi != kUtf8) bytes = StringToCodePage(Utf8ToString(bytes), pages.Ansi);
            return;
        }
        // With 866 as legacy page and UTF-8 as ANSI page, the lone byte 80 becomes U+0410 and is
        // written as D0 90. If a conversion throws, bytes keeps its old content.
        bytes = StringToCodePage(CodePageToString(bytes, pages.LegacyOem), pages.Ansi);
        return;
    }
    // Besides saving work, this keeps bytes the page cannot decode, which a round trip would
    // replace.
    if (pages.Oem == pages.Ansi) return;
    bytes = StringToCodePage(CodePageToString(bytes, pages.Oem), pages.Ansi);
}

String AnsiToString(const AnsiString& bytes) { return CodePageToString(bytes, CurrentCodePages().Ansi); }

AnsiString StringToAnsi(const String& text) { return StringToCodePage(text, CurrentCodePages().Ansi); }

}  // namespace folio
