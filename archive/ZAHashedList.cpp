/*
 * Finds the list index of a string through chained hash tables instead of a walk over the list.
 * One table covers whole strings and another the part before '='; each is made when first needed
 * and refilled after a change that made it stale. The list's tables keep indexes and check values,
 * not text: a candidate is compared by reading its string back from the list, or from the outside
 * store behind it. A string must therefore still be readable under its index while its entry is
 * being looked for. Unless the list is case-sensitive, keys are folded before hashing and strings
 * while comparing.
 */
#include "archive/ZAHashedList.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Random.h"

namespace folio {

namespace {

bool IsAsciiCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }

}  // namespace

// Only A to Z change, whatever the locale: "README.Ä" becomes "readme.Ä". KeyFormEquals has to
// fold the same way, or a key would reach the right bucket and then fail the comparison.
String ZAFoldName(const String& name) {
    String folded = name;
    for (char16_t& c : folded) {
        if (IsAsciiCapital(c)) c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return folded;
}

// ---- TZAStringHash ----

TZAStringHash::TZAStringHash(std::uint32_t aSize)
    : Buckets(std::max<std::uint32_t>(aSize, 1), kNone), Size_(std::max<std::uint32_t>(aSize, 1)) {}

// Only the address of Keys is kept, so the key source must live as long as the table. With one
// set, OwnKeys stays empty.
TZAStringHash::TZAStringHash(std::uint32_t aSize, const TKeySource& Keys) : TZAStringHash(aSize) { KeySource = &Keys; }

TZAStringHash::~TZAStringHash() = default;

std::int32_t TZAStringHash::NewItem() {
    // Freed items are used again first, the last one freed before the others, so replacing entries
    // does not make the table grow.
    if (FreeItems != kNone) {
        const std::int32_t index = FreeItems;
        FreeItems = Item(index).Next;
        return index;
    }
    // Clear sets Used back to 0 but keeps the blocks, so a block is added only when the one for
    // this position does not exist yet. Adding one moves no existing item, which keeps links into
    // the items valid.
    if (Used % kBlockItems == 0 && static_cast<std::size_t>(Used / kBlockItems) == Blocks.size()) {
        Blocks.push_back(std::make_unique<THashItem[]>(kBlockItems));
    }
    if (KeySource == nullptr && static_cast<std::size_t>(Used) == OwnKeys.size()) OwnKeys.emplace_back();
    return Used++;
}

// The caller must have unlinked the item from its chain already, because Next now serves the list
// of free items.
void TZAStringHash::FreeItem(std::int32_t index) {
    if (KeySource == nullptr) OwnKeys[static_cast<std::size_t>(index)].clear();
    Item(index).Next = FreeItems;
    FreeItems = index;
}

std::uint32_t TZAStringHash::HashOf(const String& Key) const {
    std::uint32_t h = 0;
    // Rotates left by two bits, then mixes in the code unit: "ab" gives 0x61, then 0x184 ^ 0x62 =
    // 0x1E6.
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
            // Drawn into a local array first, so that a failing source leaves both halves of the
            // fixed key untouched.
            OsRandomBytes(drawn, sizeof drawn);
            k0 = drawn[0];
            k1 = drawn[1];
        } catch (const Exception&) {
            // Without an OS source the fixed key still spreads names that were not made for it.
        }
    }
};

