/*
 * Turns the library's internal TDirItem records into plain values, reading the stored entry afresh
 * at each call. The sizes and the offset go through TDirItem's own methods, which settle the zip64
 * choice, while the flags, CRC-32, date and time are raw fields of the central record. A null
 * entries_ stands for a closed archive and reads as an empty catalogue.
 */
#include "archive/ZACatalogue.h"

#include "archive/ZADirArray.h"
#include "archive/ZAExcept.h"

namespace folio {

const TZAEntryName& TZACatalogueEntry::Name() const { return item_->Name; }
std::uint64_t TZACatalogueEntry::UncompressedSize() const { return item_->UncompressedSize(); }
std::uint64_t TZACatalogueEntry::CompressedSize() const { return item_->CompressedSize(); }
std::uint64_t TZACatalogueEntry::LocalHeaderOffset() const { return item_->LocalHeaderOffset(); }
std::uint16_t TZACatalogueEntry::Flags() const { return item_->CentralDir.genPurposeFlag; }
std::uint16_t TZACatalogueEntry::Method() const { return item_->CompressionMethod; }
bool TZACatalogueEntry::IsEncrypted() const { return item_->IsEncrypted(); }
TZACryptoAlgorithm TZACatalogueEntry::Encryption() const { return item_->ZAEncryptionAlgorithm; }
std::uint32_t TZACatalogueEntry::Crc32() const { return item_->CentralDir.crc32; }
std::uint16_t TZACatalogueEntry::DosDate() const { return item_->CentralDir.lastModDate; }
std::uint16_t TZACatalogueEntry::DosTime() const { return item_->CentralDir.lastModTime; }
std::uint32_t TZACatalogueEntry::ExternalAttributes() const { return item_->CentralDir.externalAttr; }
bool TZACatalogueEntry::IsFolder() const { return !item_->Name.empty() && item_->Name.back() == u'/'; }

int TZACatalogue::Count() const { return entries_ == nullptr ? 0 : entries_->Count(); }

TZACatalogueEntry TZACatalogue::Entry(int Index) const {
    // With a closed archive Count() is 0, so every index raises here and the null entries_ is not
    // dereferenced below.
    if (Index < 0 || Index >= Count()) throw EZAException(neEntryIndex, nullptr);
    return TZACatalogueEntry(*entries_->GetItemPtr(Index));
}

int TZACatalogue::IndexOf(const String& Name) const {
    if (entries_ == nullptr) return -1;
    // The name index folds letter case: its hit is the entry sought unless two names differ in
    // case only, and no exact name exists without a folded one.
    int index = -1;
    if (!entries_->FileExists(Name, index) || index < 0) return -1;
    if (entries_->GetItemPtr(index)->Name == Name) return index;
    // With both "A.txt" and "a.txt" stored, a search for "a.txt" may hit "A.txt" first; only this
    // scan then finds the exact spelling.
    for (int i = 0; i < entries_->Count(); ++i)
        if (entries_->GetItemPtr(i)->Name == Name) return i;
    return index;
}

}  // namespace folio
