// Finds links in a book's pages (href and src attributes) that lead to nothing in the book, so the
// author hears of a broken link before a reader does. A link may end in "#fragment"; the fragment
// must then name an id (or an <a name>) of the page it leads to, as browsers look it up. Links are
// judged as the viewer follows them: a link clicked (<a href>, <area href>) opens only a page
// ending in ".html"; a web or mail address clicked goes to the reader's own programs, and one a
// page loads (src, <link href>) is never loaded. Other schemes (javascript: ...) and
// protocol-relative links are not checked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace folio::pack {

struct TLinkProblem {
    int line = 0;        // 1-based line of the page where the link stands
    std::string link;    // the attribute value as written
    std::string target;  // the book name it resolves to (empty when it leaves the book)
    std::string reason;  // why it leads nowhere
};

// A link the viewer hands to the reader's own programs when clicked (web and mail addresses).
struct TOutsideLink {
    int line = 0;        // 1-based line of the page where the link stands
    std::string link;    // the attribute value as written
    std::string effect;  // what the reader sees on clicking it
};

// Checks the pages of one book. Pages are scanned once each as they are added; links into pages
// that have been added have their fragments checked when the problems are asked for.
class TLinkChecker {
public:
    // bookNames holds the UTF-8 names of every file and folder of the book (folders without the
    // trailing slash).
    explicit TLinkChecker(const std::set<std::string>& bookNames);

    // Scans one page. pageName is the page's name in the book ("html/001/000.html"). Relative
    // links resolve against the page's folder; "\" counts as "/" as browsers treat it.
    void AddPage(const std::string& pageName, const std::string& html);

    // The broken links of a page added, in the order they stand; fragments are checked against
    // the pages added so far, so ask once every page is in.
    std::vector<TLinkProblem> ProblemsOf(const std::string& pageName) const;

    // The web and mail links of a page added that a reader can click, in the order they stand.
    std::vector<TOutsideLink> OutsideLinksOf(const std::string& pageName) const;

    // Bytes stepped over to count lines so far: each page's text is counted through once, however
    // many links it holds.
    std::uint64_t LineCountSteps() const { return lineCountSteps_; }

private:
    struct TFragmentLink {
        int line = 0;
        std::string link;
        std::string target;    // the page it leads to
        std::string fragment;  // decoded, without "#"
    };
    struct TPage {
        std::vector<TLinkProblem> problems;  // found while scanning
        std::vector<TFragmentLink> fragmentLinks;
        std::vector<TOutsideLink> outsideLinks;
        std::set<std::string> anchors;  // ids and <a name> values
    };
    friend class TPageScanner;

    const std::set<std::string>& bookNames_;
    std::map<std::string, TPage> pages_;
    std::uint64_t lineCountSteps_ = 0;
};

// One page on its own (fragments of links into the page itself are checked, others not).
std::vector<TLinkProblem> FindBrokenLinks(const std::string& pageName, const std::string& html,
                                          const std::set<std::string>& bookNames);

}  // namespace folio::pack
