// The entry catalogue and its hashed name index: hashing, lookups, rebuild thresholds, growth steps
// and the errors of every out-of-range access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ZAConst.h"
#include "archive/ZADirArray.h"
#include "archive/ZAExcept.h"
#include "archive/ZAHashedList.h"
#include "platform/Exceptions.h"

namespace folio {
namespace {

// Runs f and turns its outcome into a number a test can compare: the NativeError of the
// EZAException it raised, or -1 when it returned normally. An exception of an unrelated type is
// not caught here, so it reaches GoogleTest and fails the test.
int NativeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EZAException& e) {
        // Catalogue errors carry no component name: the message starts with the table text.
        EXPECT_EQ(e.Message().rfind(ZAMessageText(e.ErrorCode), 0), 0u) << U8(e.Message());
        return e.NativeError;
    }
    // The numbers expected from this helper are all positive, so -1 for a call that raised nothing
    // can never pass as one of them.
    return -1;
}

// ---- TZAStringHash ----

struct HashCase {
    // Becomes the last part of the test's name, so labels must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* label;
    const char16_t* key;
    std::uint32_t hash;
};

class HashOfKey : public ::testing::TestWithParam<HashCase> {};

// For "ab" the steps are 0x61, then 0x61 rotated to 0x184, xor 0x62, which gives 0x1E6. For the
// two units 0xFFFF and 'a' it is 0x3FFFC xor 0x61 = 0x3FF9D, so bits above the sixteenth have to
// survive.
TEST_P(HashOfKey, RotatesLeftByTwoAndXorsEachCodeUnit) {
    // HashOf gives the full 32-bit value, not a bucket number: even with a single bucket the
    // results are values such as 0x1E6.
    TZAStringHash table(1);
    EXPECT_EQ(table.HashOf(GetParam().key), GetParam().hash);
}

// Expected values worked by hand: h = rotl(h, 2) ^ c.
INSTANTIATE_TEST_SUITE_P(
    Keys, HashOfKey,
    ::testing::Values(
        HashCase{"Empty", u"", 0}, HashCase{"A", u"a", 0x61}, HashCase{"Ab", u"ab", 0x1E6},
        // 16 rotations wrap around: 'a' rotated by 32 bits is 'a' again.
        HashCase{"SixteenPlusOne",
                 u"a\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000\x0000",
                 0x61},
        HashCase{"NonAscii", u"\x00FC", 0xFC},
        HashCase{"HighUnit",
                 u"\xFFFF"
                 u"a",
                 0x3FF9D}),
    [](const ::testing::TestParamInfo<HashCase>& testInfo) { return testInfo.param.label; });

// Equal keys behave as a stack: each Remove uncovers the value added before it, here 2, then 1,
// then -1 for a key that is no longer there.
TEST(TZAStringHash, AmongEqualKeysTheLastAddedIsFoundAndRemoveTakesItFirst) {
    TZAStringHash table(7);
    table.Add(u"k", 1);
    table.Add(u"k", 2);
    EXPECT_EQ(table.ValueOf(u"k"), 2);
    table.Remove(u"k");
    EXPECT_EQ(table.ValueOf(u"k"), 1);
    table.Remove(u"k");
    EXPECT_EQ(table.ValueOf(u"k"), -1);
    table.Remove(u"k");  // nothing left: no effect
}

// Holds 101 keys in 3 buckets, so most of them share a chain and a lookup has to compare the keys
// themselves. Size counts buckets, not keys, which is why it is still 3 after Clear.
TEST(TZAStringHash, KeysCompareExactlyAndClearEmptiesEveryBucket) {
    TZAStringHash table(3);
    table.Add(u"Name", 5);
    EXPECT_EQ(table.ValueOf(u"name"), -1);
    EXPECT_EQ(table.ValueOf(u"Name"), 5);
    for (int i = 0; i < 100; ++i) table.Add(String(u"x") + IntToStr(i), i);
    EXPECT_EQ(table.ValueOf(u"x42"), 42);
    table.Clear();
    EXPECT_EQ(table.ValueOf(u"x42"), -1);
    EXPECT_EQ(table.Size(), 3u);
}

// A requested size of zero must still leave a place to put a key, so that callers need no check of
// their own before Add and ValueOf.
TEST(TZAStringHash, ZeroBucketsStillWorks) {
    TZAStringHash table(0);
    table.Add(u"a", 1);
    EXPECT_EQ(table.ValueOf(u"a"), 1);
}

// All 200000 entries land in the one bucket. The point of the test is the destructor at the end of
// the scope: a free that called itself once per entry would need a stack 200000 frames deep and
// would crash rather than fail an expectation.
TEST(TZAStringHash, LongChainOfEqualKeysIsFreedWithoutRecursion) {
    TZAStringHash table(1);
    for (int i = 0; i < 200000; ++i) table.Add(u"same", i);
    EXPECT_EQ(table.ValueOf(u"same"), 199999);
}

