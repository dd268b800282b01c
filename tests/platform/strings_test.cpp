#include <gtest/gtest.h>

#include <limits>

#include "CaseName.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {
namespace {

// --- UTF-8 to UTF-16 -------------------------------------------------------------------------

struct Utf8Case {
    // Becomes part of the test's name through the lambda below, so it must be unique in its table
    // and use only letters, digits and underscores.
    const char* name;
    // Raw bytes, possibly malformed or with a NUL inside, hence a type that carries its length.
    std::string utf8;
    String expected;
};

// Adds no set-up; it only ties the suite's name to its parameter type.
class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, GivesExpectedUtf16) { EXPECT_EQ(Utf8ToString(GetParam().utf8), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decode,
                         testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "index.html", u"index.html"},
                                         Utf8Case{"TwoByte", "\xC3\xA4", u"\u00E4"},
                                         Utf8Case{"ThreeByte", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
                                         Utf8Case{"FourByteBecomesSurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                                         Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                                         Utf8Case{"SpelledOutReplacementCharacter", "\xEF\xBF\xBD", u"\uFFFD"},
                                         Utf8Case{"LoneContinuationByte", "a\x80z", u"a\uFFFDz"},
                                         Utf8Case{"Latin1ByteInAscii", "caf\xE9!", u"caf\uFFFD!"},
                                         Utf8Case{"TruncatedAtEnd", "ab\xE4\xB8", u"ab\uFFFD"},
                                         Utf8Case{"TruncatedBeforeAscii", "\xE4\xB8x", u"\uFFFDx"},
                                         Utf8Case{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                                         Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"AboveUnicodeRange", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"InvalidLeadBytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
                                         Utf8Case{"EmbeddedNul", std::string("a\0b", 3), String(u"a\0b", 3)}),
                         [](const testing::TestParamInfo<Utf8Case>& testInfo) { return testInfo.param.name; });

// One character each of one, two, three and four bytes, so the last must survive being split into
// a surrogate pair and joined again.
TEST(Utf8Encode, RoundTripsEveryKindOfCharacter) {
    const std::string text = "a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(StringToUtf8(Utf8ToString(text)), text);
}

TEST(Utf8Encode, UnpairedSurrogatesBecomeReplacementCharacter) {
    EXPECT_EQ(StringToUtf8(String(u"a") + char16_t(0xD800) + u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(StringToUtf8(String(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD83D))), "\xEF\xBF\xBD");  // high half at the end
}

TEST(Utf8Encode, ShortSpellingsMatchTheLongOnes) {
    EXPECT_EQ(U8(u"\u00E4"), "\xC3\xA4");
    EXPECT_EQ(S("\xC3\xA4"), u"\u00E4");
}

// --- Format ----------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    String pattern;
    // At most two; the test body has no call for more.
    std::vector<FormatArg> args;
    String expected;
};

class FormatTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, FormatsLikeThePlatform) {
    const auto& c = GetParam();
    String result;
    // A braced argument list has its length fixed at compile time, so each count needs its own
    // call. FAIL leaves the test at once, so a longer row never reaches the comparison.
    switch (c.args.size()) {
        case 0: result = Format(c.pattern, {}); break;
        case 1: result = Format(c.pattern, {c.args[0]}); break;
        case 2: result = Format(c.pattern, {c.args[0], c.args[1]}); break;
        default: FAIL() << "extend the test";
    }
    EXPECT_EQ(result, c.expected);
}

// Widens every integer to 64 bits, which is why %u of -1 expects 18446744073709551615, that is
// 2^64 - 1.
FormatArg I(std::int64_t v) { return FormatArg(v); }
FormatArg T(const char16_t* s) { return FormatArg(String(s)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTable,
    testing::Values(
        FormatCase{"PlainText", u"no directives", {}, u"no directives"},
        FormatCase{"Text",
                   u"Cannot open file \"%s\". %s",
                   {T(u"a.zip"), T(u"No such file")},
                   u"Cannot open file \"a.zip\". No such file"},
        FormatCase{"Integer", u"List index out of bounds (%d)", {I(-1)}, u"List index out of bounds (-1)"},
        FormatCase{"WidthPadsWithSpaces", u"[%5d]", {I(42)}, u"[   42]"},
        FormatCase{"WidthSmallerThanNumber", u"[%2d]", {I(12345)}, u"[12345]"},
        FormatCase{"PrecisionPadsWithZeros", u"%.5d", {I(42)}, u"00042"},
        FormatCase{"NativeErrorFiveDigits", u" - Native error: %.5d", {I(10140)}, u" - Native error: 10140"},
        FormatCase{"ZeroFlagPadsWithZeros", u"%05d", {I(7)}, u"00007"},
        FormatCase{"ZeroPaddedNegative", u"%05d", {I(-7)}, u"-0007"},
        FormatCase{"PrecisionNegative", u"%.5d", {I(-7)}, u"-00007"},
        FormatCase{"LeftAligned", u"[%-4d]", {I(7)}, u"[7   ]"}, FormatCase{"Percent", u"100%%", {}, u"100%"},
        FormatCase{"PercentBetweenArguments", u"%d%%%s", {I(5), T(u"x")}, u"5%x"},
        FormatCase{"IntegerForText", u"%s", {I(12)}, u"12"}, FormatCase{"TextForInteger", u"%d", {T(u"abc")}, u"abc"},
        FormatCase{"TextWidth", u"[%4s]", {T(u"ab")}, u"[  ab]"},
        FormatCase{"Hex", u"%x/%.4X", {I(255), I(255)}, u"ff/00FF"},
        FormatCase{"ZeroPaddedHex", u"%08X", {I(0xBEEF)}, u"0000BEEF"},
        FormatCase{"Unsigned", u"%u", {I(-1)}, u"18446744073709551615"},
        FormatCase{"TextPrecisionCuts", u"[%.2s]", {T(u"abcdef")}, u"[ab]"},
        FormatCase{"TextLeftAligned", u"[%-4s]", {T(u"ab")}, u"[ab  ]"},
        FormatCase{"ZeroFlagIgnoredForText", u"[%05s]", {T(u"ab")}, u"[   ab]"},
        FormatCase{"WidthAndPrecision", u"[%6.3d]", {I(7)}, u"[   007]"},
        FormatCase{"Int64Min", u"%d", {I(std::numeric_limits<std::int64_t>::min())}, u"-9223372036854775808"}),
    [](const testing::TestParamInfo<FormatCase>& testInfo) { return testInfo.param.name; });

TEST(Format, MissingArgumentRaisesConvertError) { EXPECT_THROW(Format(u"%s and %s", {String(u"one")}), EConvertError); }

// An unknown letter raises even though an argument is there for it, and so does a percent sign
// with no letter after it.
TEST(Format, UnknownDirectiveRaisesConvertError) {
    EXPECT_THROW(Format(u"%q", {I(1)}), EConvertError);
    EXPECT_THROW(Format(u"ends with %", {}), EConvertError);
}

// --- Integers --------------------------------------------------------------------------------

TEST(IntToStr, WritesDecimal) {
    EXPECT_EQ(IntToStr(0), u"0");
    EXPECT_EQ(IntToStr(-15), u"-15");
    // 2^32, which would print as 0 if the value were cut to 32 bits.
    EXPECT_EQ(IntToStr(4294967296LL), u"4294967296");
}

// The digit count is a minimum: 0x12345 keeps its five digits when two are asked for, and zero
// still prints one digit.
TEST(IntToHex, PadsToDigitsInUpperCase) {
    EXPECT_EQ(IntToHex(0xAB, 4), u"00AB");
    EXPECT_EQ(IntToHex(0x12345, 2), u"12345");
    EXPECT_EQ(IntToHex(0, 0), u"0");
}

struct IntCase {
    const char* name;
    String text;
    // The expected result in the valid table; the invalid table does not read it and fills in 0.
    std::int64_t value;
};

// Rows must fit 32 bits, because the same text also goes through StrToInt.
class StrToIntValid : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntValid, Converts) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
    EXPECT_EQ(StrToInt64(GetParam().text), GetParam().value);
    // 999 is no row's value, so falling back to the default would show as a failure.
    EXPECT_EQ(StrToIntDef(GetParam().text, 999), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrToIntValid,
                         testing::Values(IntCase{"Zero", u"0", 0}, IntCase{"Positive", u"640", 640},
                                         IntCase{"Negative", u"-12", -12}, IntCase{"Plus", u"+12", 12},
                                         IntCase{"SurroundingBlanks", u"  480 ", 480},
                                         IntCase{"LeadingZeros", u"007", 7}, IntCase{"DollarHex", u"$1F", 31},
                                         IntCase{"ZeroXHex", u"0x1f", 31}, IntCase{"MaxInt", u"2147483647", 2147483647},
                                         IntCase{"MinInt", u"-2147483648", -2147483648LL}),
                         [](const testing::TestParamInfo<IntCase>& testInfo) { return testInfo.param.name; });

// A separate suite over the same struct, so that these rows run the error checks and not the
// conversion above.
class StrToIntInvalid : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntInvalid, RaisesWithTheTextGiven) {
    const String& text = GetParam().text;
    try {
        StrToInt(text);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message quotes the text as passed in, blanks included: " x " appears with both of
        // its blanks, although surrounding blanks are accepted around a number.
        EXPECT_EQ(e.Message(), u"'" + text + u"' is not a valid integer value");
    }
    EXPECT_EQ(StrToIntDef(text, -77), -77);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrToIntInvalid,
                         testing::Values(IntCase{"Empty", u"", 0}, IntCase{"Blank", u"   ", 0},
                                         IntCase{"TrailingLetters", u"12a", 0}, IntCase{"InnerBlank", u"1 2", 0},
                                         IntCase{"SignOnly", u"-", 0}, IntCase{"HexPrefixOnly", u"$", 0},
                                         IntCase{"Decimal", u"1.5", 0}, IntCase{"Overflow", u"2147483648", 0},
                                         IntCase{"Underflow", u"-2147483649", 0},
                                         IntCase{"FullWidthDigit", u"\uFF11", 0},
                                         IntCase{"KeepsBlanksInMessage", u" x ", 0}),
                         [](const testing::TestParamInfo<IntCase>& testInfo) { return testInfo.param.name; });

