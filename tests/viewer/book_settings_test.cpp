// The rules by which the viewer finds its folder and music lines in config.ini (the lines folio-pack
// checks against the same functions).
#include <gtest/gtest.h>

#include <vector>

#include "viewer/BookSettings.h"

namespace folio {
namespace {

struct SettingLinesCase {
    const char* name;
    std::vector<String> lines;
    String folder;  // the folder name the viewer uses
    bool music;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingLinesCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const SettingLinesCase& c, std::ostream* os) { *os << c.name; }

class SettingLinesTest : public ::testing::TestWithParam<SettingLinesCase> {};

TEST_P(SettingLinesTest, GiveTheFolderNameAndTheMusicSwitch) {
    TSettingLines found;
    // Lines go in one at a time in file order, as the rule that the last line of a kind wins
    // depends on it.
    for (const String& line : GetParam().lines) found.Take(line);
    EXPECT_EQ(FolderNameOf(found.folderLine), GetParam().folder);
    EXPECT_EQ(MusicOn(found.musicLine), GetParam().music);
}

// A line counts when it contains the lower-case word anywhere. The folder name is that line less
// one leading "getguid=": "getguid=getguid=x" gives "getguid=x", and "; getguid is the folder",
// lacking the prefix, stays whole. Music is on when the chosen line holds a 1, so "bgmusic=off 1"
// turns it on. Case names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingLinesTest,
    ::testing::Values(SettingLinesCase{"PlainLines", {u"[config]", u"getguid={A}", u"bgmusic=1"}, u"{A}", true},
                      SettingLinesCase{"NoLines", {u"[config]", u"name=Book"}, u"", false},
                      SettingLinesCase{"MusicOff", {u"getguid=x", u"bgmusic=0"}, u"x", false},
                      SettingLinesCase{"TheLastLineOfEachKindWins",
                                       {u"getguid=a", u"bgmusic=1", u"getguid=b", u"bgmusic=0"},
                                       u"b",
                                       false},
                      SettingLinesCase{"OtherLetterCaseIsNoSettingLine", {u"GetGuid=a", u"BGMUSIC=1"}, u"", false},
                      SettingLinesCase{"AMentionAnywhereCounts",
                                       {u"; getguid is the folder", u"name=bgmusic 1"},
                                       u"; getguid is the folder",
                                       true},
                      SettingLinesCase{"OnlyTheFirstPrefixGoes", {u"getguid=getguid=x"}, u"getguid=x", false},
                      SettingLinesCase{"BlanksStay", {u"getguid= x "}, u" x ", false},
                      SettingLinesCase{"AnyOneTurnsMusicOn", {u"bgmusic=off 1"}, u"", true}),
    [](const ::testing::TestParamInfo<SettingLinesCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio
