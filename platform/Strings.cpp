/*
 * Converts text between UTF-8 and UTF-16, turns integers into text and back, builds messages from
 * patterns, and folds, trims, searches and escapes strings. One decoder, DecodeUtf8At, serves
 * validation, conversion and escaping; each caller steps forward by the length it reports, so they
 * agree on where an invalid sequence ends. Format runs each directive through ParseDirective,
 * FormatArgument and PadToWidth in that order. The StrToInt functions share ParseInteger and
 * differ in the limits they pass and in how they report failure. Nothing is kept between calls;
 * results are returned as new values.
 */
#include "platform/Strings.h"

#include <algorithm>
#include <limits>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// One past U+10FFFF, the highest value the decoder can build, so it never collides with a decoded
// character.
constexpr char32_t kInvalid = 0x110000;  // marks an invalid sequence inside this file

// Expects a real code point: kInvalid would give a wrong surrogate pair, so callers replace it
// first. U+1F600 less 0x10000 is 0xF600; its upper ten bits (0x3D) give D83D and its lower ten
// (0x200) give DE00.
void AppendUtf16(String& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte carries the top bits and the sequence length, and each following byte carries six
// bits. Surrogate values are not rejected here; StringToUtf8 replaces unpaired ones before
// calling.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at utf8[i]. Returns the code point, or kInvalid for an invalid
// sequence; `length` is set to the bytes consumed: the whole sequence, or the maximal invalid
// prefix (at least one byte), as Unicode recommends for replacement.
char32_t DecodeUtf8At(std::string_view utf8, std::size_t i, std::size_t& length) {
    // The caller guarantees i < utf8.size(). The cast keeps bytes from 0x80 up from turning
    // negative where char is signed.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    length = 1;
    if (lead < 0x80) return lead;
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII. They fall
    // through to the final branch, as do stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return kInvalid;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= utf8.size()) return kInvalid;
        const auto b = static_cast<unsigned char>(utf8[i + k]);
        // Only the second byte has a narrowed range. E0 9F BF, for instance, fails here at once:
        // it would spell U+07FF, which fits in two bytes.
        if (k == 1 ? (b < lo || b > hi) : !IsContinuation(b)) return kInvalid;
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        // Moved on only after a byte is accepted, so a failing byte is not consumed. E2 82 41
        // returns kInvalid with length 2, and the caller then reads 41 as an ordinary "A".
        length = k + 1;
    }
    return cp;
}

}  // namespace

// Stops at the first invalid sequence, a truncated one at the end included. Empty input and pure
// ASCII count as valid.
bool IsValidUtf8(const AnsiString& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        if (DecodeUtf8At(bytes, i, length) == kInvalid) return false;
        i += length;
    }
    return true;
}

String Utf8ToString(std::string_view utf8) {
    // The ASCII start of the text (often all of it) is widened in one go.
    std::size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    String out(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == utf8.size()) return out;
    // Enough for the whole result: one to three bytes give one UTF-16 unit, four give two, and an
    // invalid sequence of at least one byte gives one.
    out.reserve(utf8.size());
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {  // fast path for ASCII
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t length;
        const char32_t cp = DecodeUtf8At(utf8, i, length);
        AppendUtf16(out, cp == kInvalid ? kReplacement : cp);
        i += length;
    }
    return out;
}

