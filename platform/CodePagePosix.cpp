// Code-page conversion through iconv, and the pages of this process from its locale.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/CodePage.h"
#include "platform/CodePageSystem.h"
#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr int kUtf8 = 65001;

// Returns null for a page without a name here, which ConverterFor turns into EConvertError. Keep
// the list in step with detail::IsSupportedCodePage.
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
        // A failed open left no descriptor to close.
        if (ok()) ::iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The returned reference stays valid while the calling thread lives, even as the map grows,
// because the map holds pointers to the converters. It must not be passed to another thread.
Converter& ConverterFor(int codePage, bool toUtf16) {
    thread_local std::map<std::pair<int, bool>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{codePage, toUtf16}];
    if (!slot) {
        const char* name = IconvName(codePage);
        if (name == nullptr)
            throw EConvertError(Format(u"Code page %d is not supported", {static_cast<std::int64_t>(codePage)}));
        // The byte order is spelled out so that iconv neither expects nor writes a byte-order
        // mark, and so that it matches the low-byte-first loops at the end of the file.
        slot = toUtf16 ? std::make_unique<Converter>("UTF-16LE", name) : std::make_unique<Converter>(name, "UTF-16LE");
        if (!slot->ok()) {
            // Empties the slot so that the next call tries to open again; a failed converter left
            // here would be handed out as if it were usable.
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
    // Only a first guess, enough for single-byte pages going to UTF-16; E2BIG doubles it when it
    // falls short.
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t filled = 0;
    while (inLeft > 0) {
        // Worked out afresh on each pass, because a resize may move the buffer. iconv itself
        // advances in and inLeft, so whatever was converted before an error is kept.
        char* outPtr = out.data() + filled;
        std::size_t outLeft = out.size() - filled;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        filled = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (cut at the end): replace one unit and go on.
        std::size_t skip = std::min(unitSize, inLeft);
        // U+1F600 arrives as 3D D8 00 DE: D8 and DE mark a surrogate pair, so all four bytes go
        // and one replacement stands for the character. A lone high surrogate loses only its own
        // two bytes, and the unit after it is still converted.
        if (unitSize == 2 && inLeft >= 4) {
            const unsigned hi = static_cast<unsigned char>(in[1]);
            const unsigned nextHi = static_cast<unsigned char>(in[3]);
            if (hi >= 0xD8 && hi <= 0xDB && nextHi >= 0xDC && nextHi <= 0xDF) skip = 4;
        }
        in += skip;
        inLeft -= skip;
        // Makes room for the replacement without ever shrinking the buffer; the replace below then
        // overwrites bytes that already exist and leaves the size alone.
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
    // Cuts off the unused tail of the buffer.
    out.resize(filled);
    return out;
}

std::string LocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so with LC_ALL="" the choice passes on to LC_CTYPE.
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

TCodePages detail::SystemCodePages() { return CodePagesForLocale(LocaleFromEnvironment()); }

String detail::SystemBytesToString(const AnsiString& bytes, int codePage) {
    Converter& converter = ConverterFor(codePage, true);
    // FD FF is U+FFFD with the low byte first. Units are single bytes, so a lead byte cut off at
    // the end becomes one U+FFFD.
    const std::string utf16 = RunIconv(converter.get(), bytes, 1, std::string("\xFD\xFF", 2));
    String out;
    out.reserve(utf16.size() / 2);
    // 2D 4E becomes 0x4E2D. The casts to unsigned char stop a low byte from 0x80 up from being
    // sign-extended over the high byte.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                            (static_cast<unsigned char>(utf16[i + 1]) << 8)));
    return out;
}

AnsiString detail::SystemStringToBytes(const String& text, int codePage) {
    Converter& converter = ConverterFor(codePage, false);
    std::string utf16;
    utf16.reserve(text.size() * 2);
    // Writes the low byte first whatever the byte order of the machine, as the converter expects.
    for (const char16_t c : text) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    // The "?" goes straight into the output without passing through iconv, so it must already be
    // in the target page; as ASCII it is.
    return RunIconv(converter.get(), utf16, 2, "?");
}

}  // namespace folio
