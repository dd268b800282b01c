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

const std::string kSize = "width=800\r\nheight=600\r\n";

// ---- the reader's languages from the environment ----

struct LocaleCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::vector<std::string> languages;
};

class ReaderLanguagesTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    static const char* Variable(const char* name) {
        auto it = current->variables.find(name);
        return it == current->variables.end() ? nullptr : it->second.c_str();
    }
    static inline const LocaleCase* current = nullptr;
};

TEST_P(ReaderLanguagesTest, AreTakenAsGettextTakesThem) {
    current = &GetParam();
    EXPECT_EQ(ReaderLanguages(Variable), GetParam().languages);
}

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
    const char* catalogue;
};

class CatalogueForTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(CatalogueForTest, ServesTheSameLanguageAndRegionElseTheSameLanguage) {
    EXPECT_EQ(CatalogueFor(GetParam().tag, {"en", "zh_CN", "zh_TW"}), GetParam().catalogue);
}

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
    TTranslations translations;
    translations.SetCatalogues(BuiltInCatalogues());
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
    ASSERT_EQ(translations.Choose({"en_US"}, "zh-CN", kViewerLanguage), "en");
    EXPECT_EQ(translations.Translate("Back"), u"Back");
}

TEST(CatalogueTest, DamagedCataloguesAreRefused) {
    const std::vector<TCatalogueData> built = BuiltInCatalogues();
    ASSERT_FALSE(built.empty());
    std::vector<unsigned char> bytes(built[0].Data, built[0].Data + built[0].Size);
    EXPECT_GT(TMessageCatalogue(bytes.data(), bytes.size()).Count(), 20u);
    // Cut short: the tables point past the end.
    EXPECT_THROW(TMessageCatalogue(bytes.data(), bytes.size() / 2), Exception);
    EXPECT_THROW(TMessageCatalogue(bytes.data(), 20), Exception);
    // A string's offset beyond the file.
    std::vector<unsigned char> wild = bytes;
    const std::uint32_t originals =
        wild[12] | wild[13] << 8 | wild[14] << 16 | static_cast<std::uint32_t>(wild[15]) << 24;
    std::memset(wild.data() + originals + 4, 0xFF, 4);
    EXPECT_THROW(TMessageCatalogue(wild.data(), wild.size()), Exception);
    // Not a catalogue.
    std::vector<unsigned char> other = bytes;
    other[0] ^= 1;
    EXPECT_THROW(TMessageCatalogue(other.data(), other.size()), Exception);
    // The set leaves a damaged one out and falls back to the others.
    TTranslations translations;
    translations.SetCatalogues({{"xx", other.data(), other.size()}, built[0]});
    EXPECT_EQ(translations.Choose({"xx"}, "", built[0].Language), built[0].Language);
}

struct HtmlCase {
    const char* name;
    const char* html;
    String language;
};

class HtmlLanguageTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlLanguageTest, IsTheLangOfTheHtmlStartTag) {
    EXPECT_EQ(HtmlLanguageOf(GetParam().html), GetParam().language);
}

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
    bool english;
};

class MenuLanguageTest : public ViewerTest, public ::testing::WithParamInterface<MenuLanguageCase> {};

TEST_P(MenuLanguageTest, FollowsTheReaderThenTheBookThenTheViewersOwn) {
    for (const auto& [name, value] : GetParam().variables) ReaderEnvironment()[name] = value;
    PrepareReaderLanguage(ReaderVariable);
    BookSource source = SampleSource(Config("copyright=1\r\n" + kSize));
    const std::string lang = GetParam().bookLanguage;
    source.files["index.html"] = "<!DOCTYPE html><html" + (lang.empty() ? "" : " lang=\"" + lang + "\"") +
                                 "><body><a href=\"html/001/001.html\">one</a></body></html>";
    OpenViewer(MakeBook(source));
    std::vector<String> captions;
    for (int i = 0; i < form().PopupMenu1->Count(); ++i) captions.push_back(form().PopupMenu1->Items(i)->Caption());
    const std::vector<String> english{u"Music off", u"Music on", u"Back",     u"Copy",        u"Refresh",
                                      u"Home",      u"Zoom in",  u"Zoom out", u"Actual size", u"Find in page"};
    const std::vector<String> chinese{u"关闭音乐", u"播放音乐", u"返回上页", u"复制内容", u"刷新页面",
                                      u"返回首页", u"放大",     u"缩小",     u"实际大小", u"在页面中查找"};
    EXPECT_EQ(captions, GetParam().english ? english : chinese);
}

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
    source.files["index.html"] = "<html lang=\"en\"><body>start</body></html>";
    headless::desktop().inputAnswers.push_back(String(u"Secret"));
    OpenViewer(MakeBook(source));
    ASSERT_EQ(desk().inputs.size(), 1u);
    EXPECT_EQ(desk().inputs[0].caption, u"Notice");
    EXPECT_EQ(desk().inputs[0].prompt, u"Enter the access password:");
    EXPECT_EQ(desk().messages, (std::vector<String>{u"Wrong password!"}));
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(fs::exists(Work() / "html/001/1.jpg"));
}

