#include <gtest/gtest.h>

#include "CaseName.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;

// Runs a test under fixed code pages and restores the previous ones.
class CodePagesScope {
public:
    // The old pages are stored before the body sets the new ones. Restoring in the destructor also
    // covers a test that leaves early through a failed ASSERT.
    explicit CodePagesScope(TCodePages pages) : saved_(CurrentCodePages()) { SetCurrentCodePages(pages); }
    ~CodePagesScope() { SetCurrentCodePages(saved_); }

private:
    TCodePages saved_;
};

TStringList ListOf(std::initializer_list<String> lines) {
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    return list;
}

// --- Editing -----------------------------------------------------------------------------------

TEST(StringList, AddInsertPutDelete) {
    TStringList list;
    EXPECT_EQ(list.Add(u"b"), 0);
    EXPECT_EQ(list.Add(u"d"), 1);
    list.Insert(0, u"a");
    list.Insert(2, u"c");
    list.Insert(4, u"e");  // at Count: appends
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Text(), u"a\r\nb\r\nc\r\nd\r\ne\r\n");
    list.Put(1, u"B");
    list.Delete(4);
    EXPECT_EQ(list[1], u"B");
    EXPECT_EQ(list.Strings(3), u"d");
    EXPECT_EQ(list.Count(), 4);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

class StringListBadIndex : public ::testing::TestWithParam<int> {};

TEST_P(StringListBadIndex, RaisesListErrorNamingTheIndex) {
    TStringList list = ListOf({u"a", u"b"});
    const int index = GetParam();
    const String expected = u"List index out of bounds (" + IntToStr(index) + u")";
    auto expectError = [&](auto&& action) {
        try {
            action();
            ADD_FAILURE() << "no exception for " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), expected);
        }
    };
    expectError([&] { (void)list[index]; });
    expectError([&] { list.Put(index, u"x"); });
    expectError([&] { list.Delete(index); });
    expectError([&] { (void)list.Names(index); });
    // Index 2 equals Count, where Insert appends. Calling it would raise nothing and would break
    // the count check below.
    if (index != 2) expectError([&] { list.Insert(index, u"x"); });
    EXPECT_EQ(list.Count(), 2);
}

// The values lie below the range, directly behind the last of the two lines, and far outside.
INSTANTIATE_TEST_SUITE_P(Indexes, StringListBadIndex, ::testing::Values(-1, 2, 100),
                         [](const ::testing::TestParamInfo<int>& testInfo) {
                             // A test name may not contain a minus sign, so -1 is spelled out.
                             return testInfo.param < 0 ? std::string("Minus1") : "At" + std::to_string(testInfo.param);
                         });

TEST(StringList, IndexOfFoldsAsciiOnly) {
    TStringList list = ListOf({u"Config.ini", u"\u00C4rger", u"index.html"});
    EXPECT_EQ(list.IndexOf(u"INDEX.HTML"), 2);
    EXPECT_EQ(list.IndexOf(u"config.INI"), 0);
    // The two letters differ only in case but lie outside ASCII, so they do not match.
    EXPECT_EQ(list.IndexOf(u"\u00E4rger"), -1);
    EXPECT_EQ(list.IndexOf(u"missing"), -1);
}

TEST(StringList, NameValueHelpersSplitAtTheFirstEquals) {
    TStringList list = ListOf({u"getguid=ABC=D", u"plain line", u"Name=", u"=orphan", u"x=1"});
    EXPECT_EQ(list.Names(0), u"getguid");
    EXPECT_EQ(list.ValueFromIndex(0), u"ABC=D");
    EXPECT_EQ(list.Names(1), u"");
    EXPECT_EQ(list.ValueFromIndex(1), u"");
    EXPECT_EQ(list.Values(u"GETGUID"), u"ABC=D");
    // A name with an empty value and a missing name both give an empty string; IndexOfName tells
    // them apart.
    EXPECT_EQ(list.Values(u"name"), u"");
    EXPECT_EQ(list.IndexOfName(u"name"), 2);
    // The empty name finds "=orphan" at 3. The plain line at 1 also gives an empty name, but it
    // has no equals sign and must be passed over.
    EXPECT_EQ(list.IndexOfName(u""), 3);
    EXPECT_EQ(list.IndexOfName(u"plain line"), -1);
    EXPECT_EQ(list.Values(u"missing"), u"");
}

