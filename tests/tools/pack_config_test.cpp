// The packer's checks of config.ini and the copy it stores in the book.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FolioConfig.h"
#include "tools/folio-pack/BookConfig.h"

namespace folio::pack {
namespace {

// Runs PrepareConfig on small config.ini texts built in memory and checks both results it can
// have: a TPackedConfig with the bytes to store and the values read from them, or an
// EBookConfigError listing issues by line. Texts start as vectors of lines that With and Plus
// alter and Join turns into CR LF text, so a vector index fixes the line number an issue must
// carry. Refusals that fit one pattern go through the parameterised PackConfigRejects suite, and
// the others have their own tests. Stored passwords are read back with SettingValue and
// ViewerDecode, a decoder written here, so the packer's encoder isn't checked by its own inverse
// alone.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Ends the last line with CR LF too, so text added after it would start a new line. Element i of
// the vector becomes line i + 1 of the file.
std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

const std::vector<std::string> kGoodLines = {"[config]",  "getguid={A1B2}", "bgmusic=0",
                                             "name=Test", "width=800",      "height=600"};

// Decodes a Password value the way the viewer does: pairs of hex digits, each XOR the key byte
// at its position, cycling through the table; an unpaired last digit is ignored.
std::u16string ViewerDecode(const std::string& value) {
    std::u16string out;
    // Testing i + 1 instead of size() - 1 keeps an empty value from wrapping around. For "ABC" the
    // loop decodes "AB" and stops at i = 2, because 3 < 3 fails.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        // A pair that doesn't start with a hex digit makes stoi throw, which fails the calling
        // test instead of yielding a wrong character.
        const int v = std::stoi(value.substr(i, 2), nullptr, 16);
        // i counts digits and i / 2 counts characters, so the ninth character, at i = 16, uses key
        // position 0 again.
        out += static_cast<char16_t>(v ^ config::kPasswordKey[(i / 2) % 8]);
    }
    return out;
}

// The value of the first line "key=..." of a CR LF text.
std::string SettingValue(const std::string& text, const std::string& key) {
    // The match is exact: a key in other case or a blank before "=" isn't found. This suits lines
    // written by the packer, not the looser forms a hand-written file may have.
    const std::string head = key + "=";
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        // Without a closing CR LF, end is npos and the huge length is cut to the rest of the text,
        // so an unfinished last line is still examined before the loop breaks.
        const std::string line = text.substr(at, end - at);
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
        if (end == std::string::npos) break;
        at = end + 2;
    }
    // Differs from an empty value, so a missing line can't pass for "key=". Given to ViewerDecode
    // it makes stoi throw.
    return "<absent>";
}

// "{XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX}" in upper-case hex.
bool IsVersion4Guid(const std::string& s) {
    // 32 digits, 4 dashes and 2 braces make 38. Testing the size first keeps front(), back() and
    // the fixed indexes below within the string.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = s[i];
        // With the brace at index 0, the groups of 8, 4, 4, 4 and 12 digits put dashes at 9, 14,
        // 19 and 24, and the closing brace at 37.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 15 opens the third group and holds the version digit. Index 20 opens the fourth, where
    // the variant allows only 8, 9, A or B.
    return s[15] == '4' && std::string("89AB").find(s[20]) != std::string::npos;
}

// The empty changes argument keeps the file's own folder name, and the text is plain ASCII, so the
// stored copy must match byte for byte, without an added UTF-8 mark.
TEST(PackConfig, AcceptsAWellFormedFileAndStoresItUnchanged) {
    const auto bytes = Bytes(Join(kGoodLines));
    const TPackedConfig packed = PrepareConfig(bytes, {}, false);
    EXPECT_EQ(packed.bytes, bytes);
    EXPECT_EQ(packed.bookFolder, u"{A1B2}");
    EXPECT_EQ(packed.title, u"Test");
    EXPECT_EQ(packed.width, 800);
    EXPECT_EQ(packed.height, 600);
    EXPECT_FALSE(packed.music);
    EXPECT_FALSE(packed.hasAccessPassword);
}

struct TRejectCase {
    const char* name;
    std::vector<std::string> lines;
    int line;              // expected line of the first issue (0: the whole file)
    const char* fragment;  // part of its message
    // Set only for the case with a second bgmusic line: that line says bgmusic=1, and the file
    // being present keeps its absence from being a competing problem.
    bool hasMusicFile = false;
};

class PackConfigRejects : public ::testing::TestWithParam<TRejectCase> {};