// Hex may fill all 32 bits, and the result is that bit pattern read as signed: $FFFFFFFF is -1,
// while decimal stops at 2147483647. $100000000 needs a 33rd bit and raises.
TEST(StrToInt, HexUsesTheUnsignedRange) {
    EXPECT_EQ(StrToInt(u"$FFFFFFFF"), -1);
    EXPECT_THROW(StrToInt(u"$100000000"), EConvertError);
}

TEST(StrToInt64, CoversTheWholeRange) {
    EXPECT_EQ(StrToInt64(u"9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64(u"4294967296"), 4294967296LL);
    // The magnitude 2^63 is valid only with a minus sign, as the minimum above shows.
    EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
    try {
        // Twenty digits exceed even an unsigned 64-bit value, so the overflow has to be noticed
        // while digits are being added up.
        StrToInt64(u"99999999999999999999");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'99999999999999999999' is not a valid integer value");
    }
}

// --- ASCII folding ---------------------------------------------------------------------------

TEST(CaseFolding, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(UpperCase(u"index.HTML-z@[`{"), u"INDEX.HTML-Z@[`{");
    EXPECT_EQ(LowerCase(u"INDEX.html-Z@[`{"), u"index.html-z@[`{");
    EXPECT_EQ(UpperCase(u"\u00E4\u00DF\u0133"), u"\u00E4\u00DF\u0133");  // ä ß ĳ unchanged
    EXPECT_EQ(LowerCase(u"\u00C4\u0130"), u"\u00C4\u0130");              // Ä İ unchanged
}

// Full Unicode folding would match the first three unequal pairs; here they must differ.
TEST(CaseFolding, SameTextFoldsAsciiOnly) {
    EXPECT_TRUE(SameText(u"Config.INI", u"config.ini"));
    EXPECT_FALSE(SameText(u"\u00C4", u"\u00E4"));  // Ä vs ä
    EXPECT_FALSE(SameText(u"\u00DF", u"SS"));
    EXPECT_FALSE(SameText(u"K", u"\u212A"));  // Kelvin sign
    EXPECT_FALSE(SameText(u"ab", u"abc"));
}

TEST(CaseFolding, CompareTextOrdersAfterFolding) {
    EXPECT_EQ(CompareText(u"ABC", u"abc"), 0);
    // Without folding, "a" (0x61) would sort after "A" (0x41) and the result would be positive.
    EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
    EXPECT_GT(CompareText(u"b", u"A"), 0);
    EXPECT_LT(CompareText(u"ab", u"abc"), 0);
    EXPECT_GT(CompareText(u"abc", u"AB"), 0);
}

// --- Trim, Pos, replace ----------------------------------------------------------------------

TEST(Trim, RemovesControlCharactersAndBlanksOnly) {
    // Blanks and control characters go from both ends, but the blank between x and y stays.
    EXPECT_EQ(Trim(String(u" \t\r\n\x01x y\x1F ")), u"x y");
    EXPECT_EQ(TrimLeft(u"  x  "), u"x  ");
    EXPECT_EQ(TrimRight(u"  x  "), u"  x");
    EXPECT_EQ(Trim(u"\u00A0x\u3000"), u"\u00A0x\u3000");  // no-break and ideographic space stay
    EXPECT_EQ(Trim(u"   "), u"");
    // The explicit length keeps the NULs in the input; they are trimmed like other control
    // characters.
    EXPECT_EQ(Trim(String(u"\0a\0", 3)), u"a");
}

TEST(Pos, IsOneBasedAndZeroWhenAbsent) {
    EXPECT_EQ(Pos(u"=", u"name=value"), 5u);
    EXPECT_EQ(Pos(u"x", u"abc"), 0u);
    EXPECT_EQ(Pos(u"a", u"abca"), 1u);
    // An empty search text counts as absent, unlike std::u16string::find, which would report a
    // match at the start.
    EXPECT_EQ(Pos(u"", u"abc"), 0u);
}

// Replaced text is not searched again, otherwise "a" to "aa" would never end. An empty search text
// leaves the input as it is.
TEST(StringReplaceAll, ReplacesEveryOccurrenceWithoutRescanning) {
    EXPECT_EQ(StringReplaceAll(u"a/b/c", u"/", u"\\"), u"a\\b\\c");
    EXPECT_EQ(StringReplaceAll(u"aaa", u"a", u"aa"), u"aaaaaa");
    EXPECT_EQ(StringReplaceAll(u"abc", u"", u"x"), u"abc");
    EXPECT_EQ(StringReplaceAll(u"%2E%2E", u"%2E", u"."), u"..");
}

// --- Terminal-safe text ----------------------------------------------------------------------

struct EscapeCase {
    const char* name;
    // Bytes meant as UTF-8 but not necessarily valid.
    std::string text;
    std::string printed;
};

class EscapeControls : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControls, LeavesNothingATerminalWouldObey) {
    EXPECT_EQ(EscapeControlChars(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeControls,
    testing::Values(EscapeCase{"PlainText", "html/001/000.html", "html/001/000.html"},
                    EscapeCase{"BackslashAndQuotesKept", "a\\b \"c\" 'd'", "a\\b \"c\" 'd'"},
                    EscapeCase{"TabLineFeedReturn", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
                    EscapeCase{"EscapeSequence", "x\x1B[2Jy", "x\\x1B[2Jy"},
                    EscapeCase{"WindowTitle", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
                    EscapeCase{"NulAndDelete", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
                    EscapeCase{"C1ControlSequenceIntroducer",
                               "a\xC2\x9B"
                               "2J",
                               "a\\u009B2J"},
                    EscapeCase{"FirstCharacterAfterC1Kept", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
                    EscapeCase{"WideCharactersKept", "\xE4\xB9\xA6\xF0\x9F\x93\x96", "\xE4\xB9\xA6\xF0\x9F\x93\x96"},
                    EscapeCase{"LoneC1Byte",
                               "a\x9B"
                               "b",
                               "a\\x9Bb"},
                    EscapeCase{"TruncatedSequence", "a\xE4\xB9", "a\\xE4\\xB9"},
                    EscapeCase{"Latin1Byte", "caf\xE9", "caf\\xE9"}),
    [](const testing::TestParamInfo<EscapeCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace folio