// With a1 = a2 = 0x100, h is 0x400 ^ 0x100 = 0x500 and the third unit is 0x1400. HashOf then goes
// 0x100, 0x500, 0x1400 ^ 0x1400 = 0. The names differ in their first two units, so they are 30000
// distinct strings with one HashOf value.
TEST(TZAStringHash, NamesMadeToCollideInHashOfStillSpreadOverTheBuckets) {
    // "a1 a2 c" with c = rotl(rotl(a1, 2) ^ a2, 2) hashes to 0 for every a1 < 0x1000, a2 < 0x4000.
    TZAHashedStringList list;
    // Used for its HashOf alone, to prove that each generated name really collides before the
    // list's own spreading is judged.
    TZAStringHash probe(1);
    // Sixteen values of a2 for each a1 make 30000 names by a1 = 0x852, so h stays below 0x4000 and
    // h << 2 still fits one 16-bit unit. A larger h would lose its top bits in the cast and the
    // name would no longer hash to 0.
    for (char16_t a1 = 0x100; list.Count() < 30000; ++a1) {
        for (char16_t a2 = 0x100; a2 < 0x110 && list.Count() < 30000; ++a2) {
            const std::uint32_t h = (static_cast<std::uint32_t>(a1) << 2) ^ a2;
            const String name{a1, a2, static_cast<char16_t>(h << 2)};
            ASSERT_EQ(probe.HashOf(name), 0u);
            list.Add(name);
        }
    }
    // This lookup comes before the size checks because it is what builds the table. The name
    // sought is the first one generated, hence index 0.
    EXPECT_EQ(list.IndexOf(String{0x100, 0x100, static_cast<char16_t>(((0x100 << 2) ^ 0x100) << 2)}), 0);
    EXPECT_EQ(list.ValueHashSize(), 30000u);
    // 30000 names in 30000 buckets average one each. If the list chose buckets by HashOf, all the
    // names would sit in a single chain of 30000.
    EXPECT_LT(list.ValueHashLongestChain(), 40u);
}

// ---- TZAHashedStringList ----

TEST(TZAHashedStringList, IndexOfFoldsAsciiOnly) {
    TZAHashedStringList list;
    list.Add(u"config.ini");
    // The literal is split because a hex escape takes in every hex digit that follows: the b and e
    // of "ber" would otherwise become part of the character code.
    list.Add(
        u"\x00FC"
        u"ber.txt");
    EXPECT_EQ(list.IndexOf(u"CONFIG.INI"), 0);
    EXPECT_EQ(list.IndexOf(u"\x00DC"
                           u"ber.txt"),
              -1);  // Ü is not folded to ü
    EXPECT_EQ(list.IndexOf(u"\x00FC"
                           u"BER.TXT"),
              1);
    EXPECT_EQ(list.IndexOf(u"config\\ini"), -1);
}

TEST(TZAHashedStringList, CaseSensitiveListComparesExactly) {
    TZAHashedStringList list;
    // Set while the list is still empty, so no string has been entered under the folding rule that
    // the other tests rely on by default.
    list.CaseSensitive = true;
    list.Add(u"Readme");
    EXPECT_EQ(list.IndexOf(u"readme"), -1);
    EXPECT_EQ(list.IndexOf(u"Readme"), 0);
}

// The first lookup finds the later "a" at 2. Deleting index 0 leaves b, a, so every remaining
// string moves down by one and the stored positions have to follow.
TEST(TZAHashedStringList, DuplicatesGiveTheHighestIndexAfterARebuild) {
    TZAHashedStringList list;
    list.Add(u"a");
    list.Add(u"b");
    list.Add(u"a");
    EXPECT_EQ(list.IndexOf(u"a"), 2);
    list.Delete(0);  // tables invalid: rebuilt from the list
    EXPECT_EQ(list.IndexOf(u"a"), 1);
    EXPECT_EQ(list.IndexOf(u"b"), 0);
}

// The list goes through a / a, "", b / a, c, b / a, c, "" / a, c and is finally cleared, so an
// empty string arrives by Add and Update and leaves by Update, Delete and Clear. Each way has to
// keep the answer for the empty string right.
TEST(TZAHashedStringList, TheEmptyStringIsFoundExactlyWhileTheListHoldsOne) {
    TZAHashedStringList list;
    list.Add(u"a");
    EXPECT_EQ(list.IndexOf(u""), -1);
    list.Add(u"");
    list.Add(u"b");
    EXPECT_EQ(list.IndexOf(u""), 1);
    list.Update(1, u"c");
    EXPECT_EQ(list.IndexOf(u""), -1);
    list.Update(2, u"");
    EXPECT_EQ(list.IndexOf(u""), 2);
    list.Delete(2);
    EXPECT_EQ(list.IndexOf(u""), -1);
    list.Add(u"");
    list.Clear();
    EXPECT_EQ(list.IndexOf(u""), -1);
}

