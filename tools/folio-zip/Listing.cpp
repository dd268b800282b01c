/*
 * Turns a catalogue entry and the facts read from it into one line of text, appended to the
 * caller's buffer. AppendEntryLine sets the order of the columns and leaves each to a small helper
 * that pads or converts. The helpers only add to the buffer, so their call order is the column
 * order. Widths are minimums: a longer value is not cut but pushes the rest of its line to the
 * right.
 */
#include "tools/folio-zip/Listing.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/folio-zip/Text.h"

namespace folio::zip {

const char* MethodName(std::uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstd";
        case 95: return "XZ";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return nullptr;
    }
}

std::string MethodText(std::uint16_t method) {
    const char* name = MethodName(method);
    return name ? name : "M" + std::to_string(method);
}

// An encrypted entry whose Encryption() is none of the three AES values is shown as PKWARE.
const char* EncryptionText(const TEntryFacts& item, const TZACatalogueEntry& entry) {
    if (!item.encrypted) return "-";
    switch (entry.Encryption()) {
        case caAES_128: return "AES-128";
        case caAES_192: return "AES-192";
        case caAES_256: return "AES-256";
        default: return "PKWARE";
    }
}

namespace {

void AppendRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

void AppendNumber(std::string& out, std::int64_t value, std::size_t width) {
    // 24 places are enough for any 64-bit number: 19 digits and a sign at most.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AppendRight(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

namespace {

// value with `digits` decimal places, zero-padded on the left to `digits` places.
void AppendZeroPadded(std::string& out, unsigned value, int digits) {
    char text[12];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

void AppendRatio(std::string& out, double rate) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rate, std::chars_format::fixed, 1).ptr;
    AppendRight(out, std::string_view(text, static_cast<std::size_t>(end - text)), 5);
    out += '%';
}

void AppendHex8(std::string& out, std::uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0x0F];
}

// The date holds the year since 1980 in its top 7 bits, then 4 bits of month and 5 of day: 0x5A21
// gives 45, 1 and 1, so 2025-01-01. The time 0x6C40 gives 13:34; its low 5 bits, the seconds, are
// not shown. Nothing is range-checked, so a zero date reads 1980-00-00.
void AppendDosDate(std::string& out, std::uint16_t date, std::uint16_t time) {
    AppendZeroPadded(out, 1980u + (date >> 9), 4);
    out += '-';
    AppendZeroPadded(out, (date >> 5) & 0x0Fu, 2);
    out += '-';
    AppendZeroPadded(out, date & 0x1Fu, 2);
    out += ' ';
    AppendZeroPadded(out, time >> 11, 2);
    out += ':';
    AppendZeroPadded(out, (time >> 5) & 0x3Fu, 2);
}

// A stored name ("/" separators) as Printable shows it; names of printable ASCII only, the usual
// case in a long listing, go straight from the catalogue into the buffer.
void AppendPrintableName(std::string& out, const TZAEntryName& name) {
    const std::string_view narrow = name.Narrow();
    const bool plainAscii =
        name.IsNarrow() && std::all_of(narrow.begin(), narrow.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plainAscii) out += narrow;
    else out += Printable(U8(name.str()));
}

}  // namespace

void AppendEntryLine(std::string& out, const TZACatalogueEntry& entry, const TEntryFacts& facts) {
    AppendNumber(out, facts.size, 8);
    out += ' ';
    AppendNumber(out, facts.packed, 8);
    out += ' ';
    AppendRatio(out, facts.rate);
    out += ' ';
    // Named methods go in without building a string; only a number such as "M97" needs one.
    if (const char* method = MethodName(entry.Method())) AppendLeft(out, method, 9);
    else AppendLeft(out, MethodText(entry.Method()), 9);
    out += ' ';
    AppendLeft(out, EncryptionText(facts, entry), 10);
    out += ' ';
    AppendHex8(out, facts.crc);
    out += ' ';
    AppendDosDate(out, facts.date, facts.time);
    out += "  ";
    AppendPrintableName(out, entry.Name());
    out += '\n';
}

}  // namespace folio::zip