// Only the first issue is compared, so a case may cause later ones as well. FAIL leaves the test
// when nothing is thrown, and an exception of another type isn't caught here and fails it too.
TEST_P(PackConfigRejects, NamesTheLineAndTheProblem) {
    const auto& c = GetParam();
    try {
        PrepareConfig(Bytes(Join(c.lines)), {}, c.hasMusicFile);
        FAIL() << "accepted";
    } catch (const EBookConfigError& e) {
        // An assertion rather than an expectation, because front() on an empty list would be
        // undefined.
        ASSERT_FALSE(e.Issues().empty());
        EXPECT_EQ(e.Issues().front().line, c.line) << e.what();
        EXPECT_NE(U8(e.Issues().front().message).find(c.fragment), std::string::npos) << e.what();
    }
}

std::vector<std::string> With(std::vector<std::string> lines, std::size_t index, const std::string& replacement) {
    lines[index] = replacement;
    return lines;
}

std::vector<std::string> Plus(std::vector<std::string> lines, const std::string& extra) {
    lines.push_back(extra);
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackConfigRejects,
    ::testing::Values(
        TRejectCase{"NoGetguidLine", {"[config]", "width=800", "height=600"}, 0, "no getguid line"},
        TRejectCase{"GetguidWithBlanks", With(kGoodLines, 1, "getguid = {A1B2}"), 2, "is not \"getguid=NAME\""},
        TRejectCase{"LaterCommentMentioningGetguid", Plus(kGoodLines, "; set getguid later"), 7,
                    "contains \"getguid\""},
        TRejectCase{"TitleMentioningGetguid", With(kGoodLines, 3, "name=the getguid book"), 4, "contains \"getguid\""},
        TRejectCase{"SecondGetguidLine", Plus(kGoodLines, "getguid={C3D4}"), 7, "a second getguid line"},
        TRejectCase{"FolderNameEscapes", With(kGoodLines, 1, "getguid=../evil"), 2, "is not usable"},
        TRejectCase{"FolderNameTrailingBlank", With(kGoodLines, 1, "getguid={A1B2} "), 2, "is not usable"},
        TRejectCase{"EmptyFolderName", With(kGoodLines, 1, "getguid="), 2, "is not usable"},
        TRejectCase{"GetguidInOtherCase", With(kGoodLines, 1, "GetGuid={A1B2}"), 2, "lower case"},
        TRejectCase{"WidthNotANumber", With(kGoodLines, 4, "width=80O"), 5, "decimal number of pixels"},
        TRejectCase{"WidthHexadecimal", With(kGoodLines, 4, "width=0x320"), 5, "decimal number of pixels"},
        TRejectCase{"WidthNegative", With(kGoodLines, 4, "width=-800"), 5, "decimal number of pixels"},
        TRejectCase{"WidthZero", With(kGoodLines, 4, "width=0"), 5, "decimal number of pixels"},
        TRejectCase{"HeightEmpty", With(kGoodLines, 5, "height="), 6, "decimal number of pixels"},
        TRejectCase{"HeightMissing", {"[config]", "getguid={A1B2}", "width=800"}, 0, "has no height"},
        TRejectCase{"CopyrightWord", Plus(kGoodLines, "copyright=yes"), 7, "only 1 (on) or 0 (off)"},
        TRejectCase{"CacheWord", Plus(kGoodLines, "cache=true"), 7, "only 1 (on) or 0 (off)"},
        TRejectCase{"MusicWordWithOne", With(kGoodLines, 2, "bgmusic=true1"), 3, "is not \"bgmusic=1\""},
        TRejectCase{"MusicMentionedInComment", Plus(kGoodLines, "; bgmusic is off"), 7, "contains \"bgmusic\""},
        TRejectCase{"MusicWithoutFile", With(kGoodLines, 2, "bgmusic=1"), 3, "has no bgmusic.mp3"},
        TRejectCase{"SecondMusicLine", Plus(kGoodLines, "bgmusic=1"), 7, "a second bgmusic line", true},
        TRejectCase{"PasswordOddLength", Plus(kGoodLines, "Password=ABC"), 7, "odd number of digits"},
        TRejectCase{"PasswordNotHex", Plus(kGoodLines, "Password=ZZ"), 7, "not pairs of hexadecimal digits"},
        TRejectCase{"UnknownSetting", Plus(kGoodLines, "title=Other"), 7, "unknown setting \"title\""},
        TRejectCase{"UnknownSection", Plus(kGoodLines, "[extra]"), 7, "unknown section [extra]"},
        TRejectCase{"SecondConfigSection", Plus(kGoodLines, "[CONFIG]"), 7, "a second [config] section"},
        TRejectCase{"NotASetting", Plus(kGoodLines, "hello"), 7, "not a setting"},
        TRejectCase{"UnclosedSection", With(kGoodLines, 0, "[config"), 1, "not a setting"},
        TRejectCase{"SettingTwice", Plus(kGoodLines, "Width=1024"), 7, "is set twice (first on line 5)"},
        TRejectCase{"SettingBeforeConfig",
                    {"name=Early", "[config]", "getguid={A1B2}", "width=800", "height=600"},
                    1,
                    "stands before [config]"},
        TRejectCase{"NoConfigSection", {"getguid={A1B2}"}, 0, "no [config] section"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PackConfig, RefusesAPasswordThatDecodesToNul) {
    // The first key byte XOR itself is 0.
    char pair[3];
    // The fixed width of two digits matters: a key byte below 0x10 printed as one digit would be
    // refused for odd length instead of for the NUL.
    std::snprintf(pair, sizeof pair, "%02X", config::kPasswordKey[0]);
    try {
        PrepareConfig(Bytes(Join(Plus(kGoodLines, std::string("Password=") + pair))), {}, false);
        FAIL() << "accepted";
    } catch (const EBookConfigError& e) {
        EXPECT_EQ(e.Issues().front().line, 7);
        EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
    }
}

TEST(PackConfig, ListsEveryProblemInLineOrder) {
    std::vector<std::string> lines = kGoodLines;
    lines[4] = "width=wide";
    lines[5] = "height=tall";
    try {
        PrepareConfig(Bytes(Join(lines)), {}, false);
        FAIL() << "accepted";
    } catch (const EBookConfigError& e) {
        ASSERT_EQ(e.Issues().size(), 2u) << e.what();
        EXPECT_EQ(e.Issues()[0].line, 5);
        EXPECT_EQ(e.Issues()[1].line, 6);
    }
}

TEST(PackConfig, AcceptsWhatTheSettingsReaderTrimsAndUnquotes) {
    std::vector<std::string> lines = {"getguid={A1B2}", "[ Config ]", "WIDTH = \"800\"", "height=600 ", "copyright=1 ",
                                      "; a comment",    "",           "bgmusic=1"};
    const TPackedConfig packed = PrepareConfig(Bytes(Join(lines)), {}, true);
    EXPECT_EQ(packed.width, 800);
    EXPECT_EQ(packed.height, 600);
    EXPECT_TRUE(packed.music);
    EXPECT_EQ(packed.bookFolder, u"{A1B2}");
}

TEST(PackConfig, RefusesTextThatIsNotUtf8) {
    // 0xE9 opens a three-byte UTF-8 sequence, but the CR that Join puts after it can't continue
    // one.
    const auto bytes = Bytes(Join(With(kGoodLines, 3, "name=Caf\xE9")));
    EXPECT_THROW(PrepareConfig(bytes, {}, false), EBookConfigError);
}

// The three bytes E4 B9 A6 are the UTF-8 form of U+4E66. The mark goes in front and the rest of
// the text stays as it was.
TEST(PackConfig, AddsAUtf8MarkToNonAsciiTextWithoutOne) {
    const std::string text = Join(With(kGoodLines, 3, "name=\xE4\xB9\xA6"));
    const TPackedConfig packed = PrepareConfig(Bytes(text), {}, false);
    EXPECT_EQ(Text(packed.bytes), "\xEF\xBB\xBF" + text);
    EXPECT_EQ(packed.title, u"\u4E66");
}

TEST(PackConfig, ReadsUtf16WithAByteOrderMark) {
    const std::string utf8 = Join(kGoodLines);
    std::string utf16 = "\xFF\xFE";
    // The braces build a two-character string, low byte first to match the FF FE mark. With
    // parentheses the same arguments would mean c copies of NUL. This widening is right only for
    // ASCII text.
    for (const char c : utf8) utf16 += std::string{c, '\0'};
    const TPackedConfig packed = PrepareConfig(Bytes(utf16), {}, false);
    EXPECT_EQ(packed.bookFolder, u"{A1B2}");
    EXPECT_EQ(Text(packed.bytes), utf16);
}

TEST(PackConfig, NewFolderNameReplacesTheGetguidLineInPlace) {
    TConfigChanges changes;
    changes.bookFolder = u"{NEW}";
    const TPackedConfig packed = PrepareConfig(Bytes(Join(kGoodLines)), changes, false);
    EXPECT_EQ(Text(packed.bytes), Join(With(kGoodLines, 1, "getguid={NEW}")));
    EXPECT_EQ(packed.bookFolder, u"{NEW}");
}

// A new name makes up for the missing getguid line that is otherwise refused. The input ends its
// lines with LF alone, and the rewritten text has CR LF throughout, not just on the added line.
TEST(PackConfig, NewFolderNameIsAddedAfterTheConfigHeaderWhenMissing) {
    TConfigChanges changes;
    changes.bookFolder = u"{NEW}";
    const std::string text = "[config]\nwidth=800\nheight=600\n";
    const TPackedConfig packed = PrepareConfig(Bytes(text), changes, false);
    EXPECT_EQ(Text(packed.bytes), "[config]\r\ngetguid={NEW}\r\nwidth=800\r\nheight=600\r\n");
}

// The new name replaces the real getguid line only. A comment containing the word is still
// refused, just as it is without changes.
TEST(PackConfig, NewFolderNameStillRefusesOtherLinesMentioningGetguid) {
    TConfigChanges changes;
    changes.bookFolder = u"{NEW}";
    EXPECT_THROW(PrepareConfig(Bytes(Join(Plus(kGoodLines, "; getguid"))), changes, false), EBookConfigError);
}

TEST(PackConfig, AccessPasswordIsStoredSoTheViewerDecodesItBack) {
    TConfigChanges changes;
    changes.accessPassword = u"Open sesame \u00E9!";
    const TPackedConfig packed = PrepareConfig(Bytes(Join(kGoodLines)), changes, false);
    const std::string value = SettingValue(Text(packed.bytes), "Password");
    // Two digits per character: the 14 characters here give 28. U+00E9 isn't ASCII but still fits
    // in one byte, so it can be stored.
    EXPECT_EQ(value.size(), 2 * changes.accessPassword->size());
    EXPECT_EQ(ViewerDecode(value), *changes.accessPassword);
    EXPECT_TRUE(packed.hasAccessPassword);
    EXPECT_EQ(SettingValue(Text(packed.bytes), "getguid"), "{A1B2}");
}

TEST(PackConfig, AccessPasswordReplacesAnEarlierPassword) {
    TConfigChanges changes;
    changes.accessPassword = u"new";
    // "ZZ" is refused when it is kept, so success here shows that the old value is dropped rather
    // than judged.
    const TPackedConfig packed = PrepareConfig(Bytes(Join(Plus(kGoodLines, "Password=ZZ"))), changes, false);
    const std::string text = Text(packed.bytes);
    EXPECT_EQ(ViewerDecode(SettingValue(text, "Password")), u"new");
    EXPECT_EQ(text.find("ZZ"), std::string::npos);
}

TEST(PackConfig, PasswordEncodingCyclesThroughTheKeyTable) {
    const String password(20, u'a');
    const String encoded = EncodeAccessPassword(password);
    ASSERT_EQ(encoded.size(), 40u);
    // All characters are the same, so digits can differ only through the key. Character 8 starts
    // at digit 16 and must repeat the first pair.
    EXPECT_EQ(encoded.substr(0, 2), encoded.substr(16, 2));  // key position 0 again at character 8
    EXPECT_EQ(ViewerDecode(U8(encoded)), password);
    EXPECT_EQ(DecodeAccessPassword(encoded), password);
}

// An empty password, a character above 0xFF that two hex digits can't hold, and NUL. The NUL is
// built by count because a literal read up to its terminator would be empty and repeat the first
// case.
TEST(PackConfig, RefusesAccessPasswordsTheViewerCannotDecode) {
    EXPECT_THROW(EncodeAccessPassword(u""), EBookConfigError);
    EXPECT_THROW(EncodeAccessPassword(u"\u4E66"), EBookConfigError);
    EXPECT_THROW(EncodeAccessPassword(String(1, u'\0')), EBookConfigError);
}

// Two calls must differ, and the name must also pass IsSafeFolderName, since it becomes a folder
// name like one given in the file.
TEST(PackConfig, NewFolderNamesAreFreshVersion4Guids) {
    const std::string a = U8(NewBookFolderName()), b = U8(NewBookFolderName());
    EXPECT_TRUE(IsVersion4Guid(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsSafeFolderName(S(a)));
}

}  // namespace
}  // namespace folio::pack