// Filling a catalogue of 6000 entries must not pay for a table on the way. Size 0 means that no
// table exists, so it has to be read before the first FileExists, which builds one with a bucket
// for each of the 6000 names.
TEST(TZADirArray, NamingEntriesInOrderMakesNoTableUntilANameIsLookedUp) {
    TZADirArray dir;
    dir.SetCount(6000);
    for (int i = 0; i < dir.Count(); ++i) dir.SetItemName(i, u"Page" + IntToStr(i) + u".html");
    EXPECT_EQ(dir.NameIndex().ValueHashSize(), 0u);
    int at = -1;
    EXPECT_TRUE(dir.FileExists(u"page5999.HTML", at));
    EXPECT_EQ(at, 5999);
    EXPECT_EQ(dir.NameIndex().ValueHashSize(), 6000u);
    EXPECT_TRUE(dir.FileExists(u"PAGE0.html", at));
    EXPECT_EQ(at, 0);
}

// A list of one string still gets 1000 buckets. An Add made while the table exists enters the new
// string in it, so the table stays valid and the next lookup needs no rebuild.
TEST(TZAHashedStringList, FirstLookupBuildsAThousandBucketsThenAddsFollowTheTable) {
    TZAHashedStringList list;
    EXPECT_EQ(list.ValueHashSize(), 0u);
    list.Add(u"x");
    EXPECT_EQ(list.IndexOf(u"x"), 0);
    EXPECT_EQ(list.ValueHashSize(), 1000u);
    list.Add(u"y");
    EXPECT_TRUE(list.ValueHashValid());
    EXPECT_EQ(list.IndexOf(u"y"), 1);
}

// The table made for the empty list keeps its 1000 buckets through 5000 strings. String 5001
// discards it instead of lengthening the chains, and the next lookup builds one with 5001 buckets.
// Until then the size reads 0.
TEST(TZAHashedStringList, The5001stStringDropsTheTableAndTheNextLookupBuildsOneAsLargeAsTheList) {
    TZAHashedStringList list;
    list.IndexOf(u"nothing");  // creates the 1000-bucket table
    for (int i = 0; i < 5000; ++i) list.Add(u"n" + IntToStr(i));
    EXPECT_EQ(list.ValueHashSize(), 1000u);
    EXPECT_TRUE(list.ValueHashValid());
    list.Add(u"n5000");
    EXPECT_EQ(list.ValueHashSize(), 0u);
    EXPECT_EQ(list.IndexOf(u"N4999"), 4999);
    EXPECT_EQ(list.ValueHashSize(), 5001u);
    // A step of 97 samples positions from 0 to 4947, enough to show that the rebuilt table holds
    // names from all over the list.
    for (int i = 0; i <= 5000; i += 97) EXPECT_EQ(list.IndexOf(u"n" + IntToStr(i)), i);
}

TEST(TZAHashedStringList, UpdateReplacesOnlyTheEntryOfItsIndex) {
    TZAHashedStringList list;
    list.Add(u"a");
    list.Add(u"a");
    // Builds the table first, so that Update has to change an existing one instead of leaving the
    // work to a later rebuild.
    list.IndexOf(u"a");
    // The entry to take out is the one with index 0, although a lookup of "a" finds index 1.
    // Removing by key alone would drop the newer entry and leave "a" pointing at 0, where "c" now
    // stands.
    list.Update(0, u"c");
    EXPECT_EQ(list.IndexOf(u"a"), 1);
    EXPECT_EQ(list.IndexOf(u"C"), 0);
    EXPECT_EQ(list.Strings(0), u"c");
}

TEST(TZAHashedStringList, UpdateWithoutTableBuildsItFirst) {
    TZAHashedStringList list;
    list.Add(u"a");
    list.Add(u"b");
    list.Update(1, u"z");
    EXPECT_EQ(list.IndexOf(u"b"), -1);
    EXPECT_EQ(list.IndexOf(u"z"), 1);
    EXPECT_EQ(list.IndexOf(u"a"), 0);
}

// A lookup after Clear must find nothing left from before, and positions start again at 0 for the
// next string added.
TEST(TZAHashedStringList, ClearKeepsAValidEmptyTable) {
    TZAHashedStringList list;
    list.Add(u"a");
    list.IndexOf(u"a");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOf(u"a"), -1);
    list.Add(u"q");
    EXPECT_EQ(list.IndexOf(u"q"), 0);
}

// The name is what stands before the first equals sign: "other=1=2" is found as "other" and not as
// "other=1", and "plain" has no name at all. After Delete(0) the list is plain, other=1=2, so
// "other" moves from 2 to 1.
TEST(TZAHashedStringList, IndexOfNameFindsNameValuePairsAddedBeforeAndAfter) {
    TZAHashedStringList list;
    list.Add(u"Key=value");
    list.Add(u"plain");
    EXPECT_EQ(list.IndexOfName(u"key"), 0);
    EXPECT_EQ(list.IndexOfName(u"plain"), -1);
    list.Add(u"other=1=2");
    EXPECT_EQ(list.IndexOfName(u"OTHER"), 2);
    EXPECT_EQ(list.IndexOfName(u"other=1"), -1);
    list.Update(0, u"renamed=x");
    EXPECT_EQ(list.IndexOfName(u"key"), -1);
    EXPECT_EQ(list.IndexOfName(u"renamed"), 0);
    list.Delete(0);
    EXPECT_EQ(list.IndexOfName(u"other"), 1);
}

