/*
 * Checks how the process picks its ANSI, OEM and legacy OEM code pages from locale names, and how
 * text is converted between those pages, UTF-8 and UTF-16. Tables of named cases feed the locale,
 * known-byte and OEM-to-ANSI tests, while lossy or failing input is tried in plain tests. The
 * current pages are shared by the whole process: the ANSI helpers and OemToAnsiInPlace take no
 * page argument and follow them. A test that changes them therefore has to put them back before
 * the next test runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"

namespace folio {
namespace {

// Runs a test under fixed code pages and gives the process its own back afterwards.
class CodePagesScope {
public:
    explicit CodePagesScope(TCodePages pages) { SetCurrentCodePages(pages); }
    // Nothing is saved on entry: the end of a scope drops the set pages and lets the environment
    // decide again. Scopes must not be nested, since the end of the inner one would also drop the
    // pages of the outer.
    ~CodePagesScope() { ResetCurrentCodePages(); }
};

bool operator==(const TCodePages& a, const TCodePages& b) {
    return a.Ansi == b.Ansi && a.Oem == b.Oem && a.LegacyOem == b.LegacyOem;
}

// --- Locale rules ------------------------------------------------------------------------------

struct LocaleCase {
    const char* name;
    std::string locale;
    TCodePages pages;
};

class LocalePages : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocalePages, FollowTheLocaleRules) {
    const TCodePages got = CodePagesForLocale(GetParam().locale);
    EXPECT_TRUE(got == GetParam().pages) << got.Ansi << "/" << got.Oem << "/" << got.LegacyOem;
}

// A UTF-8 codeset, C, POSIX or an empty name makes both Ansi and Oem 65001, and the language then
// shows only in LegacyOem: ja_JP gives 932, ru_RU 866, and uk_UA, like the western languages here,
// 437. GBK and CP1251 bring their own pages. The other codesets tried, or none, give 1252/437/437
// whatever the language, so ru_RU.KOI8-R does not get 866.
INSTANTIATE_TEST_SUITE_P(Cases, LocalePages,
                         testing::Values(LocaleCase{"C", "C", {65001, 65001, 437}},
                                         LocaleCase{"Posix", "POSIX", {65001, 65001, 437}},
                                         LocaleCase{"EmptyName", "", {65001, 65001, 437}},
                                         LocaleCase{"CUtf8", "C.UTF-8", {65001, 65001, 437}},
                                         LocaleCase{"EnglishUtf8", "en_US.UTF-8", {65001, 65001, 437}},
                                         LocaleCase{"SimplifiedChineseUtf8", "zh_CN.UTF-8", {65001, 65001, 936}},
                                         LocaleCase{"TraditionalChineseUtf8", "zh_TW.UTF-8", {65001, 65001, 950}},
                                         LocaleCase{"JapaneseUtf8", "ja_JP.UTF-8", {65001, 65001, 932}},
                                         LocaleCase{"KoreanUtf8SpelledUtf8", "ko_KR.utf8", {65001, 65001, 949}},
                                         LocaleCase{"RussianUtf8", "ru_RU.UTF-8", {65001, 65001, 866}},
                                         LocaleCase{"UkrainianUtf8", "uk_UA.UTF-8", {65001, 65001, 437}},
                                         LocaleCase{"GreekUtf8", "el_GR.UTF-8", {65001, 65001, 737}},
                                         LocaleCase{"GermanUtf8WithModifier", "de_DE.UTF-8@euro", {65001, 65001, 437}},
                                         LocaleCase{"ChineseGbk", "zh_CN.GBK", {936, 936, 936}},
                                         LocaleCase{"RussianCp1251", "ru_RU.CP1251", {1251, 866, 866}},
                                         LocaleCase{"RussianKoi8", "ru_RU.KOI8-R", {1252, 437, 437}},
                                         LocaleCase{"GermanLatin1", "de_DE.ISO-8859-1", {1252, 437, 437}},
                                         LocaleCase{"EnglishWithoutCodeset", "en_US", {1252, 437, 437}},
                                         LocaleCase{"JapaneseEucJp", "ja_JP.eucJP", {1252, 437, 437}}),
                         [](const testing::TestParamInfo<LocaleCase>& testInfo) { return testInfo.param.name; });

TEST(CurrentCodePages, ReadLcAllThenLcCtypeThenLang) {
    struct Saved {
        std::optional<std::string> all, ctype, lang;
    } saved;
    auto get = [](const char* n) -> std::optional<std::string> {
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // All three are saved before the first change, and an unset variable stays distinct from an
    // empty one, because restoring an unset LC_ALL as empty would change the environment.
    saved = {get("LC_ALL"), get("LC_CTYPE"), get("LANG")};

    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_CTYPE", "ru_RU.CP1251", 1);
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    // The reset makes the next CurrentCodePages follow the variables just set. An empty LC_ALL is
    // passed over, so LC_CTYPE supplies 1251 and LANG, which would give 936, is not reached.
    ResetCurrentCodePages();
    EXPECT_TRUE(CurrentCodePages() == (TCodePages{1251, 866, 866}));
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    ResetCurrentCodePages();
    EXPECT_TRUE(CurrentCodePages() == (TCodePages{65001, 65001, 932}));
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ResetCurrentCodePages();
    EXPECT_TRUE(CurrentCodePages() == (TCodePages{65001, 65001, 936}));
    SetCurrentCodePages({1252, 850, 850});
    EXPECT_TRUE(CurrentCodePages() == (TCodePages{1252, 850, 850}));

    auto restore = [](const char* n, const std::optional<std::string>& v) {
        if (v) ::setenv(n, v->c_str(), 1);
        else ::unsetenv(n);
    };
    restore("LC_ALL", saved.all);
    restore("LC_CTYPE", saved.ctype);
    restore("LANG", saved.lang);
    // This has to follow the restored variables; otherwise later tests would keep 1252/850/850 or
    // pages read from this test's own values.
    ResetCurrentCodePages();
}

// --- UTF-8 validity ----------------------------------------------------------------------------

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    // One sequence of each length, and U+FFFD itself, which is well-formed and must not be taken
    // for a sign of an earlier error. The literal is split before "cher" because c is a hex digit
    // and would be drawn into the escape in front of it.
    EXPECT_TRUE(
        IsValidUtf8("B\xC3\xBC"
                    "cher \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBD"));
    EXPECT_FALSE(IsValidUtf8("\x81"));              // CP437 "ü"
    EXPECT_FALSE(IsValidUtf8("\xD6\xD0\xCE\xC4"));  // GBK "中文"
    // C0 AF carries only the value 0x2F, which fits in one byte, so the two-byte form is refused.
    // ED A0 80 below gives 0xD800, and F4 90 80 80 gives 0x110000, one past the last code point.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));          // cut short
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

// --- Conversions with known bytes ----------------------------------------------------------------

struct BytesCase {
    const char* name;
    int codePage;
    std::string bytes;
    String text;
};

class CodePageKnownBytes : public testing::TestWithParam<BytesCase> {};

// Each case has to hold in both directions, so only bytes and text that map to each other one to
// one belong in this table.
TEST_P(CodePageKnownBytes, DecodeAndEncode) {
    const auto& c = GetParam();
    EXPECT_EQ(CodePageToString(c.bytes, c.codePage), c.text);
    EXPECT_EQ(StringToCodePage(c.text, c.codePage), c.bytes);
}

// Byte values from the code page tables of the vendors (OEM 437/737/866, Windows 1251/1252,
// GBK, Shift JIS, Unified Hangul, Big5).
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageKnownBytes,
    testing::Values(
        BytesCase{"Oem437Umlaut", 437, "\x81\x94\x84 \xE1", u"\u00FC\u00F6\u00E4 \u00DF"},
        BytesCase{"Oem437BoxDrawing", 437, "\xC9\xCD\xBB", u"\u2554\u2550\u2557"},
        BytesCase{"Oem850", 850, "\x81\xD0", u"\u00FC\u00F0"},
        BytesCase{"Oem866Cyrillic", 866, "\x8F\xE0\xA8\xA2\xA5\xE2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        BytesCase{"Oem737Greek", 737, "\x84\xA2\xA2\xE1\x9B\x98", u"\u0395\u03BB\u03BB\u03AC\u03B4\u03B1"},
        BytesCase{"Ansi1251Cyrillic", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        BytesCase{"Ansi1252Euro", 1252, "\x80 caf\xE9", u"\u20AC caf\u00E9"},
        BytesCase{"Gbk", 936, "\xD6\xD0\xCE\xC4.txt", u"\u4E2D\u6587.txt"},
        BytesCase{"ShiftJis", 932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        BytesCase{"UnifiedHangul", 949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
        BytesCase{"Big5", 950, "\xA5\x78\xC6\x57", u"\u53F0\u7063"},
        BytesCase{"Utf8", 65001, "\xC3\xBC\xE4\xB8\xAD", u"\u00FC\u4E2D"}, BytesCase{"EmptyText", 437, "", u""}),
    [](const testing::TestParamInfo<BytesCase>& testInfo) { return testInfo.param.name; });

TEST(CodePageToString, UnconvertibleBytesBecomeReplacementCharacters) {
    EXPECT_EQ(CodePageToString("ab\xD6", 936), u"ab\uFFFD");  // lead byte cut off
    EXPECT_EQ(CodePageToString("\x93", 932), u"\uFFFD");
    EXPECT_EQ(CodePageToString("a\xFF"
                               "b",
                               65001),
              u"a\uFFFDb");
    EXPECT_EQ(CodePageToString("\x98"
                               "x",
                               1251),
              u"\uFFFDx");  // 0x98 is unassigned in 1251
}

TEST(StringToCodePage, MissingCharactersBecomeQuestionMarks) {
    EXPECT_EQ(StringToCodePage(u"a\u4E2Db", 437), "a?b");
    EXPECT_EQ(StringToCodePage(u"x\U0001F600y", 1252), "x?y");  // one "?" for the surrogate pair
    // Here only half a pair is present: it becomes one question mark and must not swallow the y.
    // The unit is added as a char16_t since a universal character name may not stand for a
    // surrogate.
    EXPECT_EQ(StringToCodePage(String(u"x") + char16_t(0xD800) + u"y", 1252), "x?y");
}

TEST(CodePage, UnknownPageRaisesConvertError) {
    EXPECT_THROW(CodePageToString("abc", 12345), EConvertError);
    EXPECT_THROW(StringToCodePage(u"abc", 12345), EConvertError);
}

TEST(CodePage, ConvertsConcurrentlyFromSeveralThreads) {
    std::vector<std::thread> threads;
    // One counter for each thread, allocated before any starts, so the threads write to separate
    // elements and need no lock. The results are read only after every join.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (CodePageToString("\xD6\xD0\xCE\xC4", 936) != u"\u4E2D\u6587") ++failures[t];
                if (StringToCodePage(u"\u00FC", 437) != "\x81") ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// --- OEM to ANSI ---------------------------------------------------------------------------------

struct OemCase {
    const char* name;
    TCodePages pages;
    std::string oem;
    std::string ansi;
};

class OemToAnsi : public testing::TestWithParam<OemCase> {};

TEST_P(OemToAnsi, ConvertsInPlace) {
    CodePagesScope scope(GetParam().pages);
    AnsiString bytes = GetParam().oem;
    OemToAnsiInPlace(bytes);
    EXPECT_EQ(bytes, GetParam().ansi);
}

// With UTF-8 as the ANSI page, bytes that are already valid UTF-8 stay, and others are read in
// LegacyOem: 0x81 is "ü" in 437 and comes out as C3 BC. With legacy pages the bytes go from Oem to
// Ansi, so the same 0x81 becomes FC in 1252. A character the ANSI page lacks turns into a question
// mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, OemToAnsi,
    testing::Values(
        OemCase{"Utf8LocaleKeepsValidUtf8",
                {65001, 65001, 437},
                "B\xC3\xBC"
                "cher",
                "B\xC3\xBC"
                "cher"},
        OemCase{"Utf8LocaleReadsInvalidAsOem437",
                {65001, 65001, 437},
                "B\x81"
                "cher",
                "B\xC3\xBC"
                "cher"},
        OemCase{"Utf8LocaleReadsInvalidAsOem866",
                {65001, 65001, 866},
                "\x8F\xE0\xA8\xA2\xA5\xE2",
                "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        OemCase{"Utf8LocaleReadsInvalidAsGbk", {65001, 65001, 936}, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        OemCase{"AsciiIsUntouched", {65001, 65001, 936}, "index.html", "index.html"},
        OemCase{"LegacyWesternOemToAnsi",
                {1252, 437, 437},
                "B\x81"
                "cher",
                "B\xFC"
                "cher"},
        OemCase{"LegacyRussianOemToAnsi", {1251, 866, 866}, "\x8F\xE0\xA8\xA2\xA5\xE2", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        OemCase{"LegacyChineseIsIdentity", {936, 936, 936}, "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
        OemCase{"LegacyWesternBoxDrawingHasNoAnsiForm", {1252, 437, 437}, "\xC9", "?"}),
    [](const testing::TestParamInfo<OemCase>& testInfo) { return testInfo.param.name; });

// The same letter U+041F is the single byte CF under 1251 and the pair D0 9F under 65001. The
// blocks end one scope before the next begins.
TEST(AnsiConversions, FollowTheCurrentAnsiPage) {
    {
        CodePagesScope scope({1251, 866, 866});
        EXPECT_EQ(AnsiToString("\xCF"), u"\u041F");
        EXPECT_EQ(StringToAnsi(u"\u041F"), "\xCF");
    }
    {
        CodePagesScope scope({65001, 65001, 437});
        EXPECT_EQ(AnsiToString("\xD0\x9F"), u"\u041F");
        EXPECT_EQ(StringToAnsi(u"\u041F"), "\xD0\x9F");
    }
}

}  // namespace
}  // namespace folio