TEST(StringList, IterationVisitsEveryLine) {
    TStringList list = ListOf({u"a", u"b"});
    String joined;
    for (const auto& line : list) joined += line;
    EXPECT_EQ(joined, u"ab");
}

// --- Text --------------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    String text;
    std::vector<String> lines;
};

class StringListSetText : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StringListSetText, SplitsAtEveryKindOfLineEnd) {
    TStringList list;
    // This line must be gone afterwards, since SetText replaces the contents and does not append.
    list.Add(u"left over");
    list.SetText(GetParam().text);
    EXPECT_EQ(std::vector<String>(list.begin(), list.end()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringListSetText,
                         ::testing::Values(SplitCase{"Empty", u"", {}}, SplitCase{"NoLineEnd", u"one", {u"one"}},
                                           SplitCase{"CrLf", u"a\r\nb\r\n", {u"a", u"b"}},
                                           SplitCase{"LfOnly", u"a\nb", {u"a", u"b"}},
                                           SplitCase{"CrOnly", u"a\rb\r", {u"a", u"b"}},
                                           SplitCase{"LfCrIsTwoLineEnds", u"a\n\rb", {u"a", u"", u"b"}},
                                           SplitCase{"EmptyLines", u"\r\n\r\nx", {u"", u"", u"x"}},
                                           SplitCase{"OnlyALineEnd", u"\r\n", {u""}}),
                         [](const ::testing::TestParamInfo<SplitCase>& testInfo) { return testInfo.param.name; });

TEST(StringList, TextEndsEveryLineWithCrLf) {
    EXPECT_EQ(ListOf({u"a", u"", u"b"}).Text(), u"a\r\n\r\nb\r\n");
    // An empty list gives no text at all, while a single empty line would give one CR LF.
    EXPECT_EQ(TStringList().Text(), u"");
}

// --- Loading and saving ------------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    // Serves both as the file to load and as the exact contents expected after saving.
    std::string bytes;
    TTextEncoding encoding;
};

class StringListLoad : public ::testing::TestWithParam<EncodingCase> {};

// Every file holds the lines "[config]" and "name=Bücher 中" in its own encoding.
TEST_P(StringListLoad, DetectsTheEncodingAndSavesItBackTheSame) {
    // Code page 65001 is UTF-8. The case without a byte order mark needs it, because its bytes are
    // decoded through the ANSI page.
    CodePagesScope utf8({65001, 65001, 437});
    TempDir dir;
    const auto& c = GetParam();
    dir.WriteFile("in.txt", c.bytes);
    TStringList list;
    list.LoadFromFile(dir.FileS("in.txt"));
    // UTF-8 bytes without a mark count as Ansi, not Utf8; otherwise saving would add a mark that
    // the file did not have.
    EXPECT_EQ(list.Encoding(), c.encoding);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], u"[config]");
    EXPECT_EQ(list[1], u"name=B\u00FCcher \u4E2D");
    list.SaveToFile(dir.FileS("out.txt"));
    // The bytes can match exactly only because each input already uses CR LF and ends with it.
    EXPECT_EQ(dir.ReadFile("out.txt"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringListLoad,
    ::testing::Values(EncodingCase{"Utf8Bom",
                                   "\xEF\xBB\xBF[config]\r\nname=B\xC3\xBC"
                                   "cher \xE4\xB8\xAD\r\n",
                                   TTextEncoding::Utf8},
                      EncodingCase{"Utf16LE",
                                   std::string("\xFF\xFE[\0c\0o\0n\0f\0i\0g\0]\0\r\0\n\0n\0a\0m\0e\0=\0B\0\xFC\0"
                                               "c\0h\0e\0r\0 \0\x2D\x4E\r\0\n\0",
                                               52),
                                   TTextEncoding::Utf16LE},
                      EncodingCase{"Utf16BE",
                                   std::string("\xFE\xFF\0[\0c\0o\0n\0f\0i\0g\0]\0\r\0\n\0n\0a\0m\0e\0=\0B\0\xFC"
                                               "\0c\0h\0e\0r\0 \x4E\x2D\0\r\0\n",
                                               52),
                                   TTextEncoding::Utf16BE},
                      EncodingCase{"AnsiInUtf8Locale",
                                   "[config]\r\nname=B\xC3\xBC"
                                   "cher \xE4\xB8\xAD\r\n",
                                   TTextEncoding::Ansi}),
    [](const ::testing::TestParamInfo<EncodingCase>& testInfo) { return testInfo.param.name; });

TEST(StringList, AnsiFileIsReadInTheAnsiCodePage) {
    // In code page 1252, byte E9 is an e with acute accent and 80 the euro sign. Neither is valid
    // UTF-8 here, so the right letters prove that the ANSI page was used.
    CodePagesScope legacy({1252, 437, 437});
    TempDir dir;
    dir.WriteFile("in.txt", "caf\xE9\n\x80uro");
    TStringList list;
    list.LoadFromFile(dir.FileS("in.txt"));
    EXPECT_EQ(list.Encoding(), TTextEncoding::Ansi);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], u"caf\u00E9");
    EXPECT_EQ(list[1], u"\u20ACuro");
    list.SaveToFile(dir.FileS("out.txt"));
    EXPECT_EQ(dir.ReadFile("out.txt"), "caf\xE9\r\n\x80uro\r\n");  // CR LF line ends on save
}