// With one string in the list, index 1 is the first one past the end. The count at the end shows
// that the failed Update and Delete left the list as it was.
TEST(TZAHashedStringList, OutOfRangeIndexRaisesTheListError) {
    TZAHashedStringList list;
    list.Add(u"a");
    EXPECT_THROW(list.Strings(1), EListError);
    EXPECT_THROW(list.Update(-1, u"x"), EListError);
    EXPECT_THROW(list.Delete(5), EListError);
    EXPECT_EQ(list.Count(), 1);
}

// A list over a store keeps no strings: the caller changes the store beside each call, and every
// answer is the one a list keeping its strings gives.
class VectorStore : public TZAHashedStringList::TStore {
public:
    // Returns a reference to the vector's own element, so the caller's String is not needed here.
    // The reference is good only until the vector is next changed.
    const String& StringAt(int Index, String&) const override { return strings[static_cast<std::size_t>(Index)]; }
    std::vector<String> strings;
};

TEST(TZAHashedStringList, AListOverAStoreAnswersAsAListKeepingItsStrings) {
    // Declared before the list that reads from it, so that it is destroyed after that list.
    VectorStore store;
    TZAHashedStringList viewed(store);
    TZAHashedStringList kept;
    // The string goes into the store before Add, so it can already be read there during the call.
    // For Update and Delete below the order is reversed: the store changes after the call, and the
    // old string is still in place while the list works.
    auto add = [&](const String& s) {
        store.strings.push_back(s);
        EXPECT_EQ(viewed.Add(s), kept.Add(s));
    };
    for (const char16_t* s : {u"Key=1", u"dup", u"other", u"DUP", u"k2=v"}) add(s);
    // "dup" and "DUP" fold to the same key, so both lists answer 3, the later one. The lookup also
    // makes the tables, so the Update that follows works on existing ones.
    EXPECT_EQ(viewed.IndexOf(u"dup"), kept.IndexOf(u"dup"));
    viewed.Update(1, u"renamed");
    kept.Update(1, u"renamed");
    store.strings[1] = u"renamed";
    for (const char16_t* s : {u"dup", u"RENAMED", u"other", u"nothing"})
        EXPECT_EQ(viewed.IndexOf(s), kept.IndexOf(s)) << U8(s);
    EXPECT_EQ(viewed.IndexOfName(u"KEY"), 0);
    // Leaves renamed, other, DUP, k2=v, so in the checks below "dup" is at 2, "renamed" at 0 and
    // "k2" at 3 in both lists.
    viewed.Delete(0);
    kept.Delete(0);
    store.strings.erase(store.strings.begin());
    for (const char16_t* s : {u"dup", u"renamed", u"k2=v"}) EXPECT_EQ(viewed.IndexOf(s), kept.IndexOf(s)) << U8(s);
    EXPECT_EQ(viewed.IndexOfName(u"k2"), kept.IndexOfName(u"k2"));
    EXPECT_EQ(viewed.IndexOfName(u"key"), -1);
    EXPECT_EQ(viewed.Strings(2), kept.Strings(2));
    EXPECT_EQ(viewed.Count(), kept.Count());
}

// The characters @ and [ stand right before A and right after Z, and ` and { do the same for the
// small letters, so a range that is off by one at either end shows up here.
TEST(ZAFoldName, OnlyAsciiCapitalsChange) {
    EXPECT_EQ(ZAFoldName(u"AZaz@[`{\x00C4\x0130/\\"), u"azaz@[`{\x00C4\x0130/\\");
}

// ---- TZADirArray ----

TDirItem Named(const String& name) {
    TDirItem item;
    item.Name = name;
    return item;
}

// Sizes the catalogue first, because SetCount makes slots but enters no names. The names are then
// set from 0 upwards, as each new one has to land at the end of the name list.
void Fill(TZADirArray& dir, std::initializer_list<const char16_t*> names) {
    dir.SetCount(static_cast<int>(names.size()));
    int i = 0;
    for (const char16_t* name : names) dir.SetItemName(i++, name);
}

struct GrowthCase {
    const char* label;
    std::vector<int> counts;  // SetCount calls in order
    int allocated;            // slots afterwards
};

class CatalogueGrowth : public ::testing::TestWithParam<GrowthCase> {};

// The slots grow by 1000, 2000, 4000, 8000 and then 10000 at a time, for totals of 1000, 3000,
// 7000, 15000, 25000 and 35000. The counts in the cases are one above such a total, the smallest
// value that forces the next step.
TEST_P(CatalogueGrowth, DoublesTheStepUpTo10000) {
    TZADirArray dir;
    for (int count : GetParam().counts) dir.SetCount(count);
    EXPECT_EQ(dir.AllocatedCount(), GetParam().allocated);
    // A negative count is taken as zero, so the expected count is cut off at 0.
    EXPECT_EQ(dir.Count(), std::max(GetParam().counts.back(), 0));
}

