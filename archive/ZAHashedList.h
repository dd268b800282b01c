// The catalogue's name index: a string list whose lookups by whole string (IndexOf) and by the name
// part of "name=value" strings (IndexOfName) are answered from chained hash tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Strings.h"

namespace folio {

// Names as the catalogue enters and looks them up: only A-Z fold to a-z; every other code unit
// (non-ASCII letters, "/" and "\") stays as it is.
String ZAFoldName(const String& name);

// A chained hash table from strings to integers with a fixed bucket count. Keys compare exactly.
class TZAStringHash {
public:
    struct THashItem {
        THashItem* Next = nullptr;
        String Key;
        std::int32_t Value = 0;
    };

    // aSize buckets (at least one is made, so that a bucket always exists).
    explicit TZAStringHash(std::uint32_t aSize);
    virtual ~TZAStringHash();
    TZAStringHash(const TZAStringHash&) = delete;
    TZAStringHash& operator=(const TZAStringHash&) = delete;

    // Puts a new item at the head of its bucket's chain; equal keys already there are kept.
    void Add(String Key, std::int32_t Value);
    void Clear();
    // Unlinks the first item (from the chain head) whose key equals Key; nothing when none does.
    void Remove(const String& Key);
    // Unlinks the first item with this key and this value; nothing when none matches.
    void RemoveEntry(const String& Key, std::int32_t Value);
    // Value of the first item from the chain head with this key (the one added last), or -1.
    std::int32_t ValueOf(const String& Key) const;
    // h := (h rotated left by 2 in 32 bits) xor code unit, over the key's UTF-16 code units.
    virtual std::uint32_t HashOf(const String& Key) const;

    std::uint32_t Size() const { return Size_; }
    // Length of the longest chain (diagnostics and tests).
    std::uint32_t LongestChain() const;

private:
    THashItem** Find(const String& Key);
    THashItem* const* FindConst(const String& Key) const;
    std::uint32_t BucketOf(const String& Key) const;
    THashItem* NewItem();
    void FreeItem(THashItem* item);

    std::vector<THashItem*> Buckets;
    std::uint32_t Size_;
    // Items live in blocks owned by the table and are reused after Remove and Clear, so a table
    // of 200,000 names costs a few hundred allocations, not 200,000.
    static constexpr std::size_t kBlockItems = 1024;
    std::vector<std::unique_ptr<THashItem[]>> Blocks;
    std::size_t UsedInLastBlock = kBlockItems;
    std::size_t FilledBlocks = 0;  // blocks in use (the rest are kept for reuse after Clear)
    THashItem* FreeItems = nullptr;
};

// Unsorted list of strings, case-insensitive (ASCII folding) unless CaseSensitive is set, with
// duplicates allowed. Changes go through Add, Update, Delete and Clear only, so that the hash
// tables can follow them.
class TZAHashedStringList {
public:
    TZAHashedStringList() = default;
    TZAHashedStringList(const TZAHashedStringList&) = delete;
    TZAHashedStringList& operator=(const TZAHashedStringList&) = delete;

    int Count() const { return static_cast<int>(Items.size()); }
    // Raises EListError outside 0 .. Count - 1.
    const String& Strings(int Index) const;

    // Appends S and returns its index. Drops the value table once the list holds more than five
    // strings per bucket; the next lookup builds a larger one.
    int Add(const String& S);
    // The same, taking S over instead of copying it.
    int Add(String&& S);
    // Replaces the string at Index (EListError outside the list) and its value-table entry.
    void Update(int Index, const String& NewValue);
    // Removes the string at Index (EListError outside the list); later strings move down.
    void Delete(int Index);
    void Clear();
    // Index of S (the highest of equal strings after a rebuild), or -1.
    int IndexOf(const String& S);
    // Index of the string whose part before the first "=" equals Name, or -1.
    int IndexOfName(const String& Name);

    bool CaseSensitive = false;

    // Bucket count of the value table, 0 while there is none (for diagnostics and tests).
    std::uint32_t ValueHashSize() const { return FValueHash ? FValueHash->Size() : 0; }
    bool ValueHashValid() const { return FValueHash != nullptr && FValueHashValid; }
    std::uint32_t ValueHashLongestChain() const { return FValueHash ? FValueHash->LongestChain() : 0; }

private:
    // The key of s: s itself when nothing needs folding, else s folded into scratch.
    const String& KeyOf(const String& s, String& scratch) const;
    void RebuildValueHash();
    void RebuildNameHash();
    void CheckIndex(int index) const;

    std::vector<String> Items;
    std::unique_ptr<TZAStringHash> FValueHash;
    std::unique_ptr<TZAStringHash> FNameHash;
    bool FValueHashValid = true;
    bool FNameHashValid = false;
};

}  // namespace folio
