// FormCreate: the book's settings read from the archive, and what the window takes from them.
#include "tests/viewer/ViewerFixture.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

// Each line carries its own line end, so a test can put further settings in front by plain
// concatenation, as in "name=Test\r\n" + kSize.
const std::string kSize = "width=800\r\nheight=600\r\n";

TEST_F(ViewerTest, SettingsGiveCaptionSizeFolderAndMusicLine) {
    auto book = MakeBook(SampleSource(Config("name=Test\r\n" + kSize, "bgmusic=1")));
    CreateViewer(book);
    // The message after << is evaluated only when the expectation fails, that is when errors holds
    // an entry, so front() is not called on an empty list.
    EXPECT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_EQ(form().Caption(), u"  Test");
    EXPECT_EQ(form().Width(), 800);
    EXPECT_EQ(form().Height(), 600);
    EXPECT_EQ(Unit1State().BookGuid, u"{A1B2}");
    EXPECT_EQ(Unit1State().MusicLine, u"bgmusic=1");
    EXPECT_TRUE(fs::is_regular_file(Work() / "config.ini"));
    EXPECT_NE(ReadFile(Work() / "config.ini").find("name=Test\r\n"), std::string::npos);
    // The window's about:blank is cancelled by the navigation check.
    ASSERT_EQ(browserState().requested.size(), 1u);
    // The ASSERT on the count above ends the test if nothing was requested, which keeps this index
    // in range.
    EXPECT_EQ(browserState().requested[0], u"about:blank");
    EXPECT_EQ(browserState().cancelled.size(), 1u);
    EXPECT_TRUE(browserState().loads.empty());
}

// nameLine brings its own line end, so an empty string leaves the line out altogether, which is a
// different case from a name line with no value.
struct CaptionCase {
    const char* name;
    std::string nameLine;
    String caption;
};

class CaptionTest : public ViewerTest, public ::testing::WithParamInterface<CaptionCase> {};

// A missing name and an empty one both give the bare ZORLI, while a given name is shown after two
// blanks: "Book" becomes "  Book".
TEST_P(CaptionTest, CaptionIsZorliUnlessNameGiven) {
    auto book = MakeBook(SampleSource(Config(GetParam().nameLine + kSize)));
    CreateViewer(book);
    EXPECT_EQ(form().Caption(), GetParam().caption);
}

