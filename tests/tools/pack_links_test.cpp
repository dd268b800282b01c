// Links in pages that lead to nothing in the book.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/folio-pack/LinkCheck.h"

namespace folio::pack {
namespace {

const std::set<std::string> kBook = {"index.html",        "html",     "html/001",       "html/001/000.html",
                                     "html/001/002.html", "html/img", "html/img/a.png", "html/img/b c.png",
                                     "html/001/old.htm"};
// Links start from html/001, two folders down: "../img/a.png" becomes html/img/a.png and
// "../../index.html" reaches the top.
const std::string kPage = "html/001/000.html";

// An empty target is a real expectation, used for absolute paths and links that leave the book,
// where there is no path inside it to name. That is why "-" and not "" means that no problem is
// expected.
struct TLinkCase {
    const char* name;
    std::string html;
    std::string target;  // expected target of the one problem, "-" when none is expected
    // The empty default suits cases that expect no problem. In a case that expects one it would
    // match whatever reason is given, so such a case should set it.
    const char* reason = "";
};

class PackLinks : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(PackLinks, ReportsOnlyLinksThatLeadNowhere) {
    const auto& c = GetParam();
    const auto problems = FindBrokenLinks(kPage, c.html, kBook);
    if (c.target == "-") {
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(problems.empty()) << problems.front().link << " " << problems.front().reason;
        return;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].target, c.target);
    EXPECT_NE(problems[0].reason.find(c.reason), std::string::npos) << problems[0].reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackLinks,
    ::testing::Values(
        TLinkCase{"SiblingPage", R"(<a href="002.html">)", "-"},
        TLinkCase{"UpToTheStartPage", R"(<a href="../../index.html">)", "-"},
        TLinkCase{"MissingPage", R"(<a href="003.html">)", "html/001/003.html", "is not in the book"},
        TLinkCase{"LetterCase", R"(<img src="../img/A.PNG">)", "html/img/A.PNG", "differs in letter case"},
        TLinkCase{"OutOfTheBook", R"(<a href="../../../secret.txt">)", "", "leads outside the book"},
        TLinkCase{"AbsolutePath", R"(<a href="/etc/passwd">)", "", "absolute path"},
        TLinkCase{"WebLink", R"(<a href="https://example.org/x.html">)", "-"},
        TLinkCase{"ClickedToAnHtmPage", R"(<a href="old.htm">)", "html/001/old.htm", "does nothing when clicked"},
        TLinkCase{"ClickedToAPicture", R"(<area href="../img/a.png">)", "html/img/a.png", "does nothing when clicked"},
        TLinkCase{"HtmPageInAFrame", R"(<iframe src="old.htm"></iframe>)", "-"},
        TLinkCase{"PictureFromTheWeb", R"(<img src="https://example.org/a.png">)", "", "is never loaded"},
        TLinkCase{"StyleSheetFromTheWeb", R"(<link rel="stylesheet" href="HTTP://example.org/a.css">)", "",
                  "is never loaded"},
        TLinkCase{"MailLink", R"(<a href="mailto:a@example.org">)", "-"},
        TLinkCase{"ScriptLink", R"x(<a href="javascript:void(0)">)x", "-"},
        TLinkCase{"ProtocolRelative", R"(<script src="//cdn.example.org/x.js"></script>)", "-"},
        TLinkCase{"InPageAnchor", R"(<a href="#top">)", "-"},
        TLinkCase{"QueryAndFragment", R"(<a href="002.html?x=1#part">)", "-"},
        TLinkCase{"PercentEncoded", R"(<img src="../img/b%20c.png">)", "-"},
        TLinkCase{"Backslashes", R"(<img src='..\img\a.png'>)", "-"},
        TLinkCase{"Unquoted", R"(<a href=002.html>next</a>)", "-"},
        TLinkCase{"UnquotedMissing", R"(<a href=004.html>next</a>)", "html/001/004.html", "is not in the book"},
        TLinkCase{"UpperCaseAttribute", R"(<A HREF="005.html">)", "html/001/005.html", "is not in the book"},
        TLinkCase{"EntityInLink", R"(<a href="002.html?a=1&amp;b=2">)", "-"},
        TLinkCase{"Folder", R"(<a href="../img/">)", "-"},
        TLinkCase{"OtherAttributeNotChecked", R"(<img data-src="nope.png" alt="src=nope.png">)", "-"},
        TLinkCase{"InsideComment", R"(<!-- <a href="nope.html"> -->)", "-"},
        TLinkCase{"InsideScript", R"(<script>if (a<b) img.src = "nope.png";</script><a href="002.html">)", "-"},
        TLinkCase{"AfterScript", R"(<script>var x = 1;</script><a href="nope.html">)", "html/001/nope.html",
                  "is not in the book"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PackLinks, GivesTheLineOfEachBrokenLink) {
    const std::string html = "<html>\n<body>\n<a href=\"x.html\">\n<img\n  src=\"y.png\">\n";
    const auto problems = FindBrokenLinks(kPage, html, kBook);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].link, "x.html");
    EXPECT_EQ(problems[1].line, 5);
    EXPECT_EQ(problems[1].target, "html/001/y.png");
}

TEST(PackLinks, WebAndMailLinksAReaderCanClickAreKeptWithLineAndEffect) {
    TLinkChecker checker(kBook);
    checker.AddPage(kPage,
                    "<a href=\"002.html\">\n<a href=\" https://example.org/\">\n<a href=\"MAILTO:a@example.org\">"
                    "<a href=\"javascript:void(0)\"><img src=\"https://example.org/a.png\">");
    const auto links = checker.OutsideLinksOf(kPage);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].line, 2);
    EXPECT_EQ(links[0].link, " https://example.org/");
    EXPECT_NE(links[0].effect.find("web browser"), std::string::npos) << links[0].effect;
    EXPECT_EQ(links[1].line, 3);
    EXPECT_NE(links[1].effect.find("mail program"), std::string::npos) << links[1].effect;
    EXPECT_TRUE(checker.OutsideLinksOf("index.html").empty());
}

TEST(PackLinks, StartPageLinksResolveFromTheTop) {
    const auto problems =
        FindBrokenLinks("index.html", R"(<a href="html/001/000.html"><a href="html/002.html">)", kBook);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].target, "html/002.html");
}

// --- Fragments ---------------------------------------------------------------------------------

// The target page of the fragment cases; the page under test is kPage.
const std::string kTarget = R"(<h1 id="intro">x</h1><a name="old-style"></a><p id="caf%C3%A9"></p><p id="b c">)"
                            R"(<meta name="viewport"><div id='Case'>)";

struct TFragmentCase {
    const char* name;
    std::string html;    // of kPage
    std::string reason;  // of the one problem, "" when none is expected
};

class PackFragments : public ::testing::TestWithParam<TFragmentCase> {};

TEST_P(PackFragments, FragmentsMustNameAnIdOrAnchorOfTheTargetPage) {
    TLinkChecker checker(kBook);
    checker.AddPage(kPage, GetParam().html);
    // The ids of a page are known only once it has been added. Without this call, links into
    // 002.html would pass whatever fragment they name.
    checker.AddPage("html/001/002.html", kTarget);
    const auto problems = checker.ProblemsOf(kPage);
    if (GetParam().reason.empty()) {
        EXPECT_TRUE(problems.empty()) << problems.front().link << " " << problems.front().reason;
        return;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackFragments,
    ::testing::Values(
        TFragmentCase{"Id", R"(<a href="002.html#intro">)", ""},
        TFragmentCase{"AnchorName", R"(<a href="002.html#old-style">)", ""},
        TFragmentCase{"MissingId", R"(<a href="002.html#outro">)", "names no id or <a name> \"outro\" of that page"},
        TFragmentCase{"IdsCompareInExactCase", R"(<a href="002.html#case">)",
                      "names no id or <a name> \"case\" of that page"},
        TFragmentCase{"NameOfAnotherElementIsNoAnchor", R"(<a href="002.html#viewport">)",
                      "names no id or <a name> \"viewport\" of that page"},
        TFragmentCase{"PercentEncodedAsWritten", R"(<a href="002.html#caf%C3%A9">)", ""},
        TFragmentCase{"PercentEncodedForABlank", R"(<a href="002.html#b%20c">)", ""},
        TFragmentCase{"TopOfEveryPage", R"(<a href="002.html#top"><a href="002.html#TOP"><a href="002.html#">)", ""},
        TFragmentCase{"AfterAQuery", R"(<a href="002.html?x=1#intro">)", ""},
        TFragmentCase{"WithinThePage", R"(<p id="here"><a href="#here">)", ""},
        TFragmentCase{"MissingWithinThePage", R"(<p id="here"><a href="#there">)",
                      "names no id or <a name> \"there\" of that page"},
        TFragmentCase{"IdInsideACommentDoesNotCount", R"(<!-- <p id="gone"> --><a href="#gone">)",
                      "names no id or <a name> \"gone\" of that page"},
        TFragmentCase{"IntoAPictureNotChecked", R"(<img src="../img/a.png#x">)", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// FindBrokenLinks is given the text of kPage alone. The target file is in the book, but its ids
// are unknown, so the fragment isn't reported.
TEST(PackFragments, IntoAPageNotAddedAreNotJudged) {
    EXPECT_TRUE(FindBrokenLinks(kPage, R"(<a href="002.html#anything">)", kBook).empty());
}

TEST(PackFragments, BrokenFragmentsComeInLineOrderWithTheOtherProblems) {
    TLinkChecker checker(kBook);
    // kPage is added before the page it links to, so its fragments can be judged only later, when
    // problems are asked for. Adding order therefore doesn't matter as long as both pages come
    // before ProblemsOf.
    checker.AddPage(kPage, "<a href=\"002.html#nope\">\n<a href=\"003.html\">\n<a href=\"#nope\">\n");
    checker.AddPage("html/001/002.html", kTarget);
    const auto problems = checker.ProblemsOf(kPage);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].line, 1);
    EXPECT_EQ(problems[0].target, "html/001/002.html");
    EXPECT_EQ(problems[1].line, 2);
    EXPECT_EQ(problems[1].reason, "is not in the book");
    EXPECT_EQ(problems[2].line, 3);
    // A link that is only a fragment has the page itself as its target.
    EXPECT_EQ(problems[2].target, kPage);
}

// --- Work per page --------------------------------------------------------------------------------

// A page of 40,000 relative links, one per line (4 MB). Counting lines from the top of the page for
// every link would step over 40,000 x 2 MB on average; a running count steps over the page once.
TEST(PackLinks, CountsTheLinesOfAPageInOnePassHoweverManyLinksItHolds) {
    std::string html;
    const std::string filler(40, 'x');
    for (int i = 0; i < 40000; ++i)
        html += "<p>" + filler + "<a href=\"missing" + std::to_string(i) + ".html\">" + filler + "</a></p>\n";
    // Guards the size the test depends on: each line has 115 fixed characters and up to five
    // digits, about 4.8 million in all.
    ASSERT_GT(html.size(), 4'000'000u);
    TLinkChecker checker(kBook);
    checker.AddPage(kPage, html);
    // Counts steps instead of measuring time, so the result doesn't depend on the speed of the
    // machine.
    EXPECT_LE(checker.LineCountSteps(), html.size());
    const auto problems = checker.ProblemsOf(kPage);
    ASSERT_EQ(problems.size(), 40000u);
    EXPECT_EQ(problems.front().line, 1);
    EXPECT_EQ(problems[20000].line, 20001);
    EXPECT_EQ(problems.back().line, 40000);
    EXPECT_EQ(problems.back().link, "missing39999.html");
}

TEST(PackLinks, LineCountStartsAfreshOnEveryPage) {
    TLinkChecker checker(kBook);
    checker.AddPage(kPage, "\n\n<a href=\"x.html\">");
    checker.AddPage("index.html", "<a href=\"y.html\">");
    // at(0) throws if no problem was reported, so the test fails cleanly instead of reading past
    // the end.
    EXPECT_EQ(checker.ProblemsOf(kPage).at(0).line, 3);
    EXPECT_EQ(checker.ProblemsOf("index.html").at(0).line, 1);
    EXPECT_LE(checker.LineCountSteps(), 30u);
}

}  // namespace
}  // namespace folio::pack
