#include "archive/ZAHashedList.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Random.h"

namespace folio {

namespace {

bool IsAsciiCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }

}  // namespace

String ZAFoldName(const String& name) {
    String folded = name;
    for (char16_t& c : folded) {
        if (IsAsciiCapital(c)) c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return folded;
}

// ---- TZAStringHash ----

TZAStringHash::TZAStringHash(std::uint32_t aSize)
    : Buckets(std::max<std::uint32_t>(aSize, 1), nullptr), Size_(std::max<std::uint32_t>(aSize, 1)) {}

TZAStringHash::~TZAStringHash() = default;

TZAStringHash::THashItem* TZAStringHash::NewItem() {
    if (FreeItems != nullptr) {
        THashItem* item = FreeItems;
        FreeItems = item->Next;
        return item;
    }
    if (UsedInLastBlock == kBlockItems) {
        if (FilledBlocks == Blocks.size()) Blocks.push_back(std::make_unique<THashItem[]>(kBlockItems));
        ++FilledBlocks;
        UsedInLastBlock = 0;
    }
    return &Blocks[FilledBlocks - 1][UsedInLastBlock++];
}

void TZAStringHash::FreeItem(THashItem* item) {
    item->Key.clear();
    item->Next = FreeItems;
    FreeItems = item;
}

std::uint32_t TZAStringHash::HashOf(const String& Key) const {
    std::uint32_t h = 0;
    for (char16_t c : Key) h = ((h << 2) | (h >> 30)) ^ static_cast<std::uint32_t>(c);
    return h;
}

namespace {

// HashOf is trivially inverted: an archive can hold tens of thousands of distinct names that all
// hash to 0, and with them every chain walk of a load becomes a walk over the whole directory.
// The bucket therefore also mixes in SipHash-1-3 under a key drawn once per process, which an
// archive cannot predict. Equal keys still share a bucket and keep their order in it, so every
// lookup finds what it found before; only the spread over the buckets changes.
struct TBucketKey {
    std::uint64_t k0 = 0x0706050403020100ull;
    std::uint64_t k1 = 0x0F0E0D0C0B0A0908ull;
    TBucketKey() {
        std::uint64_t drawn[2];
        try {
            OsRandomBytes(drawn, sizeof drawn);
            k0 = drawn[0];
            k1 = drawn[1];
        } catch (const Exception&) {
            // Without an OS source the fixed key still spreads names that were not made for it.
        }
    }
};

std::uint64_t Rotl64(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

std::uint64_t KeyedHash(const String& Key) {
    static const TBucketKey key;
    std::uint64_t v0 = 0x736f6d6570736575ull ^ key.k0, v1 = 0x646f72616e646f6dull ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ key.k0, v3 = 0x7465646279746573ull ^ key.k1;
    auto round = [&] {
        v0 += v1; v1 = Rotl64(v1, 13); v1 ^= v0; v0 = Rotl64(v0, 32);
        v2 += v3; v3 = Rotl64(v3, 16); v3 ^= v2;
        v0 += v3; v3 = Rotl64(v3, 21); v3 ^= v0;
        v2 += v1; v1 = Rotl64(v1, 17); v1 ^= v2; v2 = Rotl64(v2, 32);
    };
    auto absorb = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    };
    // Four UTF-16 code units make one 64-bit word.
    std::size_t i = 0;
    for (; i + 4 <= Key.size(); i += 4) {
        absorb(static_cast<std::uint64_t>(Key[i]) | static_cast<std::uint64_t>(Key[i + 1]) << 16 |
               static_cast<std::uint64_t>(Key[i + 2]) << 32 | static_cast<std::uint64_t>(Key[i + 3]) << 48);
    }
    std::uint64_t last = static_cast<std::uint64_t>(Key.size() * 2) << 56;
    for (int shift = 0; i < Key.size(); ++i, shift += 16) last |= static_cast<std::uint64_t>(Key[i]) << shift;
    absorb(last);
    v2 ^= 0xFF;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

std::uint32_t TZAStringHash::BucketOf(const String& Key) const {
    const std::uint64_t mixed = KeyedHash(Key) ^ HashOf(Key);
    return static_cast<std::uint32_t>(mixed % Size_);
}

std::uint32_t TZAStringHash::LongestChain() const {
    std::uint32_t longest = 0;
    for (const THashItem* item : Buckets) {
        std::uint32_t length = 0;
        for (; item != nullptr; item = item->Next) ++length;
        longest = std::max(longest, length);
    }
    return longest;
}

void TZAStringHash::Add(String Key, std::int32_t Value) {
    THashItem*& head = Buckets[BucketOf(Key)];
    THashItem* item = NewItem();
    item->Next = head;
    item->Key = std::move(Key);
    item->Value = Value;
    head = item;
}

void TZAStringHash::Clear() {
    std::fill(Buckets.begin(), Buckets.end(), nullptr);
    FreeItems = nullptr;
    FilledBlocks = 0;
    UsedInLastBlock = kBlockItems;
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
    FreeItem(item);
}

void TZAStringHash::RemoveEntry(const String& Key, std::int32_t Value) {
    THashItem** link = &Buckets[BucketOf(Key)];
    while (*link != nullptr && ((*link)->Key != Key || (*link)->Value != Value)) link = &(*link)->Next;
    if (*link == nullptr) return;
    THashItem* item = *link;
    *link = item->Next;
    FreeItem(item);
}

std::int32_t TZAStringHash::ValueOf(const String& Key) const {
    THashItem* const* link = FindConst(Key);
    return *link != nullptr ? (*link)->Value : -1;
}

// ---- TZAHashedStringList ----

const String& TZAHashedStringList::KeyOf(const String& s, String& scratch) const {
    if (CaseSensitive || std::none_of(s.begin(), s.end(), IsAsciiCapital)) return s;
    scratch = ZAFoldName(s);
    return scratch;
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

int TZAHashedStringList::Add(const String& S) { return Add(String(S)); }

int TZAHashedStringList::Add(String&& S) {
    Items.push_back(std::move(S));
    const int index = Count() - 1;
    if (FValueHash != nullptr && FValueHashValid) {
        String scratch;
        FValueHash->Add(KeyOf(Items.back(), scratch), index);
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
    String scratch;
    FValueHash->RemoveEntry(KeyOf(slot, scratch), Index);
    slot = NewValue;
    FValueHash->Add(KeyOf(NewValue, scratch), Index);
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
    String scratch;
    for (int i = 0; i < Count(); ++i) FValueHash->Add(KeyOf(Items[static_cast<std::size_t>(i)], scratch), i);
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
        if (eq == String::npos) continue;
        const String name = s.substr(0, eq);
        String scratch;
        FNameHash->Add(KeyOf(name, scratch), i);
    }
    FNameHashValid = true;
}

int TZAHashedStringList::IndexOf(const String& S) {
    RebuildValueHash();
    String scratch;
    return FValueHash->ValueOf(KeyOf(S, scratch));
}

int TZAHashedStringList::IndexOfName(const String& Name) {
    RebuildNameHash();
    String scratch;
    return FNameHash->ValueOf(KeyOf(Name, scratch));
}

}  // namespace folio
