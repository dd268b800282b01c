// A read-only view of the open archive's catalogue, for callers that list or pick entries
// themselves (folio-zip): each entry's sizes, offset, flags, method, encryption, CRC-32, DOS
// date and time and name. The catalogue's own types stay inside the library, so its layout can
// change without breaking a caller. A view and its entries are valid until the archive closes or
// opens again; they take no lock and copy nothing.
#pragma once

#include <cstdint>

#include "archive/ZAEntryName.h"
#include "archive/ZATypes.h"
#include "platform/Strings.h"

namespace folio {

struct TDirItem;
class TZADirArray;

// One entry of the catalogue. Sizes and the offset are resolved (zip64 fields taken where the
// 32-bit ones are all ones).
class TZACatalogueEntry {
public:
    explicit TZACatalogueEntry(const TDirItem& item) : item_(&item) {}

    // The name as stored, with "/" separators; Name().str() is its display form.
    const TZAEntryName& Name() const;
    std::uint64_t UncompressedSize() const;
    std::uint64_t CompressedSize() const;
    // Absolute in the archive file (folder entries excepted: their offsets are never followed).
    std::uint64_t LocalHeaderOffset() const;
    // The general-purpose flags of the central record (bit 0 encrypted, 3 data descriptor, 11 UTF-8).
    std::uint16_t Flags() const;
    // The method the data is decoded with (for an AES entry the real one, not 99).
    std::uint16_t Method() const;
    bool IsEncrypted() const;
    // The cipher of an encrypted entry: caPkzipClassic or one of the AES strengths.
    TZACryptoAlgorithm Encryption() const;
    std::uint32_t Crc32() const;
    std::uint16_t DosDate() const;
    std::uint16_t DosTime() const;
    std::uint32_t ExternalAttributes() const;
    // A folder entry: its name ends with "/".
    bool IsFolder() const;

private:
    const TDirItem* item_;
};

class TZACatalogue {
public:
    // An empty catalogue (the archive is closed).
    TZACatalogue() = default;
    explicit TZACatalogue(TZADirArray& entries) : entries_(&entries) {}

    int Count() const;
    // Entry Index, 0 .. Count() - 1; raises EZAException neEntryIndex outside.
    TZACatalogueEntry Entry(int Index) const;
    // The entry stored under exactly this name ("/" separators), else one so named in other
    // letter case; -1 when there is none.
    int IndexOf(const String& Name) const;

private:
    TZADirArray* entries_ = nullptr;  // read only; its name search is not const
};

}  // namespace folio