// The lambda turns each case's name into the test's suffix, so names must be unique and hold only
// letters, digits or underscores; a blank or hyphen would be refused by GoogleTest.
INSTANTIATE_TEST_SUITE_P(Names, CaptionTest,
                         ::testing::Values(CaptionCase{"NoName", "", u"ZORLI"},
                                           CaptionCase{"EmptyName", "name=\r\n", u"ZORLI"},
                                           CaptionCase{"Book", "name=Book\r\n", u"  Book"},
                                           CaptionCase{"Chinese", "name=山水之间\r\n", u"  山水之间"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ViewerTest, NoGetguidLineSaysTheBookCannotOpenAndSavesNothing) {
    // The settings are written out here because Config would add a getguid line. Without one, the
    // valid width and height are not applied either: the client area stays 624 by 681.
    BookSource source = SampleSource("[config]\r\nname=Test\r\n" + kSize);
    source.packer = Packer::InfoZip;  // folio-pack refuses a book without a folder name
    auto book = MakeBook(source);
    CreateViewer(book);
    EXPECT_EQ(desk().errors, (std::vector<String>{NoBookFolderText()}));
    EXPECT_EQ(form().Caption(), u"ZORLI");
    EXPECT_EQ(form().ClientWidth(), 624);
    EXPECT_EQ(form().ClientHeight(), 681);
    EXPECT_TRUE(fs::is_directory(BookRoot()));
    EXPECT_TRUE(fs::is_empty(BookRoot()));
    EXPECT_TRUE(browserState().requested.empty());
    // Running the message loop shows that the failed start left nothing pending that would
    // navigate or write a file later.
    Application().Run();
    EXPECT_TRUE(browserState().requested.empty());
    EXPECT_TRUE(fs::is_empty(BookRoot()));
}

// Both lines contain getguid, so the second replaces {A1B2}. It has no "getguid=" to strip, and so
// the whole comment line becomes the folder name, blanks and semicolon included.
TEST_F(ViewerTest, LastGetguidLineWinsEvenInAComment) {
    BookSource source = SampleSource("getguid={A1B2}\r\n; set getguid later\r\n[config]\r\n" + kSize);
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    EXPECT_EQ(Unit1State().BookGuid, u"; set getguid later");
    EXPECT_TRUE(fs::is_regular_file(Work("; set getguid later") / "config.ini"));
}

// The blank before the equals sign means the text "getguid=" does not occur in the line, so
// nothing is cut off and the folder name is the line itself.
TEST_F(ViewerTest, GetguidWithBlanksStaysWhole) {
    BookSource source = SampleSource("getguid = X\r\n[config]\r\n" + kSize);
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    EXPECT_EQ(Unit1State().BookGuid, u"getguid = X");
}

// A name that climbs out with ".." is reported and not kept: BookGuid stays empty, no folder
// appears, and running the loop afterwards requests no page.
TEST_F(ViewerTest, FolderNameThatLeavesTheBookRootIsRefused) {
    BookSource source = SampleSource("getguid=../escape\r\n[config]\r\n" + kSize);
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"Invalid book folder name \"../escape\"");
    EXPECT_TRUE(Unit1State().BookGuid.empty());
    EXPECT_FALSE(fs::exists(dataHome_ / "escape"));
    Application().Run();
    EXPECT_TRUE(browserState().requested.empty());
}

// Shared by the music and the copy tests, which use line differently: the music line goes to
// Config as a separate argument without a line end, while the copy line is joined in front of
// kSize and must end with one.
struct FlagCase {
    const char* name;
    std::string line;
    bool on;
    // Cases that name no packer get this default; the member must stay last so that they can leave
    // it out of the braces.
    Packer packer = Packer::FolioPack;
};

class MusicLineTest : public ViewerTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(MusicLineTest, MusicIsOnWhenTheLineHoldsAOne) {
    BookSource source = SampleSource(Config(kSize, GetParam().line));
    // The content need not be playable, since the test looks only at the state the headless player
    // records.
    source.files["bgmusic.mp3"] = "ID3 not really music";
    source.packer = GetParam().packer;
    OpenViewer(MakeBook(source));
    auto& media = headless::StateOf(*form().MediaPlayer1);
    EXPECT_EQ(media.playing, GetParam().on);
    EXPECT_EQ(form().N5->Visible(), GetParam().on);
    EXPECT_FALSE(form().N6->Visible());
}

// The line is searched for the digit and not read as a number, so "bgmusic=10" and "bgmusic=true1"
// turn music on as "bgmusic=1" does.
INSTANTIATE_TEST_SUITE_P(Lines, MusicLineTest,
                         ::testing::Values(FlagCase{"Zero", "bgmusic=0", false}, FlagCase{"One", "bgmusic=1", true},
                                           FlagCase{"Ten", "bgmusic=10", true, Packer::InfoZip},
                                           FlagCase{"True1", "bgmusic=true1", true, Packer::InfoZip},
                                           FlagCase{"NoLine", "; no music", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class CopyFlagTest : public ViewerTest, public ::testing::WithParamInterface<FlagCase> {};

// Unlike the music line, the value is compared as a whole: "01" contains a 1 but leaves the item
// hidden. A trailing blank or surrounding quotes do not count as part of the value.
TEST_P(CopyFlagTest, CopyItemShownOnlyForExactlyOne) {
    BookSource source = SampleSource(Config(GetParam().line + kSize));
    source.packer = GetParam().packer;
    CreateViewer(MakeBook(source));
    EXPECT_EQ(form().N3->Visible(), GetParam().on);
    // OLE is initialized once when the copy item is shown and not at all otherwise, so the two
    // must change together.
    EXPECT_EQ(desk().oleInitialized, GetParam().on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Values, CopyFlagTest,
                         ::testing::Values(FlagCase{"One", "copyright=1\r\n", true},
                                           FlagCase{"OneWithBlank", "copyright=1 \r\n", true},
                                           FlagCase{"Quoted", "copyright=\"1\"\r\n", true, Packer::InfoZip},
                                           FlagCase{"Yes", "copyright=yes\r\n", false, Packer::InfoZip},
                                           FlagCase{"ZeroOne", "copyright=01\r\n", false, Packer::InfoZip},
                                           FlagCase{"Missing", "", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct PasswordCase {
    const char* name;
    std::string stored;
    String decoded;
};

// Decoding needs no window or book, so these cases run on a plain GoogleTest fixture.
class DecodePasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(DecodePasswordTest, PairsXorTheKeyTable) { EXPECT_EQ(DecodePassword(S(GetParam().stored)), GetParam().decoded); }

// Two hex digits make one character and a digit left over is dropped, so "A" gives nothing and the
// "7" after the encoded "Ab" is ignored. For "5b" the single pair is 0x5B, and 0x5B ^ 0x5A gives
// character 1.
INSTANTIATE_TEST_SUITE_P(Values, DecodePasswordTest,
                         ::testing::Values(PasswordCase{"Empty", "", u""},
                                           PasswordCase{"OneCharacterIgnored", "A", u""},
                                           PasswordCase{"Secret", EncodePassword("Secret"), u"Secret"},
                                           PasswordCase{"OddLengthLastIgnored", EncodePassword("Ab") + "7", u"Ab"},
                                           PasswordCase{"LowerCaseHex", "5b", String(1, char16_t(0x5B ^ 0x5A))},
                                           // The key wraps after eight characters.
                                           PasswordCase{"NineCharacters", EncodePassword("123456789"), u"123456789"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct BadPairCase {
    const char* name;
    String stored;
    String message;
};

class DecodePasswordErrorTest : public ::testing::TestWithParam<BadPairCase> {};

// The error is caught by hand because its text matters as well as its type. FAIL returns from the
// test when nothing is thrown.
TEST_P(DecodePasswordErrorTest, PairThatIsNotTwoHexDigitsRaisesConversionError) {
    try {
        DecodePassword(GetParam().stored);
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), GetParam().message);
    }
}

// The message quotes just the offending pair with a $ in front: in "5Azz" the pair 5A passes and
// zz is reported. Blanks and signs are refused too, so "-1" is not read as a number.
INSTANTIATE_TEST_SUITE_P(Pairs, DecodePasswordErrorTest,
                         ::testing::Values(BadPairCase{"Letters", u"5Azz", u"'$zz' is not a valid integer value"},
                                           BadPairCase{"TrailingBlank", u"2 ", u"'$2 ' is not a valid integer value"},
                                           BadPairCase{"LeadingBlank", u" 2", u"'$ 2' is not a valid integer value"},
                                           BadPairCase{"Sign", u"-1", u"'$-1' is not a valid integer value"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The password is decoded before the size is applied and before any page is unpacked, so the
// failure leaves the client width at 624, asks the reader for nothing and writes no index.html.
TEST_F(ViewerTest, UndecodablePasswordShowsErrorAndKeepsTheBookShut) {
    BookSource source = SampleSource(Config("Password=zz\r\n" + kSize));
    source.packer = Packer::InfoZip;
    OpenViewer(MakeBook(source));
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"'$zz' is not a valid integer value");
    EXPECT_EQ(form().ClientWidth(), 624);
    EXPECT_TRUE(desk().inputs.empty());
    EXPECT_FALSE(fs::exists(Work() / "index.html"));
    EXPECT_TRUE(browserState().loads.empty());
}

// A missing line reads as an empty value, which fails as a number. The caption is set before the
// width is read, so it stays, while the valid height after it is not applied.
TEST_F(ViewerTest, MissingWidthShowsConversionErrorOfEmptyValue) {
    BookSource source = SampleSource(Config("name=T\r\nheight=600\r\n"));
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"'' is not a valid integer value");
    EXPECT_EQ(form().Caption(), u"  T");
    EXPECT_EQ(form().ClientWidth(), 624);
    EXPECT_EQ(form().ClientHeight(), 681);
}

// Width is applied before height is converted, so a bad height leaves the window half set: 800
// wide, with its client height still 681.
TEST_F(ViewerTest, BadHeightLeavesWidthApplied) {
    BookSource source = SampleSource(Config("width=800\r\nheight=tall\r\n"));
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"'tall' is not a valid integer value");
    EXPECT_EQ(form().Width(), 800);
    EXPECT_EQ(form().ClientHeight(), 681);
}

// With config.ini gone from the archive the start stops at the archiver's own error, before a
// folder name or caption is taken.
TEST_F(ViewerTest, BookWithoutSettingsShowsArchiverError) {
    BookSource source = SampleSource(Config(kSize));
    source.files.erase("config.ini");
    source.packer = Packer::InfoZip;
    CreateViewer(MakeBook(source));
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"Archiver: File \"config.ini\" not found - Native error: 00015");
    EXPECT_TRUE(Unit1State().BookGuid.empty());
    EXPECT_EQ(form().Caption(), u"ZORLI");
}

// The flag is stored as text, not converted to a number or a boolean, hence the comparison with
// the string "1".
TEST_F(ViewerTest, CacheFlagIsKeptAsRead) {
    CreateViewer(MakeBook(SampleSource(Config("cache=1\r\n" + kSize))));
    EXPECT_EQ(Unit1State().CacheFlag, u"1");
}

}  // namespace
}  // namespace folio::testing