// A count beyond the next step gets exactly the slots it asks for, as 50000 does. Shrinking to 10
// keeps all 1000 slots, while a count of zero gives them back.
INSTANTIATE_TEST_SUITE_P(Steps, CatalogueGrowth,
                         ::testing::Values(GrowthCase{"FortyFive", {45}, 1000},
                                           GrowthCase{"FortyFiveThen1500", {45, 1500}, 3000},
                                           GrowthCase{"ThenSteps", {45, 1001, 3001, 7001, 15001}, 25000},
                                           GrowthCase{"CappedAt10000", {1, 1001, 3001, 7001, 15001, 25001}, 35000},
                                           GrowthCase{"LargerThanStep", {50000}, 50000},
                                           GrowthCase{"ShrinkKeepsSlots", {45, 10}, 1000},
                                           GrowthCase{"ZeroReleases", {45, 0}, 0}, GrowthCase{"Negative", {-3}, 0}),
                         [](const ::testing::TestParamInfo<GrowthCase>& testInfo) { return testInfo.param.label; });

// Clear keeps the slots, so the second SetCount(2) hands out the same two again. Without a reset
// they would show the old name, comment and encryption algorithm in new entries.
TEST(TZADirArray, NewSlotsStartEmptyEvenWhenReused) {
    TZADirArray dir;
    dir.SetCount(2);
    dir.SetItemName(0, u"a");
    dir.GetItemPtr(1)->Comment = "old";
    dir.GetItemPtr(1)->ZAEncryptionAlgorithm = caAES_256;
    dir.Clear();
    dir.SetCount(2);
    EXPECT_EQ(dir.GetItem(0).Name, u"");
    EXPECT_EQ(dir.GetItem(1).Comment, "");
    EXPECT_EQ(dir.GetItem(1).ZAEncryptionAlgorithm, caPkzipClassic);
}

struct RangeCase {
    const char* label;
    int native;
    std::function<void(TZADirArray&)> call;
};

class CatalogueRange : public ::testing::TestWithParam<RangeCase> {};

// The catalogue has three entries, so index 3 is the first one outside. Finding "c" at 2
// afterwards shows that the name index survived the failed call as well as the count did.
TEST_P(CatalogueRange, OutOfRangeRaisesItsNativeNumberAndChangesNothing) {
    TZADirArray dir;
    Fill(dir, {u"a", u"b", u"c"});
    EXPECT_EQ(NativeOf([&] { GetParam().call(dir); }), GetParam().native);
    EXPECT_EQ(dir.Count(), 3);
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"c", index));
    EXPECT_EQ(index, 2);
}

// Each method has a number of its own: 1 for SetItem, 2 for GetItem, 3 for GetItemPtr and 4 for
// DeleteItem. SetItemName with an index outside the catalogue reports 3, the same as GetItemPtr.
INSTANTIATE_TEST_SUITE_P(
    Natives, CatalogueRange,
    ::testing::Values(RangeCase{"SetItemAbove", 1, [](TZADirArray& d) { d.SetItem(3, Named(u"x")); }},
                      RangeCase{"SetItemNegative", 1, [](TZADirArray& d) { d.SetItem(-1, Named(u"x")); }},
                      RangeCase{"GetItemNegative", 2, [](TZADirArray& d) { d.GetItem(-1); }},
                      RangeCase{"GetItemCount", 2, [](TZADirArray& d) { d.GetItem(3); }},
                      RangeCase{"GetItemPtrCount", 3, [](TZADirArray& d) { d.GetItemPtr(3); }},
                      RangeCase{"GetItemPtrMin", 3, [](TZADirArray& d) { d.GetItemPtr(INT32_MIN); }},
                      RangeCase{"DeleteItemCount", 4, [](TZADirArray& d) { d.DeleteItem(3); }},
                      RangeCase{"DeleteItemNegative", 4, [](TZADirArray& d) { d.DeleteItem(-1); }},
                      RangeCase{"SetItemNameOutside", 3, [](TZADirArray& d) { d.SetItemName(7, u"x"); }},
                      // The entry's current name "a" stands at position 0, not 1 (the index, made by the first
                      // lookup, still holds "b" there when the entry's name changes behind its back).
                      RangeCase{"SetItemNameFoundElsewhere", 59,
                                [](TZADirArray& d) {
                                    int at = -1;
                                    d.FileExists(u"b", at);
                                    d.GetItemPtr(1)->Name = u"A";
                                    d.SetItemName(1, u"q");
                                }}),
    [](const ::testing::TestParamInfo<RangeCase>& testInfo) { return testInfo.param.label; });

// The name list may only grow at its end. It is still empty here, so index 2 would leave a gap and
// raises 58, while index 0 is the end and is appended. The entry's empty name shows that the check
// comes before the copy.
TEST(TZADirArray, SetItemBeyondTheNameListRaises58BeforeAnyChange) {
    TZADirArray dir;
    dir.SetCount(3);  // three slots, no names yet
    EXPECT_EQ(NativeOf([&] { dir.SetItem(2, Named(u"x")); }), 58);
    EXPECT_EQ(dir.GetItem(2).Name, u"");
    dir.SetItem(0, Named(u"first"));  // at the end of the name list: appended
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"FIRST", index));
    EXPECT_EQ(index, 0);
}

