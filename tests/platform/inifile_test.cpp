#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CaseName.h"
#include "Unprivileged.h"
#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;

// The list is gone once this returns, so the reader has to hold its own content and must not refer
// back to the list.
TIniFile IniOf(const String& text) {
    TStringList lines;
    lines.SetText(text);
    return TIniFile(lines);
}

// A book's settings file as the packer writes it, with the odd spellings readers meet.
const char16_t* const kConfig =
    u"getguid=1f2e3d\r\n"
    u"; a comment line\r\n"
    u"[config]\r\n"
    u"name = My \"Book\" \r\n"
    u"Password=\"secret\"\r\n"
    u"copyright='1'\r\n"
    u"width=  800\r\n"
    u"height=abc\r\n"
    u"cache=\r\n"
    u"name=second name loses\r\n"
    u"quoted=\"only at the start\r\n"
    u"mixed=\"a'\r\n"
    u"twice=\"\"x\"\"\r\n"
    u"  [ Other ]  \r\n"
    u"KEY=v\r\n"
    u"[CONFIG]\r\n"
    u"extra=from the second config section\r\n";

struct ReadCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters and digits.
    const char* name;
    String section;
    String ident;
    String expected;
};

class IniReadString : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadString, FollowsTheProfileRules) {
    const TIniFile ini = IniOf(kConfig);
    // The text "<default>" stands nowhere in kConfig, so getting it back means the key was not
    // found, while an empty result means it was found without a value.
    EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().ident, u"<default>"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadString,
    ::testing::Values(ReadCase{"TrimsNameAndValue", u"config", u"name", u"My \"Book\""},
                      ReadCase{"RemovesDoubleQuotes", u"config", u"Password", u"secret"},
                      ReadCase{"RemovesSingleQuotes", u"config", u"copyright", u"1"},
                      ReadCase{"SectionNameFoldsCase", u"CONFIG", u"password", u"secret"},
                      ReadCase{"KeyNameFoldsCase", u"config", u"PASSWORD", u"secret"},
                      ReadCase{"EmptyValueIsEmptyNotDefault", u"config", u"cache", u""},
                      ReadCase{"OneQuoteStays", u"config", u"quoted", u"\"only at the start"},
                      ReadCase{"DifferentQuotesStay", u"config", u"mixed", u"\"a'"},
                      ReadCase{"OnlyOnePairIsRemoved", u"config", u"twice", u"\"x\""},
                      ReadCase{"SectionHeaderIsTrimmed", u"other", u"key", u"v"},
                      ReadCase{"SecondSectionOfTheSameNameIsNotRead", u"config", u"extra", u"<default>"},
                      ReadCase{"MissingKey", u"config", u"bgmusic", u"<default>"},
                      ReadCase{"MissingSection", u"nosuch", u"name", u"<default>"},
                      ReadCase{"CommentIsNoKey", u"", u"; a comment line", u"<default>"},
                      ReadCase{"KeysBeforeAnySectionAreNotInConfig", u"config", u"getguid", u"<default>"}),
    [](const ::testing::TestParamInfo<ReadCase>& testInfo) { return testInfo.param.name; });

TEST(IniFile, FirstKeyOfANameWins) { EXPECT_EQ(IniOf(kConfig).ReadString(u"config", u"name", u""), u"My \"Book\""); }

TEST(IniFile, ValuesAreCutAt2047Characters) {
    const String longValue(3000, u'x');
    const TIniFile ini = IniOf(u"[s]\r\nk=" + longValue + u"\r\nq=\"" + String(2047, u'y') + u"\"\r\n");
    EXPECT_EQ(ini.ReadString(u"s", u"k", u""), String(2047, u'x'));
    // The quotes go before the cut, so a quoted value of 2047 characters arrives whole.
    EXPECT_EQ(ini.ReadString(u"s", u"q", u""), String(2047, u'y'));
}

TEST(IniFile, NameAndValueFoldOnlyAsciiLetters) {
    const TIniFile ini = IniOf(u"[\u00C4rger]\r\n\u00E4=1\r\n");
    EXPECT_EQ(ini.ReadString(u"\u00C4rger", u"\u00E4", u""), u"1");
    // The section differs only in the case of a letter outside ASCII, so it is a different
    // section.
    EXPECT_EQ(ini.ReadString(u"\u00E4rger", u"\u00E4", u"none"), u"none");
    // Here the section does match, since only r, g, e and r change case; it is the key that fails,
    // because its one letter is not ASCII.
    EXPECT_EQ(ini.ReadString(u"\u00C4RGER", u"\u00C4", u"none"), u"none");
}

TEST(IniFile, ReadIntegerFallsBackOnText) {
    const TIniFile ini = IniOf(kConfig);
    EXPECT_EQ(ini.ReadInteger(u"config", u"width", 640), 800);
    EXPECT_EQ(ini.ReadInteger(u"config", u"height", 480), 480);
    // A key that is present but empty is no number, so the default comes back, whereas ReadString
    // returns the empty value itself.
    EXPECT_EQ(ini.ReadInteger(u"config", u"cache", 7), 7);
    EXPECT_EQ(ini.ReadInteger(u"config", u"missing", -3), -3);
    // The prefix 0x makes the value hexadecimal: 0x10 is 16.
    EXPECT_EQ(IniOf(u"[s]\r\nh=0x10\r\n").ReadInteger(u"s", u"h", 0), 16);
}