std::string StringToUtf8(const String& text) {
    std::string out;
    // A lower bound only; a single unit may need three bytes, so the string can still grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600, and the extra ++i skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

namespace {

// For ASCII only: where char is signed, a byte from 0x80 up would widen to FFxx.
String AsciiToString(const std::string& ascii) { return String(ascii.begin(), ascii.end()); }

String FormatInteger(std::int64_t value, bool zeroPad, bool leftAlign, int width, int precision) {
    const bool negative = value < 0;
    // Negated as unsigned because the lowest int64 has no positive counterpart.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    String digits = AsciiToString(std::to_string(magnitude));
    if (precision >= 0 && static_cast<int>(digits.size()) < precision)
        digits.insert(0, precision - digits.size(), u'0');
    // An explicit precision switches off zero padding to the width; PadToWidth then fills with
    // blanks. The sign takes one place of the width: -7 with "%05d" gets three zeros and becomes
    // "-0007". Precision counts digits alone, so "%.5d" gives "-00007".
    if (zeroPad && !leftAlign && precision < 0) {
        const int room = width - static_cast<int>(digits.size()) - (negative ? 1 : 0);
        if (room > 0) digits.insert(0, room, u'0');
    }
    if (negative) digits.insert(0, 1, u'-');
    return digits;
}

// Joined by hand rather than through Format, which raises its own errors with this text.
String FormatError(const String& pattern) { return u"Format '" + pattern + u"' invalid or incompatible with argument"; }

// One "%[-][0][width][.precision]type" directive.
struct Directive {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;  // none given
    char16_t type = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the directive whose "%" is at pattern[at]; `at` is left on its type letter.
Directive ParseDirective(const String& pattern, std::size_t& at) {
    Directive d;
    std::size_t j = at + 1;
    for (; j < pattern.size() && (pattern[j] == u'-' || pattern[j] == u'0'); ++j) {
        if (pattern[j] == u'-') d.leftAlign = true;
        else d.zeroPad = true;
    }
    // The cap at 4096 keeps a long run of digits from overflowing int and bounds the padding.
    for (; j < pattern.size() && IsDigit(pattern[j]); ++j) d.width = std::min(d.width * 10 + (pattern[j] - u'0'), 4096);
    if (j < pattern.size() && pattern[j] == u'.') {
        // A dot without digits means precision 0, which is different from -1 for no precision.
        d.precision = 0;
        for (++j; j < pattern.size() && IsDigit(pattern[j]); ++j)
            d.precision = std::min(d.precision * 10 + (pattern[j] - u'0'), 4096);
    }
    if (j >= pattern.size()) throw EConvertError(FormatError(pattern));
    d.type = pattern[j];
    if (d.type != u's' && d.type != u'd' && d.type != u'u' && d.type != u'x' && d.type != u'X')
        throw EConvertError(FormatError(pattern));
    // Format's loop increment then steps past the type letter.
    at = j;
    return d;
}

// The argument as the directive shows it, before padding to the width.
String FormatArgument(const Directive& d, const FormatArg& arg) {
    if (std::holds_alternative<String>(arg)) {
        String text = std::get<String>(arg);  // text given for a number is printed as is
        // Precision cuts text only for "%s", counted in UTF-16 units.
        if (d.type == u's' && d.precision >= 0 && static_cast<int>(text.size()) > d.precision)
            text.resize(static_cast<std::size_t>(d.precision));
        return text;
    }
    const std::int64_t value = std::get<std::int64_t>(arg);
    const bool zeroPad = d.zeroPad && !d.leftAlign;
    switch (d.type) {
        case u's': return IntToStr(value);
        case u'x':
        case u'X': {
            // The precision sets the least number of digits, otherwise the width does if zeros
            // were asked for. IntToHex yields capitals, so "%x" folds them afterwards. Negative
            // values appear as their 64-bit two's complement.
            String hex =
                IntToHex(static_cast<std::uint64_t>(value), d.precision >= 0 ? d.precision : (zeroPad ? d.width : 1));
            return d.type == u'x' ? LowerCase(hex) : hex;
        }
        case u'u': return AsciiToString(std::to_string(static_cast<std::uint64_t>(value)));
        default: return FormatInteger(value, d.zeroPad, d.leftAlign, d.width, d.precision);
    }
}

String PadToWidth(String piece, const Directive& d) {
    // The width is a minimum: a longer piece is never cut. Pieces already filled with zeros to the
    // width pass unchanged.
    const int pad = d.width - static_cast<int>(piece.size());
    if (pad > 0) {
        if (d.leftAlign) piece.append(static_cast<std::size_t>(pad), u' ');
        else piece.insert(0, static_cast<std::size_t>(pad), u' ');
    }
    return piece;
}

}  // namespace

// Arguments are taken strictly in order, "%%" uses none, and surplus arguments are ignored.
String Format(const String& pattern, std::initializer_list<FormatArg> args) {
    String out;
    auto nextArg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            out.push_back(pattern[i]);
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            out.push_back(u'%');
            ++i;
        } else {
            const Directive d = ParseDirective(pattern, i);
            if (nextArg == args.end()) throw EConvertError(FormatError(pattern));
            out += PadToWidth(FormatArgument(d, *nextArg++), d);
        }
    }
    return out;
}

String IntToStr(std::int64_t value) { return AsciiToString(std::to_string(value)); }

