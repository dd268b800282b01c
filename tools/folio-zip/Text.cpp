/*
 * Measures and cuts UTF-8 text by terminal columns, and builds the relative path an entry is
 * written to. Measuring and cutting walk the text with the same decoder, which reports how many
 * bytes to advance, so they agree on where characters begin.
 */
#include "tools/folio-zip/Text.h"

#include <vector>

#include "platform/Console.h"

namespace folio::zip {

namespace {

// Decodes the UTF-8 sequence at text[at]; length 1 and the byte itself for anything invalid.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    int extra = 0;
    char32_t c = lead;
    // C0, C1 and F5 upwards never start valid UTF-8 and keep extra at 0. E2 82 AC starts as 2,
    // then becomes 0x82 and 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) extra = 1, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, c = lead & 0x07;
    if (extra == 0 || at + static_cast<std::size_t>(extra) >= text.size()) return lead;
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(at + static_cast<std::size_t>(i));
        // length is still 1 here, so the scan resumes at the very next byte.
        if ((next & 0xC0) != 0x80) return lead;
        c = (c << 6) | (next & 0x3F);
    }
    length = static_cast<std::size_t>(extra) + 1;
    return c;
}

}  // namespace

int DisplayWidth(std::string_view text) {
    int width = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        width += CharacterColumns(DecodeAt(text, at, length));
    return width;
}

std::string FitColumns(std::string_view text, int columns) {
    int used = 0;
    std::size_t at = 0;
    for (std::size_t length = 0; at < text.size(); at += length) {
        const int width = CharacterColumns(DecodeAt(text, at, length));
        // A wide character is never halved: with 3 columns, two wide ones yield only the first.
        // Zero-width marks still fit once the columns are used up.
        if (used + width > columns) break;
        used += width;
    }
    return std::string(text.substr(0, at));
}

std::string WrittenPath(std::string_view name, bool junkPaths) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    // Taken from name itself, since the empty part after a final "/" was dropped above. "/a/./b/"
    // gives "a/b/", or "b/" with junkPaths.
    const bool folder = !name.empty() && name.back() == '/';
    if (junkPaths && !parts.empty()) parts.erase(parts.begin(), parts.end() - 1);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // A name with no parts left, such as "/" or "./", gives an empty path, not "/".
    if (folder && !out.empty()) out += '/';
    return out;
}

}  // namespace folio::zip