TEST(TZADirArray, FileExistsFoldsAsciiOnly) {
    TZADirArray dir;
    Fill(dir, {u"config.ini",
               u"\x00E4"
               u"rger.txt"});
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"CONFIG.INI", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(
        dir.FileExists(u"\x00C4"
                       u"rger.txt",
                       index));
    // A failed lookup overwrites the 0 left by the one before it, so callers never see a stale
    // position.
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(dir.FileExists(u"config/ini", index));
}

TEST(TZADirArray, TwoEntriesWithOneNameFindTheLaterOne) {
    TZADirArray dir;
    dir.SetCount(2);
    dir.SetItemName(0, u"dup.txt");
    // A new entry starts with an empty name, which is not in the index, so it is appended.
    dir.SetItemName(1, u"DUP.txt");
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"dup.txt", index));
    EXPECT_EQ(index, 1);
}

// Entry 0 puts an empty string in the name index. Entry 1 is still unnamed, so the lookup of its
// current name finds that string at 0 instead of 1, and the mismatch raises 59.
TEST(TZADirArray, EmptyNameFollowedByAnotherEntryRaises59) {
    TZADirArray dir;
    dir.SetCount(2);
    dir.SetItemName(0, u"");
    EXPECT_EQ(NativeOf([&] { dir.SetItemName(1, u"b"); }), 59);
}

