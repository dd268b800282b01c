#include "extract/ZAStrFunc.h"

#include <vector>

namespace folio {

namespace {

bool SameChar(char16_t a, char16_t b, bool ignoreCase) {
    return a == b || (ignoreCase && LowCaseAscii(a) == LowCaseAscii(b));
}

// The wildcard test is a pure function of the two positions (text, mask). A "*" tries every
// allowed length by evaluating the rest of the mask from each text position, which is exponential
// when done naively. This evaluator keeps the exact rules but remembers every (text, mask-after-a-
// star) result and uses an explicit stack, so hostile masks cost neither time nor native stack.
class WildcardEvaluator {
public:
    WildcardEvaluator(std::u16string_view text, std::u16string_view mask, bool ignoreCase)
        : text_(text), mask_(mask), ignoreCase_(ignoreCase) {}

    bool Run() {
        std::size_t callText = 0;
        std::size_t callMask = 0;
        for (;;) {
            bool result;
            if (!Evaluate(callText, callMask, result)) {
                // A star was reached: its first try is the rest of the mask at the same text position.
                const Frame& f = frames_.back();
                callText = f.starText;
                callMask = f.afterStar;
                continue;
            }
            // Hand the result back to the stars waiting for it.
            bool resumed = false;
            while (!frames_.empty()) {
                Frame& f = frames_.back();
                if (!result && ++f.tried < f.choices) {
                    callText = f.starText + f.tried;
                    callMask = f.afterStar;
                    resumed = true;
                    break;
                }
                Remember(f.originText, f.originMask, result);
                frames_.pop_back();
            }
            if (!resumed) return result;
        }
    }

private:
    struct Frame {
        std::size_t originText, originMask;  // the call whose result this star decides
        std::size_t starText, afterStar;     // text position at the star, mask position after it
        std::size_t tried, choices;          // characters consumed by the current try, tries allowed
    };

    // Runs one call up to its result (returns true) or up to a "*" (pushes a frame, returns false).
    bool Evaluate(std::size_t t, std::size_t p, bool& result) {
        const std::size_t originText = t, originMask = p;
        if (Recall(t, p, result)) return true;
        if (mask_.substr(p) == u"*.*") return Finish(originText, originMask, true, result);
        for (;;) {
            if (mask_.size() - p == 1 && mask_[p] == u'*') return Finish(originText, originMask, true, result);
            if (t == text_.size()) return Finish(originText, originMask, p == mask_.size(), result);
            if (p == mask_.size()) return Finish(originText, originMask, false, result);
            const char16_t c = mask_[p];
            if (c == u'*') {
                frames_.push_back({originText, originMask, t, p + 1, 0, text_.size() - t});
                return false;
            }
            if (c != u'?' && !SameChar(text_[t], c, ignoreCase_)) return Finish(originText, originMask, false, result);
            ++t;
            ++p;
        }
    }

    bool Finish(std::size_t t, std::size_t p, bool value, bool& result) {
        Remember(t, p, value);
        result = value;
        return true;
    }

    // Only calls that start right after a "*" can repeat, so only those are remembered.
    bool Memoisable(std::size_t p) const { return p > 0 && mask_[p - 1] == u'*'; }

    // One row per "*" of the mask, one column per text position.
    std::size_t Slot(std::size_t t, std::size_t p) {
        if (memo_.empty()) {
            starRank_.assign(mask_.size() + 1, 0);
            std::size_t stars = 0;
            for (std::size_t i = 0; i < mask_.size(); ++i) {
                if (mask_[i] == u'*') starRank_[i + 1] = stars++;
            }
            memo_.assign((text_.size() + 1) * stars, 0);
        }
        return starRank_[p] * (text_.size() + 1) + t;
    }

    void Remember(std::size_t t, std::size_t p, bool value) {
        if (Memoisable(p)) memo_[Slot(t, p)] = value ? 2 : 1;
    }

    bool Recall(std::size_t t, std::size_t p, bool& value) {
        if (!Memoisable(p)) return false;
        const std::uint8_t known = memo_[Slot(t, p)];
        if (known == 0) return false;
        value = known == 2;
        return true;
    }

    std::u16string_view text_, mask_;
    bool ignoreCase_;
    std::vector<Frame> frames_;
    std::vector<std::size_t> starRank_;  // for a mask position right after a "*": that star's number
    std::vector<std::uint8_t> memo_;     // 0 unknown, 1 false, 2 true
};

}  // namespace

bool WildcardMatch(std::u16string_view text, std::u16string_view mask, bool ignoreCase) {
    return WildcardEvaluator(text, mask, ignoreCase).Run();
}

String NameExtension(const String& name) {
    const std::size_t pos = name.find_last_of(u".\\:");
    if (pos == String::npos || name[pos] != u'.') return String();
    return name.substr(pos);
}

bool MatchesEveryName(const String& mask) { return mask == u"*" || mask == u"*.*"; }

bool MatchesMask(const String& name, const String& mask) {
    if (MatchesEveryName(mask)) return true;
    if (mask.empty()) return false;
    String pattern = mask;
    const std::size_t anyExt = mask.find(u"*.*");
    if (anyExt != String::npos) pattern = mask.substr(0, anyExt + 1) + mask.substr(anyExt + 3);
    const bool maskEndsWithDot = mask.back() == u'.';
    if (maskEndsWithDot) pattern.pop_back();

    std::u16string_view compared = name;
    if (!compared.empty() && compared.back() == u'.') compared.remove_suffix(1);
    if (!WildcardMatch(compared, pattern, true)) return false;
    if (!maskEndsWithDot) return true;
    const String ext = NameExtension(name);
    return ext.empty() || ext == u".";
}

bool AttributesMatch(std::uint32_t entryAttributes, std::int32_t searchAttributes) {
    return (entryAttributes & ~static_cast<std::uint32_t>(searchAttributes) & kSearchFilteredAttributes) == 0;
}

String LastNameSegment(const String& name) {
    const std::size_t pos = name.find_last_of(u"/\\:");
    return pos == String::npos ? name : name.substr(pos + 1);
}

String BackslashFolderPart(const String& name) {
    const std::size_t pos = name.rfind(u'\\');
    return pos == String::npos ? String() : name.substr(0, pos + 1);
}

String WithoutTrailingSeparator(const String& name) {
    if (!name.empty() && (name.back() == u'/' || name.back() == u'\\')) return name.substr(0, name.size() - 1);
    return name;
}

bool HasWildcards(const String& text) { return text.find_first_of(u"*?") != String::npos; }

}  // namespace folio
