// Finds links in a book's pages (href and src attributes) that lead to nothing in the book, so the
// author hears of a broken link before a reader does. Links with a scheme (http:, mailto:,
// javascript: ...), protocol-relative links and links within the page (#...) are not checked.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/Strings.h"

namespace folio::pack {

struct TLinkProblem {
    int line = 0;         // 1-based line of the page where the link stands
    std::string link;     // the attribute value as written
    std::string target;   // the book name it resolves to (empty when it leaves the book)
    std::string reason;   // why it leads nowhere
};

// Scans one page. pageName is the page's name in the book ("html/001/000.html"); bookNames holds
// the UTF-8 names of every file and folder of the book (folders without the trailing slash).
// Relative links resolve against the page's folder; "\" counts as "/" as browsers treat it.
std::vector<TLinkProblem> FindBrokenLinks(const std::string& pageName, const std::string& html,
                                          const std::set<std::string>& bookNames);

}  // namespace folio::pack
