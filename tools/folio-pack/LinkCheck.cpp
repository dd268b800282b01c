/*
 * Scans HTML pages for links and reports those that a reader could not follow inside the book.
 * AddPage runs a TPageScanner over the text, which fills that page's TPage with problems,
 * clickable outside links, anchors and links that carry a fragment. Names are judged during the
 * scan, but fragments wait, since the page they lead to may be added later. ProblemsOf joins both
 * kinds, so it gives its full answer only after every page has been added.
 */
#include "tools/folio-pack/LinkCheck.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace folio::pack {

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), FoldAscii);
    return s;
}

// Only text is folded, so prefix must already be lower case. Running out of text counts as no
// match.
bool StartsWithFolded(const std::string& text, std::size_t at, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i)
        if (at + i >= text.size() || FoldAscii(text[at + i]) != prefix[i]) return false;
    return true;
}

// Each position is decoded once and the result is not looked at again, so "&amp;lt;" becomes
// "&lt;" and not "<". Entities outside the table stay as written.
std::string DecodeEntities(const std::string& value) {
    static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'},   {"&quot;", '"'}, {"&#39;", '\''},
                                                             {"&apos;", '\''}, {"&lt;", '<'},   {"&gt;", '>'}};
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (StartsWithFolded(value, i, entity)) {
                out += c;
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced) out += value[i++];
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An escape that is cut short or not hexadecimal is kept literally: "%41" gives "A", while "%zz"
// and a final "%4" stay as they are. Output is not decoded again, so "%2541" gives "%41".
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The colon must come before any character a scheme cannot hold: "mailto:x" has a scheme, "a/b:c"
// has none because the slash ends the search.
bool HasScheme(const std::string& link) {
    if (link.empty() || !IsAsciiAlpha(link[0])) return false;
    for (const char c : link) {
        if (c == ':') return true;
        if (!IsAsciiAlpha(c) && !std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// The scheme of a link that has one, ASCII letters folded ("https").
std::string SchemeOf(const std::string& link) { return Folded(link.substr(0, link.find(':'))); }

// The tail must be given in lower case, since only the text is folded.
bool EndsWithFolded(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Folded(text.substr(text.size() - tail.size())) == tail;
}

// The book name a link leads to, or nullopt when it leaves the book.
std::optional<std::string> Resolve(const std::string& pageName, const std::string& path) {
    std::vector<std::string> segments;
    const auto slash = pageName.rfind('/');
    std::string base = slash == std::string::npos ? std::string() : pageName.substr(0, slash);
    // Adds the segments of part to the stack, dropping empty ones and "."; ".." removes the last
    // one, and fails when none is left. The steps are taken left to right, so a path that climbs
    // out of the book and comes back is still refused.
    auto push = [&](const std::string& part) -> bool {
        std::size_t start = 0;
        while (start <= part.size()) {
            const auto end = std::min(part.find('/', start), part.size());
            const std::string segment = part.substr(start, end - start);
            if (segment == "..") {
                if (segments.empty()) return false;
                segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                segments.push_back(segment);
            }
            start = end + 1;
        }
        return true;
    };
    // The page's folder goes on the stack first so that ".." climbs from there. On
    // html/001/000.html, "../img/a.png" turns [html, 001] into [html], and the result is
    // html/img/a.png.
    push(base);
    if (!push(path)) return std::nullopt;
    std::string out;
    for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

}  // namespace

// Scans one page once: its links (checked at once against the book's names, fragments kept for
// later) and its anchors. The line of a link comes from a running count, so a page with many
// links costs one pass.
class TPageScanner {
public:
    TPageScanner(const std::string& pageName, const std::string& html, const std::set<std::string>& names,
                 TLinkChecker::TPage& page, std::uint64_t& lineCountSteps)
        : pageName_(pageName), html_(html), names_(names), page_(page), lineCountSteps_(lineCountSteps) {}

    void Run() {
        std::size_t i = 0;
        while (i < html_.size()) {
            // Comments are skipped whole, so links inside them are not checked. An unclosed
            // comment swallows the rest of the page.
            if (html_.compare(i, 4, "<!--") == 0) {
                const auto end = html_.find("-->", i + 4);
                i = end == std::string::npos ? html_.size() : end + 3;
            } else if (html_[i] == '<' && i + 1 < html_.size() && IsAsciiAlpha(html_[i + 1])) {
                // Only "<" with a letter after it opens a tag. Closing tags and "<!DOCTYPE" are
                // stepped over one character at a time.
                i = ScanTag(i + 1);
            } else {
                ++i;
            }
        }
    }

private:
    // Scans the tag whose name starts at i; returns the position after it (and after the contents
    // of a script or style element, which hold no markup).
    std::size_t ScanTag(std::size_t i) {
        const std::size_t nameStart = i;
        while (i < html_.size() && !IsAsciiSpace(html_[i]) && html_[i] != '>' && html_[i] != '/') ++i;
        const std::string tagName = Folded(html_.substr(nameStart, i - nameStart));
        while (i < html_.size() && html_[i] != '>') {
            if (IsAsciiSpace(html_[i]) || html_[i] == '/') {
                ++i;
                continue;
            }
            // ScanAttribute returns a position beyond the one it was given, which is what keeps
            // this loop moving.
            i = ScanAttribute(tagName, i);
        }
        if (i < html_.size()) ++i;
        // The element's own attributes have been scanned by now, so a script's src is still
        // checked. The search stops on the closing tag itself, which Run then steps over; without
        // a closing tag the scan ends with the page.
        if (tagName == "script" || tagName == "style") {
            const std::string close = "</" + tagName;
            std::size_t j = i;
            while (j < html_.size() && !StartsWithFolded(html_, j, close.c_str())) ++j;
            i = j;
        }
        return i;
    }

    std::size_t ScanAttribute(const std::string& tagName, std::size_t i) {
        const std::size_t nameStart = i;
        while (i < html_.size() && !IsAsciiSpace(html_[i]) && html_[i] != '=' && html_[i] != '>') ++i;
        const std::string name = Folded(html_.substr(nameStart, i - nameStart));
        std::size_t j = i;
        while (j < html_.size() && IsAsciiSpace(html_[j])) ++j;
        // An attribute without "=" has no value. Returning i instead of j leaves the spaces to
        // ScanTag, so in "disabled src=x" the next name starts at "src".
        if (j >= html_.size() || html_[j] != '=') return i == nameStart ? i + 1 : i;
        ++j;
        while (j < html_.size() && IsAsciiSpace(html_[j])) ++j;
        std::size_t valueStart = j, valueEnd = j;
        // A quoted value may hold spaces and ">", so it runs to the matching quote, or to the end
        // of the page when there is none. An unquoted one ends at a space or ">".
        if (j < html_.size() && (html_[j] == '"' || html_[j] == '\'')) {
            const char quote = html_[j];
            valueStart = j + 1;
            valueEnd = html_.find(quote, valueStart);
            if (valueEnd == std::string::npos) valueEnd = html_.size();
            j = std::min(valueEnd + 1, html_.size());
        } else {
            while (j < html_.size() && !IsAsciiSpace(html_[j]) && html_[j] != '>') ++j;
            valueEnd = j;
        }
        const std::string value = html_.substr(valueStart, valueEnd - valueStart);
        if (name == "href" || name == "src") {
            // Only these are followed when clicked; every other href or src is loaded by the page.
            const bool clicked = name == "href" && (tagName == "a" || tagName == "area");
            CheckLink(valueStart, value, clicked);
        } else if (name == "id" || (name == "name" && tagName == "a")) page_.anchors.insert(DecodeEntities(value));
        return j;
    }

    // The 1-based line at position at. Links are met in page order, so the count only moves on.
    int LineAt(std::size_t at) {
        // Counts only the bytes since the last call, so at must not be less than counted_. Links
        // at 40 and 100 cost 40 and then 60 steps, 100 in total.
        lineCountSteps_ += at - counted_;
        line_ += static_cast<int>(std::count(html_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                             html_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted_ = at;
        return line_;
    }

    void CheckLink(std::size_t at, const std::string& written, bool clicked) {
        // All cleaning is done on this copy; reports quote written, so the author can search the
        // page for it.
        std::string link = DecodeEntities(written);
        while (!link.empty() && IsAsciiSpace(link.front())) link.erase(link.begin());
        while (!link.empty() && IsAsciiSpace(link.back())) link.pop_back();
        // Has to come before the "//" test, so that a link starting with two backslashes is also
        // taken as protocol-relative and passed over.
        std::replace(link.begin(), link.end(), '\\', '/');
        if (link.empty() || link.compare(0, 2, "//") == 0) return;
        if (HasScheme(link)) {
            CheckOutsideLink(at, written, SchemeOf(link), clicked);
            return;
        }
        const auto hash = link.find('#');
        const std::string fragment = hash == std::string::npos ? std::string() : link.substr(hash + 1);
        // npos is the largest value, so a missing "?" or "#" loses the min, and with neither the
        // whole link is kept: "p.html?x=1#s" gives "p.html". Decoding comes after the split
        // because an escaped "%23" belongs to the file name: "a%23b.html#c" means the file
        // "a#b.html" and the fragment "c".
        link = PercentDecode(link.substr(0, std::min(link.find('?'), hash)));
        const int line = LineAt(at);
        if (link.empty()) {
            // Within the page: "#part", or "?query#part".
            if (hash != std::string::npos) page_.fragmentLinks.push_back({line, written, pageName_, fragment});
            return;
        }
        if (link[0] == '/') {
            Report(line, written, std::string(),
                   "is an absolute path; pages open from a folder on the reader's machine");
            return;
        }
        const auto target = Resolve(pageName_, link);
        if (!target) {
            Report(line, written, std::string(), "leads outside the book");
            return;
        }
        // An empty target is the book's top folder, as "../" gives on html/a.html. It is accepted
        // without a lookup.
        if (target->empty()) return;
        if (names_.count(*target) != 0) {
            // A clicked link to a picture is a problem, while the same picture in an img src is
            // fine. Folders with contents are exempt through IsFile. Returning here means the
            // link's fragment is not checked as well, so the link is reported once.
            if (clicked && IsFile(*target) && !EndsWithFolded(*target, ".html")) {
                Report(line, written, *target,
                       "does nothing when clicked: the viewer opens only pages whose names end in \".html\"");
                return;
            }
            if (hash != std::string::npos) page_.fragmentLinks.push_back({line, written, *target, fragment});
            return;
        }
        // The walk through all names happens only after the exact lookup has failed. Folding
        // covers ASCII letters alone, so names that differ in the case of an accented letter end
        // up as "is not in the book".
        const std::string folded = Folded(*target);
        for (const auto& name : names_) {
            if (Folded(name) == folded) {
                Report(line, written, *target, "differs in letter case from \"" + name + "\"");
                return;
            }
        }
        Report(line, written, *target, "is not in the book");
    }

    // A web or mail address: clicked, the viewer hands it to the reader's programs; loaded by the
    // page (a picture, a style sheet), it is blocked like everything outside the book.
    void CheckOutsideLink(std::size_t at, const std::string& written, const std::string& scheme, bool clicked) {
        const bool web = scheme == "http" || scheme == "https";
        // Other schemes, such as javascript and data, leave before LineAt is called; the next link
        // that needs a line number counts the bytes they passed.
        if (!web && scheme != "mailto") return;
        const int line = LineAt(at);
        if (!clicked) {
            Report(
                line, written, std::string(),
                "is never loaded: the viewer loads nothing from outside the book, so readers see nothing in its place");
        } else if (web) {
            page_.outsideLinks.push_back(
                {line, written,
                 "asks the reader \"Open ... in your browser?\" and on Yes opens in their web browser (without "
                 "one, an error message)"});
        } else {
            page_.outsideLinks.push_back(
                {line, written,
                 "asks the reader \"Open ... in your mail program?\" and on Yes opens their mail program (without "
                 "one, an error message)"});
        }
    }

    // Whether a name of the book is no folder with something in it (no later name begins with it
    // and "/").
    bool IsFile(const std::string& name) const {
        // Names that share a prefix stand together in the sorted set, so the first name not less
        // than "html/" settles it. "html.txt" sorts before "html/" and cannot be mistaken for
        // contents.
        const std::string prefix = name + "/";
        const auto next = names_.lower_bound(prefix);
        return next == names_.end() || next->compare(0, prefix.size(), prefix) != 0;
    }

    void Report(int line, const std::string& written, const std::string& target, const std::string& reason) {
        page_.problems.push_back({line, written, target, reason});
    }

    // The scanner owns none of these and writes its results straight into page_, so all five must
    // outlive it. AddPage uses it as a temporary.
    const std::string& pageName_;
    const std::string& html_;
    const std::set<std::string>& names_;
    TLinkChecker::TPage& page_;
    std::uint64_t& lineCountSteps_;
    // Kept in step with line_, which is 1 plus the number of line breaks in the first counted_
    // bytes.
    std::size_t counted_ = 0;
    int line_ = 1;
};

namespace {

// Whether fragment leads somewhere in a page with these anchors. An empty fragment and "top"
// (in any letter case) scroll to the top of every page; otherwise the fragment is compared
// exactly, as written and percent-decoded.
bool FragmentFound(const std::string& fragment, const std::set<std::string>& anchors) {
    // The fragment arrives with entities decoded but percent escapes intact. Trying both forms
    // lets "a%20b" match an id "a b" as well as an id spelled "a%20b".
    if (fragment.empty() || Folded(fragment) == "top") return true;
    return anchors.count(fragment) != 0 || anchors.count(PercentDecode(fragment)) != 0;
}

}  // namespace

// Only a reference is kept, so the set of names must outlive the checker.
TLinkChecker::TLinkChecker(const std::set<std::string>& bookNames) : bookNames_(bookNames) {}

void TLinkChecker::AddPage(const std::string& pageName, const std::string& html) {
    TPage& page = pages_[pageName];
    // Adding a page again under the same name replaces its earlier results instead of doubling
    // them; the step count keeps growing.
    page = TPage();
    TPageScanner(pageName, html, bookNames_, page, lineCountSteps_).Run();
}

std::vector<TLinkProblem> TLinkChecker::ProblemsOf(const std::string& pageName) const {
    const auto found = pages_.find(pageName);
    if (found == pages_.end()) return {};
    // Works on a copy, so the stored problems stay as scanned and the question can be asked again
    // after more pages are added.
    std::vector<TLinkProblem> problems = found->second.problems;
    for (const auto& link : found->second.fragmentLinks) {
        const auto target = pages_.find(link.target);
        // A target that was not added as a page, such as a picture, has no known anchors, so its
        // fragment is passed over instead of reported.
        if (target == pages_.end() || FragmentFound(link.fragment, target->second.anchors)) continue;
        problems.push_back(
            {link.line, link.link, link.target, "names no id or <a name> \"" + link.fragment + "\" of that page"});
    }
    // Fragment problems were appended after the scan's own, so sorting by line merges the two. The
    // sort is stable: on the same line, scan problems stay ahead of fragment problems and each
    // kind keeps its order.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const TLinkProblem& a, const TLinkProblem& b) { return a.line < b.line; });
    return problems;
}

std::vector<TOutsideLink> TLinkChecker::OutsideLinksOf(const std::string& pageName) const {
    // An unknown page gives an empty list, the same as a page without such links. No sort is
    // needed, as the scan met them in page order.
    const auto found = pages_.find(pageName);
    return found == pages_.end() ? std::vector<TOutsideLink>() : found->second.outsideLinks;
}

std::vector<TLinkProblem> FindBrokenLinks(const std::string& pageName, const std::string& html,
                                          const std::set<std::string>& bookNames) {
    // This checker knows a single page, so a fragment into another page of the book goes
    // unreported here, though a missing target file is still found.
    TLinkChecker checker(bookNames);
    checker.AddPage(pageName, html);
    return checker.ProblemsOf(pageName);
}

}  // namespace folio::pack
