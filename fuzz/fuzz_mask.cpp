// Fuzz target: the mask matcher on arbitrary name/mask pairs, checked against a direct, slow
// reading of the matching rules (memoised recursion) so that a wrong answer counts as a finding,
// not only a crash. Input: UTF-16LE code units; the first unit says where the name ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "extract/ZAStrFunc.h"
#include "platform/Strings.h"

namespace {

using folio::String;

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The rules as written: a rest of the mask that is exactly "*.*" or "*" matches; "?" takes one
// character; "*" takes 0 .. L-1 characters of the L left; other characters compare exactly, or
// folded over ASCII letters.
class ReferenceWildcard {
public:
    ReferenceWildcard(std::u16string_view t, std::u16string_view p, bool ic) : t_(t), p_(p), ic_(ic) {}
    bool Match(std::size_t t, std::size_t p) {
        const auto key = std::make_pair(t, p);
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        const bool r = Compute(t, p);
        memo_[key] = r;
        return r;
    }

private:
    bool Compute(std::size_t t, std::size_t p) {
        if (p_.substr(p) == u"*.*") return true;
        for (;;) {
            if (p_.substr(p) == u"*") return true;
            if (t == t_.size()) return p == p_.size();
            if (p == p_.size()) return false;
            if (p_[p] == u'*') {
                for (std::size_t k = 0; k < t_.size() - t; ++k) {
                    if (Match(t + k, p + 1)) return true;
                }
                return false;
            }
            if (p_[p] != u'?') {
                const char16_t a = ic_ ? Fold(t_[t]) : t_[t];
                const char16_t b = ic_ ? Fold(p_[p]) : p_[p];
                if (a != b) return false;
            }
            ++t;
            ++p;
        }
    }
    std::u16string_view t_, p_;
    bool ic_;
    std::map<std::pair<std::size_t, std::size_t>, bool> memo_;
};

String ReferenceExtension(const String& name) {
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == u'.') return name.substr(i);
        if (name[i] == u'\\' || name[i] == u':') return String();
    }
    return String();
}

bool ReferenceMatchesMask(const String& name, const String& mask) {
    if (mask.empty()) return false;
    String m = mask;
    if (auto at = m.find(u"*.*"); at != String::npos) m.replace(at, 3, u"*");
    const bool dotMask = mask.back() == u'.';
    if (dotMask) m.pop_back();
    String n = name;
    if (!n.empty() && n.back() == u'.') n.pop_back();
    if (!ReferenceWildcard(n, m, true).Match(0, 0)) return false;
    if (!dotMask) return true;
    const String ext = ReferenceExtension(name);
    return ext.empty() || ext == u".";
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::size_t split = units[0] % units.size();
    const String name = units.substr(1, split);
    const String mask = units.substr(1 + split > units.size() ? units.size() : 1 + split);

    Check(folio::MatchesMask(name, mask) == ReferenceMatchesMask(name, mask));
    Check(folio::WildcardMatch(name, mask, true) == ReferenceWildcard(name, mask, true).Match(0, 0));
    Check(folio::WildcardMatch(name, mask, false) == ReferenceWildcard(name, mask, false).Match(0, 0));
    Check(folio::NameExtension(name) == ReferenceExtension(name));
    // A text without wildcards always matches itself, in any letter case.
    if (!folio::HasWildcards(name)) Check(folio::WildcardMatch(folio::UpperCase(name), name, true));
    (void)folio::LastNameSegment(name);
    (void)folio::BackslashFolderPart(mask);
    (void)folio::WithoutTrailingSeparator(mask);
    return 0;
}
