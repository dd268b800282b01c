// Links in pages that lead to nothing in the book.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/folio-pack/LinkCheck.h"

namespace folio::pack {
namespace {

const std::set<std::string> kBook = {"index.html", "html",       "html/001",  "html/001/000.html", "html/001/002.html",
                                     "html/img",   "html/img/a.png", "html/img/b c.png"};
const std::string kPage = "html/001/000.html";

struct TLinkCase {
    const char* name;
    std::string html;
    std::string target;  // expected target of the one problem, "-" when none is expected
    const char* reason = "";
};

class PackLinks : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(PackLinks, ReportsOnlyLinksThatLeadNowhere) {
    const auto& c = GetParam();
    const auto problems = FindBrokenLinks(kPage, c.html, kBook);
    if (c.target == "-") {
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackLinks, GivesTheLineOfEachBrokenLink) {
    const std::string html = "<html>\n<body>\n<a href=\"x.html\">\n<img\n  src=\"y.png\">\n";
    const auto problems = FindBrokenLinks(kPage, html, kBook);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].link, "x.html");
    EXPECT_EQ(problems[1].line, 5);
    EXPECT_EQ(problems[1].target, "html/001/y.png");
}

TEST(PackLinks, StartPageLinksResolveFromTheTop) {
    const auto problems = FindBrokenLinks("index.html", R"(<a href="html/001/000.html"><a href="html/002.html">)", kBook);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].target, "html/002.html");
}

}  // namespace
}  // namespace folio::pack