TEST(IniFile, ReadBoolIsAnIntegerOtherThanZero) {
    const TIniFile ini = IniOf(u"[s]\r\none=1\r\nzero=0\r\ntwo=2\r\nword=true\r\n");
    // The first three defaults are the opposite of the expected answer, so falling back by mistake
    // would fail.
    EXPECT_TRUE(ini.ReadBool(u"s", u"one", false));
    EXPECT_FALSE(ini.ReadBool(u"s", u"zero", true));
    EXPECT_TRUE(ini.ReadBool(u"s", u"two", false));
    // The word "true" is no integer. Asking with both defaults shows that the default is returned
    // and the word itself has no meaning.
    EXPECT_TRUE(ini.ReadBool(u"s", u"word", true));
    EXPECT_FALSE(ini.ReadBool(u"s", u"word", false));
    EXPECT_TRUE(ini.ReadBool(u"s", u"missing", true));
}

TEST(IniFile, SectionAndValueExistence) {
    const TIniFile ini = IniOf(u"[empty]\r\n[full]\r\nk=\r\n");
    EXPECT_TRUE(ini.SectionExists(u"FULL"));
    // A header with no keys below it counts as no section at all, but a key with an empty value
    // does exist.
    EXPECT_FALSE(ini.SectionExists(u"empty"));
    EXPECT_FALSE(ini.SectionExists(u"none"));
    EXPECT_TRUE(ini.ValueExists(u"full", u"K"));
    EXPECT_FALSE(ini.ValueExists(u"full", u"j"));
}

TEST(IniFile, LinesWithoutEqualsAndBrokenHeadersAreSkipped) {
    const TIniFile ini = IniOf(u"[s]\r\njust words\r\n[broken\r\nk=1\r\n");
    EXPECT_EQ(ini.ReadString(u"s", u"k", u""), u"1");  // "[broken" opened no section
    // A line without an equals sign is no key, not even one with an empty value.
    EXPECT_FALSE(ini.ValueExists(u"s", u"just words"));
}

TEST(IniFile, ReadsAFileWithItsEncoding) {
    TempDir dir;
    dir.WriteFile("config.ini",
                  "\xEF\xBB\xBF[config]\r\nname=B\xC3\xBC"
                  "cher\r\n");
    const TIniFile ini(dir.FileS("config.ini"));
    EXPECT_EQ(ini.FileName(), dir.FileS("config.ini"));
    EXPECT_EQ(ini.ReadString(u"config", u"name", u""), u"B\u00FCcher");
}

TEST(IniFile, ReadsTheSettingsCopyInEveryEncodingTheListSaves) {
    // The viewer saves config.ini in the encoding it came in and reads the copy back.
    for (const TTextEncoding encoding :
         {TTextEncoding::Ansi, TTextEncoding::Utf8, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
        TempDir dir;
        TStringList lines;
        lines.SetText(u"getguid={A1B2}\r\n[config]\r\nname=\u4E2D\u6587 Book\r\nwidth=800\r\n");
        lines.SetEncoding(encoding);
        lines.SaveToFile(dir.FileS("config.ini"));
        // Only the path is passed, so the reader must find the encoding from the file itself.
        const TIniFile ini(dir.FileS("config.ini"));
        if (encoding != TTextEncoding::Ansi) {  // ANSI holds the Chinese name only in a UTF-8 locale
            EXPECT_EQ(ini.ReadString(u"config", u"name", u""), u"\u4E2D\u6587 Book") << static_cast<int>(encoding);
        }
        // Digits and key names are plain ASCII, so this must hold for ANSI too, whatever the
        // locale.
        EXPECT_EQ(ini.ReadInteger(u"config", u"width", 0), 800) << static_cast<int>(encoding);
    }
}

TEST(IniFile, MissingFileReadsAsEmpty) {
    TempDir dir;
    // Construction must succeed without a file; each lookup then behaves as in an empty text.
    const TIniFile ini(dir.FileS("none.ini"));
    EXPECT_EQ(ini.ReadString(u"config", u"name", u"fallback"), u"fallback");
    EXPECT_FALSE(ini.SectionExists(u"config"));
}

TEST(IniFile, UnreadableFileReadsAsEmpty) {
    // Root may read a file whatever its mode, so the reading is done as an unprivileged user. The
    // folder is opened to others so that this user can reach both files, and the two differ only
    // in their mode.
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    dir.WriteFile("locked.ini", "[s]\nk=v\n");
    dir.WriteFile("open.ini", "[s]\nk=v\n");
    ::chmod(dir.File("locked.ini").c_str(), 0);
    ::chmod(dir.File("open.ini").c_str(), 0644);
    const String locked = dir.FileS("locked.ini"), open = dir.FileS("open.ini");
    // The result tells the failures apart: 1 means the readable file could not be read, 2 means
    // the locked one did not give the fallback.
    const int result = testing_support::RunUnprivileged([&] {
        // Without this check, a user who could not even enter the folder would get the fallback
        // for the locked file and the test would pass for the wrong reason.
        if (TIniFile(open).ReadString(u"s", u"k", u"fallback") != u"v") return 1;  // the control
        return TIniFile(locked).ReadString(u"s", u"k", u"fallback") == u"fallback" ? testing_support::kCheckPassed : 2;
    });
    if (result == testing_support::kCannotDropRights) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(result, testing_support::kCheckPassed);
}

}  // namespace
}  // namespace folio
