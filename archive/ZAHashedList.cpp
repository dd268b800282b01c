#include "archive/ZAHashedList.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace folio {

String ZAFoldName(const String& name) {
    String folded = name;
    for (char16_t& c : folded) c = LowCaseAscii(c);
    return folded;
}

// ---- TZAStringHash ----

TZAStringHash::TZAStringHash(std::uint32_t aSize)
    : Buckets(std::max<std::uint32_t>(aSize, 1), nullptr), Size_(std::max<std::uint32_t>(aSize, 1)) {}

TZAStringHash::~TZAStringHash() { Clear(); }

std::uint32_t TZAStringHash::HashOf(const String& Key) const {
    std::uint32_t h = 0;
    for (char16_t c : Key) h = ((h << 2) | (h >> 30)) ^ static_cast<std::uint32_t>(c);
    return h;
}

std::uint32_t TZAStringHash::BucketOf(const String& Key) const { return HashOf(Key) % Size_; }

void TZAStringHash::Add(const String& Key, std::int32_t Value) {
    THashItem*& head = Buckets[BucketOf(Key)];
    head = new THashItem{head, Key, Value};
}

void TZAStringHash::Clear() {
    // Chains are freed iteratively: a hostile archive can put tens of thousands of equal names
    // into one chain.
    for (THashItem*& head : Buckets) {
        while (head != nullptr) {
            THashItem* next = head->Next;
            delete head;
            head = next;
        }
    }
}

TZAStringHash::THashItem** TZAStringHash::Find(const String& Key) {
    THashItem** link = &Buckets[BucketOf(Key)];
    while (*link != nullptr && (*link)->Key != Key) link = &(*link)->Next;
    return link;
}

TZAStringHash::THashItem* const* TZAStringHash::FindConst(const String& Key) const {
    THashItem* const* link = &Buckets[BucketOf(Key)];
    while (*link != nullptr && (*link)->Key != Key) link = &(*link)->Next;
    return link;
}

void TZAStringHash::Remove(const String& Key) {
    THashItem** link = Find(Key);
    if (*link == nullptr) return;
    THashItem* item = *link;
    *link = item->Next;
    delete item;
}

void TZAStringHash::RemoveEntry(const String& Key, std::int32_t Value) {
    THashItem** link = &Buckets[BucketOf(Key)];
    while (*link != nullptr && ((*link)->Key != Key || (*link)->Value != Value)) link = &(*link)->Next;
    if (*link == nullptr) return;
    THashItem* item = *link;
    *link = item->Next;
    delete item;
}

std::int32_t TZAStringHash::ValueOf(const String& Key) const {
    THashItem* const* link = FindConst(Key);
    return *link != nullptr ? (*link)->Value : -1;
}

// ---- TZAHashedStringList ----

String TZAHashedStringList::KeyOf(const String& s) const {
    return CaseSensitive ? s : ZAFoldName(s);
}

void TZAHashedStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError(Format(u"List index out of bounds (%d)", {static_cast<std::int64_t>(index)}));
    }
}

const String& TZAHashedStringList::Strings(int Index) const {
    CheckIndex(Index);
    return Items[static_cast<std::size_t>(Index)];
}

int TZAHashedStringList::Add(const String& S) {
    Items.push_back(S);
    const int index = Count() - 1;
    if (FValueHash != nullptr && FValueHashValid) {
        FValueHash->Add(KeyOf(S), index);
        if (static_cast<std::uint64_t>(Count()) > 5ull * FValueHash->Size()) {
            FValueHash.reset();
            FValueHashValid = false;
        }
    } else if (FValueHash == nullptr) {
        FValueHashValid = false;
    }
    FNameHashValid = false;
    return index;
}

void TZAHashedStringList::Update(int Index, const String& NewValue) {
    CheckIndex(Index);
    RebuildValueHash();
    String& slot = Items[static_cast<std::size_t>(Index)];
    FValueHash->RemoveEntry(KeyOf(slot), Index);
    slot = NewValue;
    FValueHash->Add(KeyOf(NewValue), Index);
    FNameHashValid = false;
}

void TZAHashedStringList::Delete(int Index) {
    CheckIndex(Index);
    Items.erase(Items.begin() + Index);
    FValueHashValid = false;
    FNameHashValid = false;
}

void TZAHashedStringList::Clear() {
    Items.clear();
    if (FValueHash != nullptr) {
        FValueHash->Clear();
        FValueHashValid = true;
    }
    FNameHashValid = false;
}

void TZAHashedStringList::RebuildValueHash() {
    if (FValueHash == nullptr) {
        FValueHash = std::make_unique<TZAStringHash>(
            static_cast<std::uint32_t>(std::max(Count(), 1000)));
        FValueHashValid = false;
    }
    if (FValueHashValid) return;
    FValueHash->Clear();
    for (int i = 0; i < Count(); ++i) FValueHash->Add(KeyOf(Items[static_cast<std::size_t>(i)]), i);
    FValueHashValid = true;
}

void TZAHashedStringList::RebuildNameHash() {
    if (FNameHash == nullptr) {
        FNameHash = std::make_unique<TZAStringHash>(256);
        FNameHashValid = false;
    }
    if (FNameHashValid) return;
    FNameHash->Clear();
    for (int i = 0; i < Count(); ++i) {
        const String& s = Items[static_cast<std::size_t>(i)];
        const std::size_t eq = s.find(u'=');
        if (eq != String::npos) FNameHash->Add(KeyOf(s.substr(0, eq)), i);
    }
    FNameHashValid = true;
}

int TZAHashedStringList::IndexOf(const String& S) {
    RebuildValueHash();
    return FValueHash->ValueOf(KeyOf(S));
}

int TZAHashedStringList::IndexOfName(const String& Name) {
    RebuildNameHash();
    return FNameHash->ValueOf(KeyOf(Name));
}

}  // namespace folio
