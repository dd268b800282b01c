/*
 * Keeps the entries in a slot array that can be larger than the number in use, so ItemCount, not
 * the vector's size, decides which entries exist. The name index stores no text and reads names
 * back from the slots through StringAt, which is why renaming or removing an entry tells the index
 * first. To fill a catalogue, SetCount makes the room, then SetItem or SetItemName enters the
 * names in ascending order.
 */
#include "archive/ZADirArray.h"

#include <algorithm>

#include "archive/ZAExcept.h"

namespace folio {

// The result refers to scratch, so the next call with the same scratch overwrites it.
const String& TZADirArray::TNameStore::StringAt(int Index, String& scratch) const {
    // Positions past the slots hold nothing (the index can outlast SetCount(0)).
    if (Index < 0 || static_cast<std::size_t>(Index) >= Dir.FItems.size()) {
        scratch.clear();
        return scratch;
    }
    Dir.FItems[static_cast<std::size_t>(Index)].Name.CopyTo(scratch);
    return scratch;
}

void TZADirArray::CheckRange(int index, int nativeError) const {
    if (index < 0 || index >= ItemCount) throw EZAException(nativeError, nullptr);
}

void TZADirArray::Clear() {
    for (int i = 0; i < ItemCount; ++i) FItems[static_cast<std::size_t>(i)].ExtraFields.clear();
    ItemCount = 0;
    FItemNamesList.Clear();
}

void TZADirArray::SetCount(int Value) {
    if (Value < 0) Value = 0;
    const int reused = std::min(Value, AllocItemCount);  // slots allocated before this call
    if (AllocItemCount < Value) {
        // From an empty array, SetCount(3) doubles 500 and allocates 1000 slots; SetCount(1001)
        // then adds 2000, giving 3000. A larger request is met exactly. The step keeps its size
        // even after SetCount(0).
        AllocBy = std::min(AllocBy * 2, MaxAllocBy);
        AllocItemCount = std::max(AllocItemCount + AllocBy, Value);
        FItems.resize(static_cast<std::size_t>(AllocItemCount));
    } else if (Value == 0) {
        FItems.clear();
        FItems.shrink_to_fit();
        AllocItemCount = 0;
    }
    // Slots that come into use start empty, never with what an earlier load left in them (newly
    // allocated ones already are).
    for (int i = ItemCount; i < reused; ++i) FItems[static_cast<std::size_t>(i)] = TDirItem();
    ItemCount = Value;
}

TDirItem TZADirArray::GetItem(int Index) const {
    CheckRange(Index, neGetItemIndex);
    return FItems[static_cast<std::size_t>(Index)];
}

TDirItem* TZADirArray::GetItemPtr(int Index) {
    CheckRange(Index, neItemPtrIndex);
    return &FItems[static_cast<std::size_t>(Index)];
}

const TDirItem* TZADirArray::GetItemPtr(int Index) const {
    CheckRange(Index, neItemPtrIndex);
    return &FItems[static_cast<std::size_t>(Index)];
}

void TZADirArray::SetItem(int Index, const TDirItem& Value) {
    CheckRange(Index, neSetItemIndex);
    const int names = FItemNamesList.Count();
    // After Clear and SetCount(3), entry 0 must be set first; starting with entry 2 raises here,
    // since its name would land on position 0.
    if (Index >= names && Index != names) throw EZAException(neNameListGap, nullptr);
    if (Index < names) {
        FItemNamesList.Update(Index, ZAFoldName(Value.Name));
    } else {
        FItemNamesList.Add(ZAFoldName(Value.Name));
    }
    FItems[static_cast<std::size_t>(Index)] = Value;
}

void TZADirArray::Assign(const TZADirArray& da) {
    // Without this test, Clear would empty the source before it is copied.
    if (&da == this) return;
    Clear();
    SetCount(da.Count());
    for (int i = 0; i < da.Count(); ++i) SetItem(i, da.GetItem(i));
}

void TZADirArray::DeleteItem(int Index) {
    CheckRange(Index, neDeleteItemIndex);
    TDirItem& item = FItems[static_cast<std::size_t>(Index)];
    item.ExtraFields.clear();
    // The name must be looked up while the slot still holds it; the move below overwrites it.
    const int j = FItemNamesList.IndexOf(ZAFoldName(item.Name));
    if (j >= 0) FItemNamesList.Delete(j);
    std::move(FItems.begin() + Index + 1, FItems.begin() + ItemCount, FItems.begin() + Index);
    // A moved-from slot keeps its plain fields, such as sizes and flags, so it is reset. When the
    // last entry is deleted nothing moves, and this line alone erases it.
    FItems[static_cast<std::size_t>(ItemCount - 1)] = TDirItem();
    --ItemCount;
}

void TZADirArray::ClearTags() {
    for (int i = 0; i < ItemCount; ++i) FItems[static_cast<std::size_t>(i)].Tagged = false;
}

bool TZADirArray::FileExists(const String& FileName, int& ItemNo) {
    ItemNo = FItemNamesList.IndexOf(ZAFoldName(FileName));
    return ItemNo >= 0;
}

void TZADirArray::SetItemName(int Index, const String& Name) {
    CheckRange(Index, neItemPtrIndex);
    TDirItem& item = FItems[static_cast<std::size_t>(Index)];
    // The index reads names from the entries, so it is told before the entry changes: Update
    // finds the old name's table item through the name still in the entry.
    String folded = ZAFoldName(Name);
    const int j = FItemNamesList.IndexOf(ZAFoldName(item.Name));
    if (j < 0) {
        // Add appends, so the name reaches position Index only if entries are named in ascending
        // order, as ReadEntries does.
        FItemNamesList.Add(std::move(folded));
    } else if (j != Index) {
        throw EZAException(neNameListMismatch, nullptr);
    } else {
        FItemNamesList.Update(j, folded);
    }
    item.Name = Name;
}

}  // namespace folio
