// The reader's side of the viewer on the headless desktop: the choice of language (the reader's
// locale, then the book's, then the viewer's own Chinese), the catalogues compiled in, the
// viewer's own page for a page it cannot show, zoom kept in the working folder, the find bar,
// the book's icon, and the .mo reader against damaged catalogues.
#include <cstring>

#include "platform/Translations.h"
#include "tests/viewer/ViewerFixture.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

// Checks how the viewer picks its language, reads its catalogues and plural rules, and serves the
// reader with its own page, zoom, find bar and icon. The first half calls the functions directly
// with tables of cases and translation objects of its own. The second half opens whole books: the
// reader's language is set first, then the book is opened, and menus, dialogs and keys are checked
// through the recorded desk and browser state. Where a test needs a second run, it closes the
// viewer, resets the headless desktop and finalizes the unit before opening again.
const std::string kSize = "width=800\r\nheight=600\r\n";

// ---- the reader's languages from the environment ----

struct LocaleCase {
    const char* name;
    // A variable not listed here counts as unset, not as empty.
    std::map<std::string, std::string> variables;
    // In order of preference; empty when the environment names no language.
    std::vector<std::string> languages;
};

class ReaderLanguagesTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    // Being static, it can be handed over as a plain function and carries no state, so it finds
    // its case through the pointer below. Null means unset, as with getenv.
    static const char* Variable(const char* name) {
        auto it = current->variables.find(name);
        return it == current->variables.end() ? nullptr : it->second.c_str();
    }
    // Must be set before the lookup is used. It points at the parameter gtest owns, which outlives
    // the test body.
    static inline const LocaleCase* current = nullptr;
};

TEST_P(ReaderLanguagesTest, AreTakenAsGettextTakesThem) {
    current = &GetParam();
    EXPECT_EQ(ReaderLanguages(Variable), GetParam().languages);
}

