// The catalogue's name index: a string list whose lookups by whole string (IndexOf) and by the name
// part of "name=value" strings (IndexOfName) are answered from chained hash tables.
//
// Memory: a table item is twelve bytes (next, value, check) in blocks owned by the table, and the
// list's tables keep no copy of any key; an item's key is read back from the list's string at the
// item's value. A list can also keep no strings of its own and read them from a store: the
// catalogue's list reads each entry's name from the entry, so a name is held once.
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
    // Answers for a table that keeps no keys: whether the key entered with Value equals Key.
    class TKeySource {
    public:
        virtual bool KeyEquals(std::int32_t Value, const String& Key) const = 0;

    protected:
        ~TKeySource() = default;
    };

    // aSize buckets (at least one is made, so that a bucket always exists). The table keeps a
    // copy of every key.
    explicit TZAStringHash(std::uint32_t aSize);
    // The same, keeping no keys: Keys says which item matches. Keys must outlive the table and
    // answer for every value entered, as it was entered, until that item is removed or cleared.
    TZAStringHash(std::uint32_t aSize, const TKeySource& Keys);
    virtual ~TZAStringHash();
    TZAStringHash(const TZAStringHash&) = delete;
    TZAStringHash& operator=(const TZAStringHash&) = delete;

    // Puts a new item at the head of its bucket's chain; equal keys already there are kept.
    void Add(const String& Key, std::int32_t Value);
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
    static constexpr std::int32_t kNone = -1;
    struct THashItem {
        std::int32_t Next;
        std::int32_t Value;
        std::uint32_t Check;  // more bits of the key's hash: most mismatches end without a compare
    };
    struct TSpot {
        std::uint32_t Bucket;
        std::uint32_t Check;
    };

    TSpot SpotOf(const String& Key) const;
    bool Matches(std::int32_t item, const TSpot& spot, const String& Key) const;
    // The link (bucket head or an item's Next) that points at the first match, or at kNone.
    std::int32_t* FindLink(const String& Key, const std::int32_t* value);
    THashItem& Item(std::int32_t index) {
        return Blocks[static_cast<std::size_t>(index) / kBlockItems][index % kBlockItems];
    }
    const THashItem& Item(std::int32_t index) const {
        return Blocks[static_cast<std::size_t>(index) / kBlockItems][index % kBlockItems];
    }
    std::int32_t NewItem();
    void FreeItem(std::int32_t index);

    std::vector<std::int32_t> Buckets;
    std::uint32_t Size_;
    const TKeySource* KeySource = nullptr;
    std::vector<String> OwnKeys;  // by item index, only when the table keeps its keys
    // Items live in blocks and are reused after Remove and Clear, so a table of 200,000 names
    // costs a few hundred allocations, not 200,000.
    static constexpr std::int32_t kBlockItems = 1024;
    std::vector<std::unique_ptr<THashItem[]>> Blocks;
    std::int32_t Used = 0;           // items handed out since the last Clear
    std::int32_t FreeItems = kNone;  // chain of removed items, through Next
};

// Unsorted list of strings, case-insensitive (ASCII folding) unless CaseSensitive is set, with
// duplicates allowed. Changes go through Add, Update, Delete and Clear only, so that the hash
// tables can follow them.
class TZAHashedStringList {
public:
    // Where a list over a store finds its strings.
    class TStore {
    public:
        // The string at position Index (0 .. the list's Count - 1); scratch may hold it.
        virtual const String& StringAt(int Index, String& scratch) const = 0;

    protected:
        ~TStore() = default;
    };

    // A list that keeps its strings.
    TZAHashedStringList();
    // A list that keeps none: position k's string is Store's string k. Add, Update and Delete
    // then change only the count and the tables, and the caller makes the store agree with the
    // call (the new string at its position, later strings moved down) before the next call.
    explicit TZAHashedStringList(const TStore& Store);
    TZAHashedStringList(const TZAHashedStringList&) = delete;
    TZAHashedStringList& operator=(const TZAHashedStringList&) = delete;

    int Count() const { return Count_; }
    // Raises EListError outside 0 .. Count - 1.
    String Strings(int Index) const;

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
    // The tables' view of the list's keys: the whole string, or its part before the first "=".
    class TKeys : public TZAStringHash::TKeySource {
    public:
        TKeys(const TZAHashedStringList& list, bool namePart) : List(list), NamePart(namePart) {}
        bool KeyEquals(std::int32_t Value, const String& Key) const override;

    private:
        const TZAHashedStringList& List;
        bool NamePart;
    };

    // The key of s: s itself when nothing needs folding, else s folded into scratch.
    const String& KeyOf(const String& s, String& scratch) const;
    const String& StringAt(int index, String& scratch) const;
    // Enters the string just appended at index in the value table and marks the name table stale.
    void EnterAdded(const String& S, int index);
    void RebuildValueHash();
    void RebuildNameHash();
    void CheckIndex(int index) const;

    const TStore* Store = nullptr;
    std::vector<String> Items;  // the strings, when the list keeps them
    int Count_ = 0;
    TKeys FValueKeys{*this, false};
    TKeys FNameKeys{*this, true};
    std::unique_ptr<TZAStringHash> FValueHash;
    std::unique_ptr<TZAStringHash> FNameHash;
    bool FValueHashValid = true;
    bool FNameHashValid = false;
    int EmptyStrings = 0;  // strings of the list that are empty (an empty key has no other form)
};

}  // namespace folio