// b must lie between 1 and 63; a shift by 64 would be undefined.
std::uint64_t Rotl64(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

std::uint64_t KeyedHash(const String& Key) {
    // Drawn at the first hash and constant from then on. A key that changed later would send
    // lookups to other buckets than the ones their entries were put in.
    static const TBucketKey key;
    std::uint64_t v0 = 0x736f6d6570736575ull ^ key.k0, v1 = 0x646f72616e646f6dull ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ key.k0, v3 = 0x7465646279746573ull ^ key.k1;
    auto round = [&] {
        v0 += v1;
        v1 = Rotl64(v1, 13);
        v1 ^= v0;
        v0 = Rotl64(v0, 32);
        v2 += v3;
        v3 = Rotl64(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl64(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl64(v1, 17);
        v1 ^= v2;
        v2 = Rotl64(v2, 32);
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
    // The last word holds the length in bytes in its top byte and the zero to three remaining
    // units below it. Five units give 10 in the top byte and the fifth unit in the low 16 bits.
    // Three units fill just 48 bits, so they never reach the length, which wraps at 256 bytes.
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

TZAStringHash::TSpot TZAStringHash::SpotOf(const String& Key) const {
    // The low bits mostly choose the bucket and the high half is kept as the check. With 1000
    // buckets, 0x2000003E9 (8589935593) gives bucket 593 and check 2. Size_ is at least 1, so the
    // remainder is defined.
    const std::uint64_t mixed = KeyedHash(Key) ^ HashOf(Key);
    return {static_cast<std::uint32_t>(mixed % Size_), static_cast<std::uint32_t>(mixed >> 32)};
}

bool TZAStringHash::Matches(std::int32_t item, const TSpot& spot, const String& Key) const {
    const THashItem& it = Item(item);
    // Different checks prove different keys, so most strangers in a chain are passed over without
    // fetching their string. Equal checks prove nothing, hence the full comparison after it.
    if (it.Check != spot.Check) return false;
    if (KeySource != nullptr) return KeySource->KeyEquals(it.Value, Key);
    return OwnKeys[static_cast<std::size_t>(item)] == Key;
}

// Walks every chain, so its cost grows with buckets and entries together; an empty table gives 0.
std::uint32_t TZAStringHash::LongestChain() const {
    std::uint32_t longest = 0;
    for (std::int32_t item : Buckets) {
        std::uint32_t length = 0;
        for (; item != kNone; item = Item(item).Next) ++length;
        longest = std::max(longest, length);
    }
    return longest;
}

// Does not look for an equal key: duplicates are all kept. The new item goes to the head of its
// chain, so ValueOf finds the latest one added.
void TZAStringHash::Add(const String& Key, std::int32_t Value) {
    const TSpot spot = SpotOf(Key);
    const std::int32_t index = NewItem();
    THashItem& item = Item(index);
    std::int32_t& head = Buckets[spot.Bucket];
    item.Next = head;
    item.Value = Value;
    item.Check = spot.Check;
    if (KeySource == nullptr) OwnKeys[static_cast<std::size_t>(index)] = Key;
    head = index;
}

void TZAStringHash::Clear() {
    std::fill(Buckets.begin(), Buckets.end(), kNone);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(OwnKeys.size()); ++i)
        OwnKeys[static_cast<std::size_t>(i)].clear();
    // The free list is dropped along with Used, since its items will be handed out again from
    // position 0. Keeping it would give out the same item twice.
    FreeItems = kNone;
    Used = 0;
}

// Returns the link that leads to the match, either the bucket's head or the Next field of the item
// before it, so a caller can unlink by writing through it. Without a match, the link returned
// holds kNone. A null value accepts any value.
std::int32_t* TZAStringHash::FindLink(const String& Key, const std::int32_t* value) {
    const TSpot spot = SpotOf(Key);
    std::int32_t* link = &Buckets[spot.Bucket];
    while (*link != kNone && !((value == nullptr || Item(*link).Value == *value) && Matches(*link, spot, Key))) {
        link = &Item(*link).Next;
    }
    return link;
}

// Takes out one entry, the latest added under Key; older duplicates stay and become visible to
// ValueOf. A key not present is ignored.
void TZAStringHash::Remove(const String& Key) {
    std::int32_t* link = FindLink(Key, nullptr);
    if (*link == kNone) return;
    const std::int32_t index = *link;
    *link = Item(index).Next;
    FreeItem(index);
}

// Among equal keys, Value picks the entry to take out: with "a" at 3 and 7, removing 3 leaves 7 to
// be found.
void TZAStringHash::RemoveEntry(const String& Key, std::int32_t Value) {
    std::int32_t* link = FindLink(Key, &Value);
    if (*link == kNone) return;
    const std::int32_t index = *link;
    *link = Item(index).Next;
    FreeItem(index);
}

std::int32_t TZAStringHash::ValueOf(const String& Key) const {
    const TSpot spot = SpotOf(Key);
    for (std::int32_t item = Buckets[spot.Bucket]; item != kNone; item = Item(item).Next) {
        if (Matches(item, spot, Key)) return Item(item).Value;
    }
    return -1;
}

// ---- TZAHashedStringList ----

TZAHashedStringList::TZAHashedStringList() = default;

TZAHashedStringList::TZAHashedStringList(const TStore& store) : Store(&store) {}

namespace {

// Whether s, folded when fold is set, equals key (which is already in key form).
bool KeyFormEquals(const char16_t* s, std::size_t length, const String& key, bool fold) {
    if (length != key.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char16_t c = s[i];
        if (fold && IsAsciiCapital(c)) c = static_cast<char16_t>(c + (u'a' - u'A'));
        if (c != key[i]) return false;
    }
    return true;
}

}  // namespace

// In the name table only the part before the first '=' counts, so "a=b=c" matches the key "a".
// RebuildNameHash cuts at the same place.
bool TZAHashedStringList::TKeys::KeyEquals(std::int32_t Value, const String& Key) const {
    String scratch;
    const String& s = List.StringAt(Value, scratch);
    std::size_t length = s.size();
    if (NamePart) {
        length = s.find(u'=');
        if (length == String::npos) return false;
    }
    return KeyFormEquals(s.data(), length, Key, !List.CaseSensitive);
}

const String& TZAHashedStringList::StringAt(int index, String& scratch) const {
    if (Store != nullptr) return Store->StringAt(index, scratch);
    return Items[static_cast<std::size_t>(index)];
}

const String& TZAHashedStringList::KeyOf(const String& s, String& scratch) const {
    // Most often no copy is made: the result is s itself, or else scratch. Both must outlive the
    // use of the returned reference.
    if (CaseSensitive || std::none_of(s.begin(), s.end(), IsAsciiCapital)) return s;
    scratch = ZAFoldName(s);
    return scratch;
}

void TZAHashedStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError(Format(u"List index out of bounds (%d)", {static_cast<std::int64_t>(index)}));
    }
}

String TZAHashedStringList::Strings(int Index) const {
    CheckIndex(Index);
    String scratch;
    return StringAt(Index, scratch);
}

int TZAHashedStringList::Add(const String& S) {
    if (Store != nullptr) {
        // With a store the text is not kept here; the store has to return it under this index when
        // a lookup compares it.
        const int index = Count_++;
        EnterAdded(S, index);
        return index;
    }
    return Add(String(S));
}

int TZAHashedStringList::Add(String&& S) {
    if (Store != nullptr) return Add(static_cast<const String&>(S));
    Items.push_back(std::move(S));
    const int index = Count_++;
    EnterAdded(Items.back(), index);
    return index;
}

void TZAHashedStringList::EnterAdded(const String& S, int index) {
    if (S.empty()) ++EmptyStrings;
    // A stale table takes no single entries, as the next rebuild enters every string anyway.
    if (FValueHash != nullptr && FValueHashValid) {
        String scratch;
        FValueHash->Add(KeyOf(S, scratch), index);
        // Past five strings a bucket on average the table is dropped, and the next lookup makes a
        // larger one. With 1000 buckets that happens at the 5001st string.
        if (static_cast<std::uint64_t>(Count()) > 5ull * FValueHash->Size()) {
            FValueHash.reset();
            FValueHashValid = false;
        }
    } else if (FValueHash == nullptr) {
        FValueHashValid = false;
    }
    FNameHashValid = false;
}

void TZAHashedStringList::Update(int Index, const String& NewValue) {
    CheckIndex(Index);
    // One entry can be exchanged only in a current table; a stale one might not hold the old
    // string under Index.
    RebuildValueHash();
    String scratch, oldScratch;
    // The old entry is found while the old string still stands at Index.
    const String& old = StringAt(Index, oldScratch);
    EmptyStrings += (NewValue.empty() ? 1 : 0) - (old.empty() ? 1 : 0);
    FValueHash->RemoveEntry(KeyOf(old, scratch), Index);
    // With a store, the owner writes the new text itself, and only after this call, since the old
    // one is read above.
    if (Store == nullptr) Items[static_cast<std::size_t>(Index)] = NewValue;
    FValueHash->Add(KeyOf(NewValue, scratch), Index);
    FNameHashValid = false;
}

void TZAHashedStringList::Delete(int Index) {
    CheckIndex(Index);
    String scratch;
    if (StringAt(Index, scratch).empty()) --EmptyStrings;
    if (Store == nullptr) Items.erase(Items.begin() + Index);
    --Count_;
    // Every later string moves down one index, while the table still holds the old ones: after
    // deleting 2 of five, 3 and 4 become 2 and 3.
    FValueHashValid = false;
    FNameHashValid = false;
}

void TZAHashedStringList::Clear() {
    Items.clear();
    Count_ = 0;
    EmptyStrings = 0;
    if (FValueHash != nullptr) {
        FValueHash->Clear();
        // An empty table matches an empty list, so strings added from here on enter it directly,
        // without a rebuild.
        FValueHashValid = true;
    }
    FNameHashValid = false;
}

void TZAHashedStringList::RebuildValueHash() {
    if (FValueHash == nullptr) {
        // At least 1000 buckets: 200 strings get 1000, 6000 strings get 6000. A table that merely
        // went stale keeps its size.
        FValueHash = std::make_unique<TZAStringHash>(static_cast<std::uint32_t>(std::max(Count(), 1000)), FValueKeys);
        FValueHashValid = false;
    }
    if (FValueHashValid) return;
    FValueHash->Clear();
    String scratch, keyScratch;
    // Entering in rising order puts the highest index of equal strings at the front, so after a
    // rebuild that is the one IndexOf returns.
    for (int i = 0; i < Count(); ++i) FValueHash->Add(KeyOf(StringAt(i, scratch), keyScratch), i);
    FValueHashValid = true;
}

void TZAHashedStringList::RebuildNameHash() {
    if (FNameHash == nullptr) {
        FNameHash = std::make_unique<TZAStringHash>(256, FNameKeys);
        FNameHashValid = false;
    }
    if (FNameHashValid) return;
    FNameHash->Clear();
    String scratch, keyScratch;
    for (int i = 0; i < Count(); ++i) {
        const String& s = StringAt(i, scratch);
        const std::size_t eq = s.find(u'=');
        // A string without '=' has no name and is left out, so IndexOfName never finds it; "=x" is
        // entered under the empty name.
        if (eq == String::npos) continue;
        const String name = s.substr(0, eq);
        FNameHash->Add(KeyOf(name, keyScratch), i);
    }
    FNameHashValid = true;
}

int TZAHashedStringList::IndexOf(const String& S) {
    // The catalogue asks for the empty name once per entry it names while loading; answered here,
    // that question no longer makes the table exist (and every later Add hash its name) during a
    // load that may never look a name up.
    if (S.empty() && EmptyStrings == 0) return -1;
    RebuildValueHash();
    String scratch;
    return FValueHash->ValueOf(KeyOf(S, scratch));
}

// Returns the index of the whole string, or -1. Any change to the list makes the name table stale,
// so the first call after one pays for a full refill.
int TZAHashedStringList::IndexOfName(const String& Name) {
    RebuildNameHash();
    String scratch;
    return FNameHash->ValueOf(KeyOf(Name, scratch));
}

}  // namespace folio