TEST(StringList, InvalidUtf8AfterABomBecomesReplacementCharacters) {
    TMemoryStream m;
    m.WriteBuffer(
        "\xEF\xBB\xBF"
        "a\xFF"
        "b",
        6);
    m.SetPosition(0);
    TStringList list;
    list.LoadFromStream(m);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], u"a\uFFFDb");
}

TEST(StringList, OddByteAtTheEndOfUtf16IsReplaced) {
    TMemoryStream m;
    m.WriteBuffer(
        "\xFF\xFE"
        "a\0b",
        5);
    m.SetPosition(0);
    TStringList list;
    list.LoadFromStream(m);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], u"a\uFFFD");
}

TEST(StringList, LoadFromStreamStartsAtThePositionAndReplacesTheList) {
    CodePagesScope utf8({65001, 65001, 437});
    TMemoryStream m;
    m.WriteBuffer("skip\xEF\xBB\xBFx=1\r\ny=2", 15);
    // The mark is looked for at the current position, here behind the four bytes of "skip", and
    // not at the start of the stream.
    m.SetPosition(4);
    TStringList list;
    list.Add(u"old");
    list.LoadFromStream(m);
    EXPECT_EQ(list.Encoding(), TTextEncoding::Utf8);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Values(u"y"), u"2");
}

TEST(StringList, EmptyFileGivesAnEmptyAnsiList) {
    TempDir dir;
    dir.WriteFile("e.txt", "");
    TStringList list;
    // An encoding other than ANSI is set first, so that the check shows the load resetting it even
    // when there is nothing to read.
    list.SetEncoding(TTextEncoding::Utf16LE);
    list.Add(u"old");
    list.LoadFromFile(dir.FileS("e.txt"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Encoding(), TTextEncoding::Ansi);
}

TEST(StringList, NewListSavesAsAnsiWithoutBom) {
    CodePagesScope utf8({65001, 65001, 437});
    TMemoryStream m;
    // With UTF-8 as the ANSI page the umlaut becomes the two bytes C3 A4, and no mark precedes the
    // text.
    ListOf({u"a", u"\u00E4"}).SaveToStream(m);
    EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "a\r\n\xC3\xA4\r\n");
}

TEST(StringList, SetEncodingChoosesTheSavedForm) {
    TStringList list = ListOf({u"a"});
    list.SetEncoding(TTextEncoding::Utf16BE);
    TMemoryStream m;
    list.SaveToStream(m);
    // The mark is saved as well: its two bytes and three units for a, CR and LF make eight.
    EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), std::string("\xFE\xFF\0a\0\r\0\n", 8));
}

TEST(StringList, ReadsAFileWhoseSizeIsNotKnownAhead) {
    // Files below /proc report size 0 but have contents.
    TStringList list;
    // The loader has to read until nothing more comes; trusting the reported size would give an
    // empty list.
    list.LoadFromFile(u"/proc/self/status");
    ASSERT_GT(list.Count(), 5);
    EXPECT_EQ(Pos(u"Name:", list[0]), 1u);
    // The process is running while it reads its own status, so the text of this line is known in
    // advance.
    EXPECT_NE(list.IndexOf(u"State:\tR (running)"), -1);
}

TEST(StringList, MissingFileRaisesOpenError) {
    TempDir dir;
    TStringList list;
    EXPECT_THROW(list.LoadFromFile(dir.FileS("missing.ini")), EFOpenError);
}

}  // namespace
}  // namespace folio