// Lookups ignore ASCII letter case, but the entry keeps the name exactly as given, which is what a
// caller reading it back relies on.
TEST(TZADirArray, RenamingAnEntryUpdatesTheIndexAndKeepsTheGivenSpelling) {
    TZADirArray dir;
    Fill(dir, {u"a", u"b"});
    dir.SetItemName(1, u"New/Name.TXT");
    int index = -1;
    EXPECT_FALSE(dir.FileExists(u"b", index));
    EXPECT_TRUE(dir.FileExists(u"new/name.txt", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(dir.GetItem(1).Name, u"New/Name.TXT");
}

TEST(TZADirArray, DeleteItemMovesLaterEntriesDownAndRenumbersTheIndex) {
    TZADirArray dir;
    Fill(dir, {u"zero", u"one", u"two"});
    // Marks the last entry with an extra block, to show that the whole entry moves down on the
    // delete and not just its name.
    dir.GetItemPtr(2)->ExtraFields.push_back({1, 2, {9, 9}});
    dir.DeleteItem(0);
    ASSERT_EQ(dir.Count(), 2);
    EXPECT_EQ(dir.GetItem(0).Name, u"one");
    EXPECT_EQ(dir.GetItem(1).Name, u"two");
    EXPECT_EQ(dir.GetItem(1).ExtraFields.size(), 1u);
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"one", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(dir.FileExists(u"two", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(dir.FileExists(u"zero", index));
    EXPECT_EQ(dir.AllocatedCount(), 1000);
}

// The name found for the deleted entry is the later "A" (the highest of equal names), but it is the
// deleted entry's position that leaves the index, so "b" and "A" are found where they now stand.
TEST(TZADirArray, DeleteItemWithTheSameNameLaterKeepsEveryPositionRight) {
    TZADirArray dir;
    Fill(dir, {u"a", u"b", u"A"});
    dir.DeleteItem(0);
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"b", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(dir.FileExists(u"a", index));
    EXPECT_EQ(index, 1);
    // Exactly one string may leave the index. A count other than the catalogue's two entries would
    // put the positions of later names out of step.
    EXPECT_EQ(dir.NameIndex().Count(), 2);
}

// The index gives back the entry's own spelling, not a folded form, and it follows a name replaced
// through SetItem without any further call.
TEST(TZADirArray, TheIndexReadsEachNameFromItsEntry) {
    TZADirArray dir;
    Fill(dir, {u"Docs/Read.ME", u"x"});
    EXPECT_EQ(dir.NameIndex().Strings(0), u"Docs/Read.ME");
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"docs/read.me", index));
    EXPECT_EQ(index, 0);
    dir.SetItem(1, Named(u"Y"));
    EXPECT_EQ(dir.NameIndex().Strings(1), u"Y");
    EXPECT_TRUE(dir.FileExists(u"y", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(dir.FileExists(u"x", index));
}

TEST(TZADirArray, SetItemCopiesExtraBlocksIntoMemoryOfItsOwn) {
    TZADirArray dir;
    Fill(dir, {u"a"});
    TDirItem value = Named(u"b");
    value.ExtraFields.push_back({0x1234, 3, {1, 2, 3}});
    value.ExtraFields.push_back({0x5678, 0, {}});
    dir.SetItem(0, value);
    // Changes the caller's block after the copy was made. If the two shared memory, the stored
    // block would begin with 42.
    value.ExtraFields[0].pData[0] = 42;
    const TDirItem stored = dir.GetItem(0);
    ASSERT_EQ(stored.ExtraFields.size(), 2u);
    EXPECT_EQ(stored.ExtraFields[0].pData, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(stored.ExtraFields[1].pData.empty());
    int index = -1;
    EXPECT_TRUE(dir.FileExists(u"B", index));
    EXPECT_FALSE(dir.FileExists(u"a", index));
}

// Block data is kept inside the block up to its inline size and on the heap beyond it; either way a
// copy has bytes of its own and a moved-from block is left empty.
class ExtraDataSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ExtraDataSizes, CopiesAreIndependentAndMovesLeaveTheSourceEmpty) {
    std::vector<std::uint8_t> bytes(GetParam());
    // The pattern starts at 1, so writing 0xEE over the first byte of the copy below is a real
    // change at every size.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    TZAExtraData data;
    data.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(data, bytes);
    TZAExtraData copy = data;
    if (!bytes.empty()) copy[0] = 0xEE;
    EXPECT_EQ(data, bytes);
    TZAExtraData moved = std::move(data);
    EXPECT_EQ(moved, bytes);
    EXPECT_TRUE(data.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    copy = moved;
    EXPECT_EQ(copy, bytes);
    // Shrinks the block to half its size. For kInlineBytes + 1 bytes this goes from data on the
    // heap to data that fits inside the block, and the copy taken before must not notice.
    moved.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    EXPECT_EQ(moved.size(), bytes.size() / 2);
    EXPECT_EQ(copy, bytes);
    if (!bytes.empty()) {
        // Source and target overlap, so the bytes must be moved before any of them is overwritten
        // or freed. One byte becomes none, and kInlineBytes + 1 bytes become exactly the inline
        // size.
        copy.assign(copy.begin() + 1, copy.end());  // from its own bytes
        EXPECT_EQ(copy, std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()));
    }
}

// The sizes stand on both sides of the inline limit. 65535 is the largest size that the 16-bit
// length of a ZIP extra field can state.
INSTANTIATE_TEST_SUITE_P(InlineAndHeap, ExtraDataSizes,
                         ::testing::Values(0, 1, TZAExtraData::kInlineBytes, TZAExtraData::kInlineBytes + 1, 300,
                                           65535));

// Entry names are kept one byte a unit when every unit fits, two otherwise, inline up to 15
// bytes: every form gives back exactly the units it was given, compares by them and is found by
// the catalogue in any ASCII letter case.
struct EntryNameCase {
    const char* label;
    String text;
    bool narrow;
};

class EntryNameForms : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(EntryNameForms, KeepsEveryUnitThroughCopiesMovesAndLookups) {
    const String& text = GetParam().text;
    const TZAEntryName name(text);
    EXPECT_EQ(name.str(), text);
    EXPECT_EQ(name.size(), text.size());
    EXPECT_EQ(name.empty(), text.empty());
    EXPECT_EQ(name.IsNarrow(), GetParam().narrow);
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(name[i], text[i]) << i;
    EXPECT_TRUE(name == text);
    EXPECT_TRUE(name == TZAEntryName(text));
    if (!text.empty()) {
        String other = text;
        // Swaps the last unit for one that is sure to differ, so the names have equal length and
        // part only at the very end. The shorter prefix below covers the case of different
        // lengths.
        other.back() = other.back() == u'x' ? u'y' : u'x';
        EXPECT_FALSE(name == other);
        EXPECT_FALSE(name == TZAEntryName(other));
        EXPECT_FALSE(name == text.substr(0, text.size() - 1));
    }
    if (GetParam().narrow) {
        EXPECT_EQ(name.Narrow().size(), text.size());
    }

    TZAEntryName copy = name;
    TZAEntryName moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(moved.str(), text);
    copy = moved;
    moved = u"short";
    EXPECT_EQ(copy.str(), text);
    EXPECT_EQ(moved.str(), u"short");
    // Starts out with other text in it, so CopyTo has to replace both the content and the length
    // instead of appending.
    String reused = u"a much longer string than most names";
    copy.CopyTo(reused);
    EXPECT_EQ(reused, text);

    TZADirArray dir;
    // The second entry starts with an empty name and is the last one, so SetItemName finds that
    // name at its own position 1 and replaces it there.
    Fill(dir, {u"first", u""});
    dir.SetItemName(1, text);
    int index = -1;
    EXPECT_TRUE(dir.FileExists(UpperCase(text), index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(dir.GetItem(1).Name, text);
    EXPECT_EQ(dir.NameIndex().Strings(1), text);
}

// The limit is 15 bytes, not units. "docs/index.html" just fits with one byte a unit, while the
// surrogate pair case has 8 units of two bytes, 16 in all, and is one byte too long. Latin1 stays
// narrow because its largest unit is 0xFF.
INSTANTIATE_TEST_SUITE_P(NarrowWideInlineHeap, EntryNameForms,
                         ::testing::Values(EntryNameCase{"Empty", u"", true},
                                           EntryNameCase{"InlineAscii", u"docs/index.html", true},  // 15 units
                                           EntryNameCase{"HeapAscii", u"d000/file000000.txt", true},
                                           EntryNameCase{"Latin1", u"caf\u00e9/\u00c5ngstr\u00f6m-\u00ff.txt", true},
                                           EntryNameCase{"InlineWide", u"\u65e5\u672c\u8a9e.txt", false},  // 7 units
                                           EntryNameCase{"HeapWide", u"\u65e5\u672c\u8a9e/x.txt", false},
                                           EntryNameCase{"SurrogatePair", u"\U0001F600 smile", false},
                                           EntryNameCase{"LongWide", String(70000, u'\u0416'), false}),
                         [](const ::testing::TestParamInfo<EntryNameCase>& testInfo) { return testInfo.param.label; });

// Entry comments are raw bytes, NUL and 0xFF included, kept inline up to 15 bytes and on the heap
// beyond; a copy has bytes of its own.
class EntryCommentSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EntryCommentSizes, KeepEveryByteThroughCopiesAndMoves) {
    AnsiString bytes(GetParam(), '\0');
    // The first byte is 0xFF, and byte 173 is NUL, since 173 * 37 + 255 is a multiple of 256. In
    // the sizes 300 and 65535, code that stopped at a NUL would therefore cut the comment short.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 255);
    TDirItem item;
    item.Comment = bytes;
    EXPECT_EQ(item.Comment.size(), bytes.size());
    EXPECT_EQ(item.Comment, bytes);
    EXPECT_EQ(AnsiString(item.Comment), bytes);
    TDirItem copy = item;
    item.Comment = "other";
    EXPECT_EQ(copy.Comment, bytes);
    EXPECT_EQ(item.Comment, "other");
    TDirItem moved = std::move(copy);
    EXPECT_EQ(moved.Comment, bytes);
    EXPECT_TRUE(copy.Comment.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
}

// 15 bytes is the last size kept inline and 16 the first on the heap. 65535 is the most that the
// 16-bit comment length of a ZIP directory record can state.
INSTANTIATE_TEST_SUITE_P(InlineAndHeap, EntryCommentSizes, ::testing::Values(0, 1, 15, 16, 300, 65535));

TEST(TZADirArray, AssignMakesAnIndependentCopyWithItsOwnIndex) {
    TZADirArray source;
    Fill(source, {u"x", u"y"});
    source.GetItemPtr(1)->Tagged = true;
    TZADirArray copy;
    Fill(copy, {u"old"});
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    int index = -1;
    EXPECT_TRUE(copy.FileExists(u"Y", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(copy.FileExists(u"old", index));
    EXPECT_TRUE(copy.GetItem(1).Tagged);
    // An Assign that emptied its target before reading the source would lose both entries here.
    copy.Assign(copy);  // self-assignment keeps everything
    EXPECT_EQ(copy.Count(), 2);
    source.SetItemName(0, u"changed");
    EXPECT_EQ(copy.GetItem(0).Name, u"x");
}

TEST(TZADirArray, ClearTagsUntagsEveryEntry) {
    TZADirArray dir;
    Fill(dir, {u"a", u"b"});
    dir.GetItemPtr(0)->Tagged = true;
    dir.GetItemPtr(1)->Tagged = true;
    dir.ClearTags();
    EXPECT_FALSE(dir.GetItem(0).Tagged);
    EXPECT_FALSE(dir.GetItem(1).Tagged);
}

// Unlike SetCount(0), which gives the slots back, Clear keeps all 1000 for the next filling.
TEST(TZADirArray, ClearEmptiesEntriesAndIndexButKeepsSlots) {
    TZADirArray dir;
    Fill(dir, {u"a", u"b"});
    dir.GetItemPtr(0)->ExtraFields.push_back({1, 1, {7}});
    dir.Clear();
    EXPECT_EQ(dir.Count(), 0);
    EXPECT_EQ(dir.AllocatedCount(), 1000);
    int index = -1;
    EXPECT_FALSE(dir.FileExists(u"a", index));
}

TEST(TZADirArray, NamesOfAnyLengthAreEnteredAndFound) {
    TZADirArray dir;
    // Longer than 65535 units, so a length kept in 16 bits would wrap around to 4464.
    const String longName(70000, u'N');
    Fill(dir, {
                  u"",
              });
    dir.SetItemName(0, longName);
    int index = -1;
    EXPECT_TRUE(dir.FileExists(String(70000, u'n'), index));
    EXPECT_EQ(index, 0);
}

TEST(TZADirArray, ManyEntriesAreFoundByNameAfterEveryRebuild) {
    TZADirArray dir;
    const int n = 30000;
    dir.SetCount(n);
    for (int i = 0; i < n; ++i) dir.SetItemName(i, u"dir/file" + IntToStr(i) + u".TXT");
    int index = -1;
    // Samples 30 of the 30000 names, in a letter case other than the stored one. The step of 1013
    // spreads them over the whole catalogue without the cost of looking up every name.
    for (int i = 0; i < n; i += 1013) {
        ASSERT_TRUE(dir.FileExists(u"DIR/FILE" + IntToStr(i) + u".txt", index));
        EXPECT_EQ(index, i);
    }
}

}  // namespace
}  // namespace folio