// ---- the viewer's own page ----

TEST_F(ViewerTest, APageTheBookLacksShowsTheViewersPageNamingItAsTheBookDoes) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    headless::SimulateLink(browser(), Reported("html/ch/03.html"));
    ASSERT_FALSE(browserState().loads.empty());
    const headless::PageLoad& load = browserState().loads.back();
    EXPECT_FALSE(load.found);
    EXPECT_NE(load.ownPage.find(u"html/ch/03.html"), String::npos);
    EXPECT_NE(load.ownPage.find(u"找不到页面"), String::npos);
    // Back and Home, Home by a link relative to the page's place; no folder of this machine.
    EXPECT_NE(load.ownPage.find(u"history.back()"), String::npos);
    EXPECT_NE(load.ownPage.find(u"href=\"../../index.html\""), String::npos);
    EXPECT_EQ(load.ownPage.find(S(dataHome_.string())), String::npos);
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(ViewerTest, AnAddressOutsideTheBookGetsNoPageOfTheViewer) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    EXPECT_EQ(form().WebBrowser1->OnOwnPage(u"\\elsewhere\\page.html"), String());
}

// ---- zoom, find, icon ----

TEST_F(ViewerTest, ZoomStepsAreKeptInTheWorkingFolderForTheNextStart) {
    const auto book = MakeBook(SampleSource(Config(kSize)));
    OpenViewer(book);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    form().N7->Click();
    form().N7->Click();
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.25);
    EXPECT_NE(ReadFile(Work() / ".reader.ini").find("zoom=125"), std::string::npos);
    // Keys without Ctrl, which the page sees first and leaves: - zooms out, + in again.
    EXPECT_TRUE(headless::SimulateKey(browser(), vkOemMinus, false));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
    EXPECT_TRUE(headless::SimulateKey(browser(), vkAdd, false));
    CloseViewer();

    headless::Reset();
    FinalizeUnit1();
    OpenViewer(book);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.25);
    form().N9->Click();
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    // Ctrl+0 stays swallowed and changes nothing.
    form().N7->Click();
    EXPECT_FALSE(headless::SimulateKey(browser(), '0', true));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
}

// The zoom keys are typing keys as well: in a form field of the page they are text, and only
// outside one (or with Alt, never) do they zoom. F3 is no typing key and finds in a field too.
TEST_F(ViewerTest, ZoomKeysTypedIntoAFieldOfThePageAreTextThere) {
    OpenViewer(MakeBook(SampleSource(Config(kSize))));
    browserState().fieldFocused = true;
    for (int key : std::initializer_list<int>{'0', vkOemMinus, vkOemPlus, vkSubtract, vkAdd, vkNumpad0})
        EXPECT_TRUE(headless::SimulateKey(browser(), key, false)) << key;
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
    EXPECT_FALSE(fs::exists(Work() / ".reader.ini"));
    EXPECT_FALSE(headless::SimulateKey(browser(), vkF3, false));
    EXPECT_TRUE(browserState().findBarOpen);

    browserState().fieldFocused = false;
    EXPECT_TRUE(headless::SimulateKey(browser(), vkOemPlus, false, true));
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0) << "Alt and + zoomed";
    headless::SimulateKey(browser(), vkOemPlus, false);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.1);
    headless::SimulateKey(browser(), '0', false);
    EXPECT_DOUBLE_EQ(browserState().zoom, 1.0);
}

TEST_F(ViewerTest, AZoomFileThatMakesNoSenseIsLeftAside) {
    const auto book = MakeBook(SampleSource(Config(kSize)));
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
    EXPECT_EQ(browserState().findSteps, (std::vector<bool>{false, true}));
}

TEST_F(ViewerTest, TheWindowTakesTheBooksIconOnlyWhenItIsAPng) {
    BookSource source = SampleSource(Config(kSize));
    source.files["html/icon.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    OpenViewer(MakeBook(source));
    ASSERT_EQ(desk().iconFiles.size(), 1u);
    EXPECT_NE(desk().iconFiles[0].find(u"icon.png"), String::npos);
    CloseViewer();

    headless::Reset();
    FinalizeUnit1();
    BookSource notPng = SampleSource(Config(kSize));
    notPng.files["html/icon.png"] = "GIF89a not a png";
    OpenViewer(MakeBook(notPng, "other"));
    EXPECT_TRUE(desk().iconFiles.empty());
}

}  // namespace
}  // namespace folio::testing
