// How `folio-zip list` shows an entry: the facts a line gives, the method and encryption names,
// and the line itself, formatted straight into one output buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/ZipArchiver.h"

namespace folio::zip {

// The method's name, nullptr for a method without one.
const char* MethodName(std::uint16_t method);
// The method's name, else "M" and its number.
std::string MethodText(std::uint16_t method);

// What a listing shows of an entry, read from its catalogue record when the line is written.
struct TEntryFacts {
    std::int64_t size = 0;
    std::int64_t packed = 0;
    double rate = 0;  // percent saved, 0 for an empty or grown entry
    bool encrypted = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t crc = 0;

    explicit TEntryFacts(const TZACatalogueEntry& entry)
        : size(static_cast<std::int64_t>(entry.UncompressedSize())),
          packed(static_cast<std::int64_t>(entry.CompressedSize())),
          rate(size > 0 ? std::max(0.0, (1.0 - static_cast<double>(packed) / static_cast<double>(size)) * 100.0) : 0.0),
          encrypted(entry.IsEncrypted()), date(entry.DosDate()), time(entry.DosTime()), crc(entry.Crc32()) {}
};

const char* EncryptionText(const TEntryFacts& item, const TZACatalogueEntry& entry);

void AppendNumber(std::string& out, std::int64_t value, std::size_t width);

// Appends the entry's line, as the header reads:
// "    Size   Packed  Ratio Method    Encryption CRC-32   Modified          Name"
void AppendEntryLine(std::string& out, const TZACatalogueEntry& entry, const TEntryFacts& facts);

}  // namespace folio::zip