// One locale is taken, LC_ALL before LC_MESSAGES before LANG, and cut to language and region:
// de_AT.UTF-8@euro gives de_AT. The LANGUAGE list goes in front of it, so en:zh_CN with
// de_DE.UTF-8 gives en, zh_CN, de_DE. Plain C or no locale at all switches LANGUAGE off; C.UTF-8
// adds no language of its own but lets LANGUAGE count.
INSTANTIATE_TEST_SUITE_P(
    Environments, ReaderLanguagesTest,
    ::testing::Values(
        LocaleCase{"Unset", {}, {}}, LocaleCase{"PlainC", {{"LC_ALL", "C"}}, {}},
        LocaleCase{"Posix", {{"LANG", "POSIX"}}, {}}, LocaleCase{"CUtf8", {{"LANG", "C.UTF-8"}}, {}},
        LocaleCase{"LangWithCodesetAndModifier", {{"LANG", "de_AT.UTF-8@euro"}}, {"de_AT"}},
        LocaleCase{"LcAllBeforeLcMessagesBeforeLang",
                   {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}},
                   {"fr_FR"}},
        LocaleCase{"LcMessagesBeforeLang", {{"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}}, {"it_IT"}},
        LocaleCase{"LanguageListFirst", {{"LANGUAGE", "en:zh_CN"}, {"LANG", "de_DE.UTF-8"}}, {"en", "zh_CN", "de_DE"}},
        LocaleCase{"LanguageWithCUtf8", {{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}}, {"en"}},
        LocaleCase{"LanguageIgnoredInPlainC", {{"LANGUAGE", "en"}, {"LC_ALL", "C"}}, {}},
        LocaleCase{"LanguageIgnoredWithoutLocale", {{"LANGUAGE", "en"}}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TagCase {
    const char* name;
    const char* tag;
    // Empty when no catalogue serves the tag.
    const char* catalogue;
};

class CatalogueForTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(CatalogueForTest, ServesTheSameLanguageAndRegionElseTheSameLanguage) {
    EXPECT_EQ(CatalogueFor(GetParam().tag, {"en", "zh_CN", "zh_TW"}), GetParam().catalogue);
}

// Case and the choice of hyphen or underscore do not matter, so zh-cn finds zh_CN. A region or
// script without a catalogue falls back to the language: en-GB gets en, and zh-Hans, like plain
// zh, gets zh_CN, which stands before zh_TW in the list.
INSTANTIATE_TEST_SUITE_P(Tags, CatalogueForTest,
                         ::testing::Values(TagCase{"Exact", "zh_CN", "zh_CN"}, TagCase{"HtmlForm", "zh-TW", "zh_TW"},
                                           TagCase{"LowerCaseRegion", "zh-cn", "zh_CN"},
                                           TagCase{"LanguageOnly", "zh", "zh_CN"},
                                           TagCase{"OtherRegion", "en-GB", "en"}, TagCase{"Script", "zh-Hans", "zh_CN"},
                                           TagCase{"UpperCaseLanguage", "EN", "en"}, TagCase{"Unknown", "de", ""},
                                           TagCase{"Empty", "", ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- the catalogues ----

TEST(CatalogueTest, TheChineseCatalogueHoldsTheTextsTheViewerWasMadeWith) {
    // An object of its own, so the choices made here do not reach the shared translations other
    // tests use.
    TTranslations translations;
    translations.SetCatalogues(BuiltInCatalogues());
    // With neither a reader's nor a book's language, the last argument decides.
    ASSERT_EQ(translations.Choose({}, "", kViewerLanguage), "zh_CN");
    const std::vector<std::pair<const char*, String>> texts{{"Music off", u"关闭音乐"},
                                                            {"Music on", u"播放音乐"},
                                                            {"Back", u"返回上页"},
                                                            {"Copy", u"复制内容"},
                                                            {"Refresh", u"刷新页面"},
                                                            {"Home", u"返回首页"},
                                                            {"Notice", u"操作提示"},
                                                            {"Enter the access password:", u"请输入访问密码:"},
                                                            {"Wrong password!", u"密码错误！"}};
    for (const auto& [msgid, chinese] : texts) EXPECT_EQ(translations.Translate(msgid), chinese) << msgid;
    // The reader's en_US is served by the en catalogue and wins over the book's zh-CN.
    ASSERT_EQ(translations.Choose({"en_US"}, "zh-CN", kViewerLanguage), "en");
    EXPECT_EQ(translations.Translate("Back"), u"Back");
}

TEST(CatalogueTest, DamagedCataloguesAreRefused) {
    const std::vector<TCatalogueData> built = BuiltInCatalogues();
    ASSERT_FALSE(built.empty());
    // A copy, because the cases below change single bytes and the built-in data must stay whole
    // for other tests.
    std::vector<unsigned char> bytes(built[0].Data, built[0].Data + built[0].Size);
    // The undamaged copy has to load, or the refusals below would prove nothing about the damage.
    EXPECT_GT(TMessageCatalogue(bytes.data(), bytes.size()).Count(), 20u);
    // Cut short: the tables point past the end.
    EXPECT_THROW(TMessageCatalogue(bytes.data(), bytes.size() / 2), Exception);
    // Shorter than the 28-byte header of a .mo file, so even the header's fields cannot all be
    // read.
    EXPECT_THROW(TMessageCatalogue(bytes.data(), 20), Exception);
    // A string's offset beyond the file.
    std::vector<unsigned char> wild = bytes;
    // Bytes 12 to 15 of the header give the place of the table of original strings, lowest byte
    // first. The top byte is made unsigned before the shift, because a value of 128 or more
    // shifted by 24 does not fit a signed int.
    const std::uint32_t originals =
        wild[12] | wild[13] << 8 | wild[14] << 16 | static_cast<std::uint32_t>(wild[15]) << 24;
    // Each entry of the table is a 4-byte length followed by a 4-byte offset. Skipping 4 bytes
    // reaches the first string's offset, which becomes 0xFFFFFFFF.
    std::memset(wild.data() + originals + 4, 0xFF, 4);
    EXPECT_THROW(TMessageCatalogue(wild.data(), wild.size()), Exception);
    // Not a catalogue.
    std::vector<unsigned char> other = bytes;
    // One changed bit in the magic number is enough, though everything after it is intact.
    other[0] ^= 1;
    EXPECT_THROW(TMessageCatalogue(other.data(), other.size()), Exception);
    // The set leaves a damaged one out and falls back to the others.
    TTranslations translations;
    // The reader asks for the damaged language below. Setting the catalogues must not throw, and
    // the choice must pass on to the good one.
    translations.SetCatalogues({{"xx", other.data(), other.size()}, built[0]});
    EXPECT_EQ(translations.Choose({"xx"}, "", built[0].Language), built[0].Language);
}

// ---- plural forms ----

struct PluralCase {
    const char* name;
    const char* header;                                          // the Plural-Forms value of a catalogue
    std::vector<std::pair<unsigned long, unsigned long>> forms;  // n -> the form's index
};

class PluralRuleTest : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralRuleTest, ChoosesTheFormAsGettextDoes) {
    // A header that holds no usable rule gives the English one instead of an error, so the
    // malformed cases run through the same check.
    const TPluralRule rule = TPluralRule::FromHeader(GetParam().header);
    for (const auto& [n, form] : GetParam().forms) EXPECT_EQ(rule.FormFor(n), form) << "n = " << n;
}

// The brackets enclose a plain n, which would give form 0 for 0 and form 1 for 1. The test expects
// the reverse, so it can tell the English fallback from a rule that was read after all. The text
// has a name of its own because the case keeps only a pointer to it.
const std::string kDeepNesting = "nplurals=2; plural=" + std::string(100, '(') + "n" + std::string(100, ')') + ";";

// In the Russian rule 21 ends in 1 and is not 11, so it takes form 0, while 112 ends in 2 but its
// last two digits are 12, so it falls through to form 2. In the Arabic one 102 leaves 2, below
// both ranges, and takes form 5. With nplurals=2 and plural=n, 5 names a form that does not exist
// and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, PluralRuleTest,
    ::testing::Values(
        PluralCase{"English", " nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {1000, 1}}},
        PluralCase{"Chinese", " nplurals=1; plural=0;", {{0, 0}, {1, 0}, {7, 0}}},
        PluralCase{"French", " nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}}},
        PluralCase{"Russian",
                   " nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
                   "n%100>=20) ? 1 : 2);",
                   {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {111, 2}, {112, 2}}},
        PluralCase{"Arabic",
                   " nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
                   "n%100>=11 ? 4 : 5);",
                   {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}, {103, 3}}},
        PluralCase{"NotAndSubtraction", " nplurals=2; plural=!(n - 1 == 0);", {{1, 0}, {3, 1}}},
        PluralCase{"FormBeyondTheCountIsTheFirst", " nplurals=2; plural=n;", {{1, 1}, {5, 0}}},
        PluralCase{"DivisionByZeroGivesZero", " nplurals=2; plural=n/0 + n%0;", {{3, 0}}},
        // What is no rule leaves English's: n != 1.
        PluralCase{"Malformed", " nplurals=2; plural=(n != ;", {{0, 1}, {1, 0}}},
        PluralCase{"TrailingText", " nplurals=2; plural=n n;", {{0, 1}, {1, 0}}},
        PluralCase{"NoCount", " plural=0;", {{0, 1}, {1, 0}}}, PluralCase{"Missing", "", {{0, 1}, {1, 0}, {2, 1}}},
        PluralCase{"NestedTooDeep", kDeepNesting.c_str(), {{0, 1}, {1, 0}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A catalogue with plural forms, compiled by msgfmt: the form its rule chooses, looked up by the
// singular; without a translation, the singular for 1 and the plural otherwise.
TEST(CatalogueTest, MessagesWithPluralFormsTakeTheFormTheCataloguesRuleChooses) {
    testing::TempDir scratch("plural");
    scratch.WriteFile(
        "ru.po",
        "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: test\\n\"\n\"PO-Revision-Date: 2027-01-01 00:00+0000\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
        "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
        "msgid \"%d file\"\nmsgid_plural \"%d files\"\n"
        "msgstr[0] \"%d файл\"\nmsgstr[1] \"%d файла\"\nmsgstr[2] \"%d файлов\"\n");
    // Needs msgfmt on the machine. A failure stops the test here, since there would be no
    // catalogue to read.
    ASSERT_EQ(RunCommand("msgfmt --check -o " + Quote(scratch.File("ru.mo")) + " " + Quote(scratch.File("ru.po"))), 0);
    const std::string mo = scratch.ReadFile("ru.mo");
    TTranslations translations;
    // The size is passed along because a .mo file is full of zero bytes and cannot be measured as
    // a C string.
    translations.SetCatalogues({{"ru", reinterpret_cast<const unsigned char*>(mo.data()), mo.size()}});
    ASSERT_EQ(translations.Choose({"ru_RU"}, "", "ru"), "ru");
    // 3 takes the second form and 5 the third; 21 goes back to the first, and 112 takes the third
    // because its last two digits are 12.
    for (const auto& [n, text] : std::vector<std::pair<unsigned long, String>>{
             {1, u"%d файл"}, {3, u"%d файла"}, {5, u"%d файлов"}, {21, u"%d файл"}, {112, u"%d файлов"}})
        EXPECT_EQ(translations.TranslatePlural("%d file", "%d files", n), text) << n;
    // A .mo file stores singular and plural as one key with a zero byte between them. The plain
    // lookup must still find the entry by its singular, and gives the first form.
    EXPECT_EQ(translations.Translate("%d file"), u"%d файл");
    EXPECT_EQ(translations.TranslatePlural("%d page", "%d pages", 1), u"%d page");
    // Untranslated texts follow the English rule, not the chosen catalogue's: 0 takes the plural.
    EXPECT_EQ(translations.TranslatePlural("%d page", "%d pages", 0), u"%d pages");
}

struct HtmlCase {
    const char* name;
    const char* html;
    // Empty when the html tag names no language.
    String language;
};

class HtmlLanguageTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlLanguageTest, IsTheLangOfTheHtmlStartTag) {
    EXPECT_EQ(HtmlLanguageOf(GetParam().html), GetParam().language);
}

// Tag and attribute names match in either case, and blanks around the equals sign or inside the
// quotes are dropped. The whole name has to match: xml:lang is not lang, and htmlx is not html, so
// the search goes on to the real tag and finds ja. A lang on body or p says nothing about the
// book.
INSTANTIATE_TEST_SUITE_P(Pages, HtmlLanguageTest,
                         ::testing::Values(HtmlCase{"Quoted", "<!DOCTYPE html>\n<html lang=\"en\"><body>", u"en"},
                                           HtmlCase{"SingleQuotes", "<HTML LANG='zh-CN'>", u"zh-CN"},
                                           HtmlCase{"Unquoted", "<html dir=ltr lang=fr>", u"fr"},
                                           HtmlCase{"Blanks", "<html  lang = \" de \" >", u"de"},
                                           HtmlCase{"XmlLangIsNotLang", "<html xml:lang=\"en\">", u""},
                                           HtmlCase{"NoLang", "<html><body lang=\"en\">", u""},
                                           HtmlCase{"OtherTagFirst", "<htmlx lang=\"en\"><html lang=\"ja\">", u"ja"},
                                           HtmlCase{"NoHtmlTag", "<p lang=\"en\">", u""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- the viewer's texts in a running book ----

struct MenuLanguageCase {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* bookLanguage;  // the lang of the start page; empty: none
    // The menu expected: English if true, otherwise Chinese.
    bool english;
};

class MenuLanguageTest : public ViewerTest, public ::testing::WithParamInterface<MenuLanguageCase> {};

TEST_P(MenuLanguageTest, FollowsTheReaderThenTheBookThenTheViewersOwn) {
    // The variables must be in place before the next line reads them, and both before the book
    // opens, as the menu gets its captions then.
    for (const auto& [name, value] : GetParam().variables) ReaderEnvironment()[name] = value;
    PrepareReaderLanguage(ReaderVariable);
    BookSource source = SampleSource(Config("copyright=1\r\n" + kSize));
    const std::string lang = GetParam().bookLanguage;
    source.files["index.html"] = "<!DOCTYPE html><html" + (lang.empty() ? "" : " lang=\"" + lang + "\"") +
                                 "><body><a href=\"html/001/001.html\">one</a></body></html>";
    OpenViewer(MakeBook(source));
    std::vector<String> captions;
    // Takes hidden items too, which is why both music captions are in the lists below although the
    // two are never shown together. The order of the items is checked along with their texts.
    for (int i = 0; i < form().PopupMenu1->Count(); ++i) captions.push_back(form().PopupMenu1->Items(i)->Caption());
    const std::vector<String> english{u"Music off", u"Music on", u"Back",     u"Copy",        u"Refresh",
                                      u"Home",      u"Zoom in",  u"Zoom out", u"Actual size", u"Find in page"};
    const std::vector<String> chinese{u"关闭音乐", u"播放音乐", u"返回上页", u"复制内容", u"刷新页面",
                                      u"返回首页", u"放大",     u"缩小",     u"实际大小", u"在页面中查找"};
    EXPECT_EQ(captions, GetParam().english ? english : chinese);
}

// German has no catalogue, so with de_DE the book's en-US decides. A C locale names no language
// and leaves the choice to the book as well. A reader's language that has a catalogue wins over
// the book's, in both directions.
INSTANTIATE_TEST_SUITE_P(
    Readers, MenuLanguageTest,
    ::testing::Values(
        MenuLanguageCase{"LanguageEnChineseBook", {{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}}, "zh-CN", true},
        MenuLanguageCase{"EnglishLocaleChineseBook", {{"LANG", "en_GB.UTF-8"}}, "zh-CN", true},
        MenuLanguageCase{"CLocaleChineseBook", {{"LC_ALL", "C"}}, "zh-CN", false},
        MenuLanguageCase{"CLocaleEnglishBook", {{"LC_ALL", "C"}}, "en", true},
        MenuLanguageCase{"UntranslatedLocaleEnglishBook", {{"LANG", "de_DE.UTF-8"}}, "en-US", true},
        MenuLanguageCase{"ChineseLocaleEnglishBook", {{"LANG", "zh_CN.UTF-8"}}, "en", false},
        MenuLanguageCase{"NothingKnown", {}, "", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ViewerTest, TheAccessPasswordDialogSpeaksTheBooksLanguageAndStillEndsAfterOneWrongTry) {
    BookSource source = SampleSource(Config("Password=" + EncodePassword("secret") + "\r\n" + kSize));
    // The prompt below is in English, so the start page's language must be known before the
    // password has been accepted.
    source.files["index.html"] = "<html lang=\"en\"><body>start</body></html>";
    // Wrong only by its first letter's case. A single answer is queued, and the check for one
    // input shows that the reader is not asked again.
    headless::desktop().inputAnswers.push_back(String(u"Secret"));
    OpenViewer(MakeBook(source));
    ASSERT_EQ(desk().inputs.size(), 1u);
    EXPECT_EQ(desk().inputs[0].caption, u"Notice");
    EXPECT_EQ(desk().inputs[0].prompt, u"Enter the access password:");
    EXPECT_EQ(desk().messages, (std::vector<String>{u"Wrong password!"}));
    EXPECT_TRUE(Application().Terminated());
    // Nothing of the chapters may reach the disk when the password was wrong.
    EXPECT_FALSE(fs::exists(Work() / "html/001/1.jpg"));
}

// ---- the viewer's own page ----

TEST_F(ViewerTest, APageTheBookLacksShowsTheViewersPageNamingItAsTheBookDoes) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    // The sample book has no such page, so following the link makes the viewer supply its own.
    headless::SimulateLink(browser(), Reported("html/ch/03.html"));
    ASSERT_FALSE(browserState().loads.empty());
    const headless::PageLoad& load = browserState().loads.back();
    EXPECT_FALSE(load.found);
    EXPECT_NE(load.ownPage.find(u"html/ch/03.html"), String::npos);
    EXPECT_NE(load.ownPage.find(u"找不到页面"), String::npos);
    // Back and Home, Home by a link relative to the page's place; no folder of this machine.
    EXPECT_NE(load.ownPage.find(u"history.back()"), String::npos);
    // The missing page lies two folders deep, in html/ch, so the link needs two steps up to reach
    // the start page.
    EXPECT_NE(load.ownPage.find(u"href=\"../../index.html\""), String::npos);
    EXPECT_EQ(load.ownPage.find(S(dataHome_.string())), String::npos);
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(ViewerTest, AnAddressOutsideTheBookGetsNoPageOfTheViewer) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    // The browser's hook is called directly with a path outside the working folder; an empty
    // answer means the viewer offers no page.
    EXPECT_EQ(form().WebBrowser1->OnOwnPage(u"\\elsewhere\\page.html"), String());
}

// ---- zoom, find, icon ----

TEST_F(ViewerTest, ZoomStepsAreKeptInTheWorkingFolderForTheNextStart) {
    const auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    // Two clicks climb two steps, from 1.0 through 1.1 to 1.25.
    form().N7->Click();
    form().N7->Click();
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.25);
    // Kept as a whole percentage, so 1.25 is written as 125.
    EXPECT_NE(ReadFile(Work() / ".reader.ini").find("zoom=125"), std::string::npos);
    // Keys without Ctrl, which the page sees first and leaves: - zooms out, + in again.
    EXPECT_TRUE(headless::SimulateKey(browser(), vkOemMinus, false));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
    // Back at 1.25, the value the next start has to find.
    EXPECT_TRUE(headless::SimulateKey(browser(), vkAdd, false));
    CloseViewer();

    // Clears the browser's recorded zoom, so the 1.25 seen after reopening can only come from the
    // file.
    headless::Reset();
    FinalizeUnit1();
    OpenViewer(book);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.25);
    form().N9->Click();
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    // Ctrl+0 stays swallowed and changes nothing.
    form().N7->Click();
    // False means the viewer kept the key from the page. The zoom is moved to 1.1 beforehand, so a
    // reset to 1.0 would be noticed.
    EXPECT_FALSE(headless::SimulateKey(browser(), '0', true));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
}

// The zoom keys are typing keys as well: in a form field of the page they are text, and only
// outside one (or with Alt, never) do they zoom. F3 is no typing key and finds in a field too.
TEST_F(ViewerTest, ZoomKeysTypedIntoAFieldOfThePageAreTextThere) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    browserState().fieldFocused = true;
    // The element type is spelled out because the list mixes a character with key constants. True
    // means the key goes on to the page, which needs it as text.
    for (int key : std::initializer_list<int>{'0', vkOemMinus, vkOemPlus, vkSubtract, vkAdd, vkNumpad0})
        EXPECT_TRUE(headless::SimulateKey(browser(), key, false)) << key;
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    // The file is written only when the zoom changes, so keys typed as text must not create it.
    EXPECT_FALSE(fs::exists(Work() / ".reader.ini"));
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF3, false));
    EXPECT_TRUE(browserState().findBarOpen);

    browserState().fieldFocused = false;
    // The last flag is Alt. With no field focused, it alone is what keeps the key from zooming.
    EXPECT_TRUE(headless::SimulateKey(browser(), vkOemPlus, false, true));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0) << "Alt and + zoomed";
    headless::SimulateKey(browser(), vkOemPlus, false);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
    headless::SimulateKey(browser(), '0', false);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
}

TEST_F(ViewerTest, AZoomFileThatMakesNoSenseIsLeftAside) {
    const auto book = MakeBook(SampleSource(Config(kSize)));
    // Written between making and opening the book, since the file is read at the start. The value
    // would mean a thousandfold zoom; it is dropped altogether, not cut down to the largest step.
    WriteFile(Work() / ".reader.ini", "[reader]\r\nzoom=100000\r\n");
    OpenViewer(book);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
}

TEST_F(ViewerTest, F3OpensTheFindBarThenGoesFromMatchToMatch) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF3, false));
    EXPECT_TRUE(browserState().findBarOpen);
    EXPECT_EQ(browserState().findPlaceholder, u"在页面中查找");
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF3, false));
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF3, false, false, true));
    // The first F3 only opens the bar and records no step. The second records false, and the
    // third, with its last flag set, records true for the other direction.
    EXPECT_EQ(browserState().findSteps, (std::vector<bool>{false, true}));
}

// What the find bar says beside its field, in each catalogue, with the plural form its language
// takes for the number.
struct FindStatusCase {
    const char* name;
    bool english;
    // One more than the most the browser counts stands for a number that is no longer known
    // exactly.
    int matches;
    String said;
};

class FindStatusTest : public ViewerTest, public ::testing::WithParamInterface<FindStatusCase> {};

TEST_P(FindStatusTest, SaysHowManyMatchesOrThatThereAreNone) {
    if (GetParam().english) ReadInEnglish();
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    // The bar has to be open before a result can be shown beside its field.
    headless::SimulateKey(browser(), vkF3, false);
    headless::SimulateFindResult(browser(), GetParam().matches);
    EXPECT_EQ(browserState().findStatus, GetParam().said);
}

// Zero has a text of its own without a number. English needs two forms, "1 match" and "3 matches",
// where Chinese uses one for both. A count above the limit names the limit, 1000, and not the
// number passed in.
INSTANTIATE_TEST_SUITE_P(Results, FindStatusTest,
                         ::testing::Values(FindStatusCase{"OneEnglish", true, 1, u"1 match"},
                                           FindStatusCase{"ThreeEnglish", true, 3, u"3 matches"},
                                           FindStatusCase{"NoneEnglish", true, 0, u"Not found"},
                                           FindStatusCase{"MoreThanCountedEnglish", true,
                                                          TWebBrowser::kMostFindMatches + 1, u"More than 1000 matches"},
                                           FindStatusCase{"OneChinese", false, 1, u"1 个匹配项"},
                                           FindStatusCase{"ThreeChinese", false, 3, u"3 个匹配项"},
                                           FindStatusCase{"NoneChinese", false, 0, u"未找到"},
                                           FindStatusCase{"MoreThanCountedChinese", false,
                                                          TWebBrowser::kMostFindMatches + 1, u"超过 1000 个匹配项"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ViewerTest, TheWindowTakesTheBooksIconOnlyWhenItIsAPng) {
    BookSource source = SampleSource(Config(kSize));
    // The eight bytes of the PNG signature followed by text that is no picture: the viewer goes by
    // the signature alone and does not decode the file here.
    source.files["html/icon.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    OpenViewer(MakeBook(source));
    ASSERT_EQ(desk().iconFiles.size(), 1u);
    EXPECT_NE(desk().iconFiles[0].find(u"icon.png"), String::npos);
    CloseViewer();

    // Forgets the icon recorded by the first start, without which the check for an empty list
    // below could not hold.
    headless::Reset();
    FinalizeUnit1();
    BookSource notPng = SampleSource(Config(kSize));
    // The name still ends in .png, so only the contents can tell the viewer to leave this icon
    // out.
    notPng.files["html/icon.png"] = "GIF89a not a png";
    OpenViewer(MakeBook(notPng, "other"));
    EXPECT_TRUE(desk().iconFiles.empty());
}

}  // namespace
}  // namespace folio::testing
