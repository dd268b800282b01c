// Mask and wildcard rules of entry selection, as tables of named cases.
#include <gtest/gtest.h>

#include <string>

#include "extract/ZAStrFunc.h"

namespace folio {
namespace {

// Pins the mask rules with tables of named cases, each run as its own test. WildcardMatch is the
// bare matcher; MatchesMask adds the rules for whole masks, such as *.* and a closing dot, and is
// judged by the same kind of case. MatchesEveryName has to agree with MatchesMask, which is
// checked on a list of odd names. The remaining tests cover the attribute filter and the helpers
// that cut names apart.
struct MatchCase {
    const char* name;
    // Text stands before mask, and both have the same type, so a swapped pair still compiles.
    const char16_t* text;
    const char16_t* mask;
    bool expected;
};

// gtest finds this through the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class WildcardMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatchTest, GivesTheSpecifiedResult) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(WildcardMatch(c.text, c.mask, true), c.expected) << U8(c.text) << " ~ " << U8(c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WildcardMatchTest,
    ::testing::Values(
        MatchCase{"ExactName", u"index.html", u"index.html", true},
        MatchCase{"AsciiCaseFolded", u"INDEX.HTML", u"index.html", true},
        MatchCase{"NonAsciiCaseNotFolded", u"\u00C4.txt", u"\u00E4.txt", false},
        MatchCase{"NonAsciiIdentical", u"\u00E4.txt", u"\u00E4.txt", true},
        MatchCase{"QuestionMarkTakesOne", u"a1c", u"a?c", true},
        MatchCase{"QuestionMarkNeedsOne", u"ac", u"a?c", false},
        MatchCase{"TrailingStarTakesRest", u"abc", u"a*", true},
        MatchCase{"TrailingStarTakesNothing", u"a", u"a*", true}, MatchCase{"LoneStarMatchesEmpty", u"", u"*", true},
        MatchCase{"EmptyMaskMatchesEmptyText", u"", u"", true}, MatchCase{"EmptyMaskRejectsText", u"a", u"", false},
        MatchCase{"MaskEndsBeforeText", u"abc", u"ab", false}, MatchCase{"TextEndsBeforeMask", u"ab", u"abc", false},
        MatchCase{"DoubleStarNeedsOneMore", u"ab", u"ab**", false},
        MatchCase{"DoubleStarWithOneMore", u"abc", u"ab**", true},
        MatchCase{"InnerStarSpansSeparators", u"html/001/000.html", u"html/*.html", true},
        MatchCase{"InnerStarNeverTakesAll", u"abc", u"*?", true},
        MatchCase{"StarThenLiteralAtEnd", u"x.jpg", u"*.jpg", true},
        MatchCase{"StarThenLiteralMissing", u"x.jpeg", u"*.jpg", false},
        MatchCase{"RestStarDotStarMatchesEmptyRest", u"", u"*.*", true},
        MatchCase{"RestStarDotStarOnlyAtCallEntry", u"ab", u"a*.*", false},
        MatchCase{"StarDotStarAfterStarNeedsLiteralDot", u"xab", u"*a*.*", false},
        MatchCase{"StarDotStarReachedThroughStar", u"ab", u"a**.*", true},
        MatchCase{"StarDotXReachedThroughStarIsLiteral", u"ab", u"a**.x", false},
        MatchCase{"StarAgainstEmptyTextBeforeLiteral", u"", u"*a", false},
        MatchCase{"ManyStarsStillExact", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                  u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
        MatchCase{"ManyStarsMatch", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
                  u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", true}),
    [](const ::testing::TestParamInfo<MatchCase>& testInfo) { return std::string(testInfo.param.name); });

// The table above passes true for the last argument; these two calls cover the other setting.
TEST(WildcardMatchTest, CaseMattersWithoutIgnoreCase) {
    EXPECT_FALSE(WildcardMatch(u"ABC", u"abc", false));
    EXPECT_TRUE(WildcardMatch(u"abc", u"abc", false));
}

class MatchesMaskTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesMaskTest, GivesTheSpecifiedResult) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.expected) << U8(c.text) << " ~ " << U8(c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchesMaskTest,
    ::testing::Values(MatchCase{"EmptyMaskMatchesNothing", u"a", u"", false},
                      MatchCase{"EmptyMaskMatchesNotEvenEmpty", u"", u"", false},
                      MatchCase{"StarDotStarMatchesNameWithoutDot", u"README", u"*.*", true},
                      MatchCase{"StarDotStarMatchesFolderPath", u"html/001", u"*.*", true},
                      MatchCase{"OnlyFirstStarDotStarReplaced", u"ab", u"*.*a*.*", false},
                      MatchCase{"StarDotStarReplacementIsCaseSensitiveText", u"x.txt", u"*.*", true},
                      MatchCase{"TrailingDotMaskSelectsNoExtension", u"README", u"*.", true},
                      MatchCase{"TrailingDotMaskRejectsExtension", u"config.ini", u"*.", false},
                      MatchCase{"TrailingDotMaskAcceptsNameEndingInDot", u"README.", u"*.", true},
                      MatchCase{"TrailingDotOfNameIgnored", u"abc.", u"abc", true},
                      MatchCase{"TrailingDotMaskLiteral", u"abc", u"abc.", true},
                      MatchCase{"TrailingDotMaskExtensionAcrossSlash", u"a.b/c", u"*.", false},
                      MatchCase{"TrailingDotMaskExtensionStopsAtBackslash", u"a.b\\c", u"*.", true},
                      MatchCase{"FragmentNeverMatches", u"html/001/000.html", u"html/001/000.html#top", false},
                      MatchCase{"EscapedDotNeverMatches", u"html/001/000.html", u"html/001/000%2Ehtml", false},
                      MatchCase{"UpperCaseMask", u"html/001/000.html", u"HTML/001/000.HTML", true},
                      MatchCase{"FolderStarSpansLevels", u"html/css/images/icons.png", u"html/*", true},
                      MatchCase{"FolderStarNeedsSomething", u"html", u"html/*", false}),
    [](const ::testing::TestParamInfo<MatchCase>& testInfo) { return std::string(testInfo.param.name); });

// The search skips the per-entry test for these masks, so they must accept every stored name,
// and no narrower mask may pass for one of them.
TEST(MatchesEveryNameTest, OnlyStarAndStarDotStarAndTheyAcceptOddNames) {
    for (const char16_t* mask : {u"*", u"*.*"}) {
        EXPECT_TRUE(MatchesEveryName(mask)) << U8(mask);
        for (const char16_t* name : {u"", u".", u"..", u"a.", u"dir/", u"dir\\x.", u"A.B.C", u":"}) {
            EXPECT_TRUE(MatchesMask(name, mask)) << U8(name) << " ~ " << U8(mask);
        }
    }
    // Near misses; ?* for instance rejects an empty name. If one of them passed, the search would
    // return entries that its mask excludes.
    for (const char16_t* mask : {u"", u"*.", u"**", u"*.*.*", u"?*", u"*.*a"}) {
        EXPECT_FALSE(MatchesEveryName(mask)) << U8(mask);
    }
}

TEST(NameExtensionTest, TakesTheLastDotWithoutDelimiterAfterIt) {
    EXPECT_EQ(NameExtension(u"a.txt"), u".txt");
    EXPECT_EQ(NameExtension(u"a.b.c"), u".c");
    EXPECT_EQ(NameExtension(u"README"), u"");
    EXPECT_EQ(NameExtension(u"a.b\\c"), u"");
    EXPECT_EQ(NameExtension(u"a.b:c"), u"");
    // A slash does not end the extension, unlike a backslash or colon; this is why the mask *.
    // rejects a.b/c.
    EXPECT_EQ(NameExtension(u"a.b/c"), u".b/c");
    EXPECT_EQ(NameExtension(u"x."), u".");
}

struct AttrCase {
    const char* name;
    std::uint32_t entry;
    // The attributes the caller asks for; a bit set here admits entries, it never demands anything
    // of them.
    std::int32_t search;
    bool expected;
};

class AttributesMatchTest : public ::testing::TestWithParam<AttrCase> {};

// An entry is refused when it carries a hidden, system, volume or directory bit that the search
// lacks. Entry 0x22 is 0x20 plus hidden 0x02, so search 0x20 refuses it; 0x08 fails against 0x17,
// which is 1 + 2 + 4 + 16. Read-only, archive and the bits above the low byte play no part.
TEST_P(AttributesMatchTest, FiltersOnlyHiddenSystemVolumeAndDirectory) {
    EXPECT_EQ(AttributesMatch(GetParam().entry, GetParam().search), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, AttributesMatchTest,
    ::testing::Values(
        AttrCase{"FileWithDefaultSearch", 0x20, 10431, true}, AttrCase{"DirectoryWithDefaultSearch", 0x10, 10431, true},
        AttrCase{"DirectoryWithAll", 0x10, 511, true}, AttrCase{"DirectoryWithArchiveOnly", 0x10, 0x20, false},
        AttrCase{"FileWithArchiveOnly", 0x20, 0x20, true}, AttrCase{"FileWithDirectoryOnly", 0x20, 16, true},
        AttrCase{"HiddenWithoutHiddenBit", 0x22, 0x20, false}, AttrCase{"SystemWithoutSystemBit", 0x04, 0x10, false},
        AttrCase{"VolumeLabelWithoutBit", 0x08, 0x17, false}, AttrCase{"ReadOnlyIgnored", 0x01, 0, true},
        AttrCase{"HighBitsIgnored", 0x81ED0000u, 0, true},
        AttrCase{"UnixDirectoryBitsWithDirectory", 0x41ED0010u, 16, true}),
    [](const ::testing::TestParamInfo<AttrCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(NameSplittersTest, SplitAsTheSearchNeeds) {
    EXPECT_EQ(LastNameSegment(u"html/001/000.html"), u"000.html");
    EXPECT_EQ(LastNameSegment(u"a\\b:c"), u"c");
    EXPECT_EQ(LastNameSegment(u"top"), u"top");
    // The folder part keeps its closing backslash, so it and the last segment join back into the
    // full name.
    EXPECT_EQ(BackslashFolderPart(u"html\\001\\000.html"), u"html\\001\\");
    EXPECT_EQ(BackslashFolderPart(u"index.html"), u"");
    EXPECT_EQ(WithoutTrailingSeparator(u"html/"), u"html");
    EXPECT_EQ(WithoutTrailingSeparator(u"html\\"), u"html");
    // One separator is removed at most; a doubled one leaves html/.
    EXPECT_EQ(WithoutTrailingSeparator(u"html//"), u"html/");
    EXPECT_TRUE(HasWildcards(u"a?"));
    EXPECT_TRUE(HasWildcards(u"*"));
    EXPECT_FALSE(HasWildcards(u"a.b"));
}

}  // namespace
}  // namespace folio