namespace {

// Parses text as a number; false for anything but optional blanks, an optional sign and decimal
// digits or hexadecimal digits after "$" or "0x". Hexadecimal text may use the whole unsigned
// range of the target (it wraps into the negative range, as the platform's conversion does).
bool ParseInteger(const String& text, std::int64_t minValue, std::int64_t maxValue, std::uint64_t hexMax,
                  std::int64_t& result) {
    const String t = Trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    unsigned base = 10;
    if (i < t.size() && t[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Rejects blank text as well as a bare sign or a bare "$" or "0x".
    if (i >= t.size()) return false;
    std::uint64_t magnitude = 0;
    // The largest magnitude allowed. Adding 1 before negating, and again after, avoids overflow
    // when minValue is the lowest int64.
    const std::uint64_t limit = base == 16 ? hexMax
                                           : (negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1
                                                       : static_cast<std::uint64_t>(maxValue));
    for (; i < t.size(); ++i) {
        const char16_t c = t[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        // Tests before multiplying, so magnitude cannot wrap. With limit 2147483647 and 214748364
        // read so far, a 7 passes (2147483640 / 10 = 214748364) but an 8 does not (2147483639 / 10
        // = 214748363).
        if (magnitude > (limit - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    // A 32-bit hexMax marks a 32-bit target, whose top bit must be sign-extended: "$FFFFFFFF"
    // gives -1. The range check still matters after a minus sign: "-$80000000" becomes +2147483648
    // and is refused.
    if (base == 16 && hexMax == std::numeric_limits<std::uint32_t>::max()) {
        auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)));
        result = negative ? -v : v;
        return result >= minValue && result <= maxValue;
    }
    if (negative) {
        result = static_cast<std::int64_t>(0 - magnitude);
        // Hexadecimal was limited only by hexMax, so a negated value below the lowest int64 has to
        // be caught here.
        if (base == 16 && magnitude > static_cast<std::uint64_t>(maxValue) + 1) return false;
    } else {
        result = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

[[noreturn]] void RaiseNotInteger(const String& text) {
    // The text is an argument, not part of the pattern, so a percent sign in it is printed rather
    // than parsed.
    throw EConvertError(Format(u"'%s' is not a valid integer value", {text}));
}

}  // namespace

int StrToInt(const String& text) {
    std::int64_t v;
    if (!ParseInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                      std::numeric_limits<std::uint32_t>::max(), v))
        RaiseNotInteger(text);
    // Loses nothing, since ParseInteger has kept v within the 32-bit range.
    return static_cast<int>(v);
}

std::int64_t StrToInt64(const String& text) {
    std::int64_t v;
    if (!ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::uint64_t>::max(), v))
        RaiseNotInteger(text);
    return v;
}

// Accepts exactly what StrToInt accepts; blank, malformed or overflowing text gives fallback
// instead of an exception.
int StrToIntDef(const String& text, int fallback) {
    std::int64_t v;
    if (!ParseInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                      std::numeric_limits<std::uint32_t>::max(), v))
        return fallback;
    return static_cast<int>(v);
}

String IntToHex(std::uint64_t value, int digits) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    String out;
    // Runs at least once so that 0 gives "0". Digits come out lowest first, which is why the
    // padding zeros are appended before the reversal. A value longer than digits is kept whole:
    // 0xABC with 2 gives "ABC".
    do {
        out.push_back(kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < digits) out.push_back(u'0');
    std::reverse(out.begin(), out.end());
    return out;
}

char16_t UpCaseAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c; }
char16_t LowCaseAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

String UpperCase(const String& text) {
    String out(text);
    for (auto& c : out) c = UpCaseAscii(c);
    return out;
}

String LowerCase(const String& text) {
    String out(text);
    for (auto& c : out) c = LowCaseAscii(c);
    return out;
}

bool SameText(const String& a, const String& b) { return CompareText(a, b) == 0; }

int CompareText(const String& a, const String& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Folding to capitals affects the order too: "_" (0x5F) sorts after every letter. Widening
        // to int lets the difference go negative.
        const int ca = UpCaseAscii(a[i]), cb = UpCaseAscii(b[i]);
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    // With equal beginnings, the shorter text comes first.
    return a.size() < b.size() ? -1 : 1;
}

String Trim(const String& text) { return TrimLeft(TrimRight(text)); }

String TrimLeft(const String& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] <= u' ') ++i;
    // For all-blank text i equals the size, which substr accepts and answers with an empty string.
    return text.substr(i);
}

String TrimRight(const String& text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] <= u' ') --n;
    return text.substr(0, n);
}

std::size_t Pos(const String& needle, const String& text) {
    // Without this, find would match at 0 and an empty needle would be reported at position 1.
    if (needle.empty()) return 0;
    const auto at = text.find(needle);
    return at == String::npos ? 0 : at + 1;
}

namespace {

std::string HexEscape(const char* prefix, unsigned value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = prefix;
    // Highest digit first, always exactly the requested count; bits above that are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
    return out;
}

}  // namespace

std::string EscapeControlChars(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
        } else if (b == '\t' || b == '\n' || b == '\r') {
            out += b == '\t' ? "\\t" : b == '\n' ? "\\n" : "\\r";
            ++i;
        } else if (b < 0x80) {
            out += HexEscape("\\x", b, 2);
            ++i;
        } else {
            std::size_t length;
            const char32_t cp = DecodeUtf8At(utf8, i, length);
            if (cp == kInvalid) {
                // Each byte of the invalid prefix is shown on its own, so E2 82 41 becomes
                // "\xE2\x82A".
                for (std::size_t k = 0; k < length; ++k)
                    out += HexEscape("\\x", static_cast<unsigned char>(utf8[i + k]), 2);
            } else if (cp <= 0x9F) {
                out += HexEscape("\\u", static_cast<unsigned>(cp), 4);
            } else {
                out.append(utf8.substr(i, length));
            }
            i += length;
        }
    }
    return out;
}

String StringReplaceAll(const String& text, const String& from, const String& to) {
    // An empty from would match at the same place forever.
    if (from.empty()) return text;
    String out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != String::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        // The search resumes after the match in the source text, so inserted text is never
        // searched again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        start = at + from.size();
    }
    out.append(text, start, String::npos);
    return out;
}

}  // namespace folio
