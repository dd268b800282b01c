// The entry catalogue of an open archive: the entries in directory order (TDirItem) with a hashed
// name index beside them, so that an entry is found by name in constant time.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/ZAEntryName.h"
#include "archive/ZAHashedList.h"
#include "archive/ZATypes.h"
#include "archive/ZAZipFormat.h"
#include "platform/Strings.h"

namespace folio {

// One archive entry. A new slot has every field zero, empty or nil. The fields that only archive
// modification would fill (the old name during a rename, a per-entry password, the source file or
// stream of an addition) are not kept: nothing in this system modifies an archive, and each cost
// 16 or 32 bytes in every entry of every open catalogue.
struct TDirItem {
    TZAZipCentralDir CentralDir;                      // the central record as read; relOffsetLH absolute after loading
                                                      // (directory entries excepted)
    TZAEntryName Name;                                // decoded name, separators as stored ("/"); the only copy the
                                                      // catalogue keeps (its name index reads it from here)
    TZAEntryComment Comment;                          // entry comment, raw bytes
    std::vector<TZAExtraFieldDataBlock> ExtraFields;  // in file order, data owned by the entry
    TZAZip64ExtendedInfo Zip64ExtInfo;
    TZACryptoAlgorithm ZAEncryptionAlgorithm = caPkzipClassic;
    bool bHugeFile = false;  // the entry has a zip64 extended information field
    bool Modified = false;
    bool Tagged = false;  // selection mark of the extraction drivers
    TZAProcessOperation Operation = poAdd;
    std::uint16_t CompressionMethod = 0;  // method the data is decoded with (AES: the real one)
    std::int32_t Position = 0;
    std::uint8_t CompressionMode = 0;
    bool UseOldRijndael = false;

    // The entry's facts as the format defines them: each from its field in the central record, or
    // from the zip64 extended information field where that field is all ones. Everything after
    // the directory reader asks these instead of the fields.
    std::uint64_t CompressedSize() const {
        return CentralDir.compSize == kNoZip32Value ? Zip64ExtInfo.compSize : CentralDir.compSize;
    }
    std::uint64_t UncompressedSize() const {
        return CentralDir.unCompSize == kNoZip32Value ? Zip64ExtInfo.uncompSize : CentralDir.unCompSize;
    }
    // Absolute after loading (directory entries excepted; their offsets are never followed).
    std::uint64_t LocalHeaderOffset() const {
        return CentralDir.relOffsetLH == kNoZip32Value ? Zip64ExtInfo.relOffsetLH : CentralDir.relOffsetLH;
    }
    // The disk holding the entry's local header. An all-ones field is answered from the zip64 field
    // only in an archive with zip64 end records (archiveIsZip64); elsewhere it means disk 0.
    std::uint32_t DiskNumber(bool archiveIsZip64) const {
        if (CentralDir.diskNumberStart != kNoZip16Value) return CentralDir.diskNumberStart;
        return archiveIsZip64 ? Zip64ExtInfo.diskNumberStart : 0;
    }
    bool IsEncrypted() const { return (CentralDir.genPurposeFlag & kZipFlagEncrypted) != 0; }
    bool IsDirectory() const { return (CentralDir.externalAttr & kDosDirectoryAttribute) != 0; }
};

// Growable array of entries with the name index. Invariant after every operation except SetCount:
// the index holds Count names and position k is entry k's folded name. Errors are EZAException
// without a component name.
class TZADirArray {
public:
    TZADirArray() : FItemNamesList(FNameStore) {}
    TZADirArray(const TZADirArray&) = delete;
    TZADirArray& operator=(const TZADirArray&) = delete;

    // Empties the catalogue and its index; the slots stay allocated.
    void Clear();
    int GetCount() const { return ItemCount; }
    int Count() const { return ItemCount; }
    // Grows the slot array in doubling steps (500 doubled first, at most 10000 per step); 0
    // releases every slot. Slots that come into use start empty. The name index is not changed.
    void SetCount(int Value);
    // A copy of entry Index; neGetItemIndex outside 0 .. Count - 1.
    TDirItem GetItem(int Index) const;
    // The stored entry itself, valid until the catalogue changes size; neItemPtrIndex outside
    // 0 .. Count - 1.
    TDirItem* GetItemPtr(int Index);
    const TDirItem* GetItemPtr(int Index) const;
    // Replaces entry Index with a copy of Value and enters its name; neSetItemIndex outside
    // 0 .. Count - 1, neNameListGap when Index lies beyond the end of the name index.
    void SetItem(int Index, const TDirItem& Value);
    // Makes this catalogue a copy of da.
    void Assign(const TZADirArray& da);
    // Removes entry Index (neDeleteItemIndex outside 0 .. Count - 1); later entries move down.
    void DeleteItem(int Index);
    void ClearTags();
    // Looks FileName up with ASCII folding; ItemNo receives the entry index or -1.
    bool FileExists(const String& FileName, int& ItemNo);
    // Names entry Index and keeps the index in step: neNameListMismatch when the entry's current name
    // is found at another position; neItemPtrIndex outside 0 .. Count - 1.
    void SetItemName(int Index, const String& Name);

    int AllocatedCount() const { return AllocItemCount; }
    int GrowthStep() const { return AllocBy; }
    TZAHashedStringList& NameIndex() { return FItemNamesList; }

private:
    void CheckRange(int index, int nativeError) const;

    // The name index keeps no names: position k's string is entry k's Name, and the index's
    // ASCII folding makes it the folded name the index stands for.
    class TNameStore : public TZAHashedStringList::TStore {
    public:
        explicit TNameStore(const TZADirArray& dir) : Dir(dir) {}
        const String& StringAt(int Index, String& scratch) const override;

    private:
        const TZADirArray& Dir;
    };

    std::vector<TDirItem> FItems;
    TNameStore FNameStore{*this};
    TZAHashedStringList FItemNamesList;
    std::int32_t AllocBy = 500;
    [[maybe_unused]] std::int32_t deAllocBy = 100;  // kept with its value; nothing shrinks by it
    std::int32_t MaxAllocBy = 10000;
    std::int32_t AllocItemCount = 0;
    std::int32_t ItemCount = 0;
};

}  // namespace folio
