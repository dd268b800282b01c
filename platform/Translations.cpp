// Message catalogues and the choice of language.
#include "platform/Translations.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr std::uint32_t kMoMagic = 0x950412DEu;

// The .mo file's words, in the byte order its magic number shows.
class MoReader {
public:
    // The header is seven words of four bytes. Asking for 28 bytes before the first read means the
    // words at offsets 0 to 24 cannot fail later.
    MoReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {
        if (size < 28) Invalid();
        const std::uint32_t magic = WordAt(0, false);
        if (magic == kMoMagic) {
            swapped_ = false;
        } else if (WordAt(0, true) == kMoMagic) {
            swapped_ = true;
        } else {
            Invalid();
        }
    }
    std::uint32_t Word(std::size_t offset) const { return WordAt(offset, swapped_); }
    // The text of a table entry (length, offset) at tableOffset + 8 * index.
    std::string_view Text(std::uint32_t tableOffset, std::uint32_t index) const {
        // The sum is made in 64 bits because both numbers depend on the file: table offset
        // 0xFFFFFFF8 with index 1 gives 0x100000000 and is refused, where 32 bits would wrap to 0
        // and pass.
        const std::uint64_t at = std::uint64_t{tableOffset} + 8ull * index;
        if (at + 8 > size_) Invalid();
        const std::uint32_t length = Word(static_cast<std::size_t>(at));
        const std::uint32_t offset = Word(static_cast<std::size_t>(at) + 4);
        if (std::uint64_t{offset} + length > size_) Invalid();
        return {reinterpret_cast<const char*>(data_) + offset, length};
    }
    [[noreturn]] static void Invalid() { throw Exception(u"Invalid message catalogue"); }

private:
    std::uint32_t WordAt(std::size_t offset, bool swapped) const {
        if (offset + 4 > size_) Invalid();
        const unsigned char* p = data_ + offset;
        return swapped ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                       : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    }
    const unsigned char* data_;
    std::size_t size_;
    bool swapped_ = false;
};

// "de_AT.UTF-8@euro" -> "de_AT".
std::string WithoutCodeset(std::string_view name) { return std::string(name.substr(0, name.find_first_of(".@"))); }

bool NamesNoLanguage(std::string_view name) {
    const std::string bare = WithoutCodeset(name);
    return bare.empty() || bare == "C" || bare == "POSIX";
}

const char* SystemEnv(const char* name) { return std::getenv(name); }

// "zh-CN" and "zh_cn" -> "zh_CN"; the language in lower case, the region in upper case.
std::string NormalisedTag(std::string_view tag) {
    // The first separator switches region on and nothing switches it off, so all that follows goes
    // to upper case: "zh-Hant-TW" becomes "zh_HANT_TW".
    std::string result = WithoutCodeset(tag);
    bool region = false;
    for (char& c : result) {
        if (c == '-') c = '_';
        if (c == '_') {
            region = true;
            continue;
        }
        if (c >= 'A' && c <= 'Z' && !region) c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z' && region) c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string LanguagePart(std::string_view tag) { return std::string(tag.substr(0, tag.find('_'))); }

// The parts of text between NUL characters (the forms of a message with plural forms).
std::vector<std::string> SplitAtNul(std::string_view text) {
    // Even empty text gives one part, and Find relies on that when it takes the first form. A NUL
    // at the end adds an empty part.
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The value of a header field ("Plural-Forms") in a catalogue's header text; empty without one.
std::string_view HeaderField(std::string_view header, std::string_view name) {
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find('\n', start);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(start, end - start);
        // The size test comes first so that line[name.size()] exists, and the colon keeps a longer
        // field name from matching. A blank after the colon stays in the value.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return line.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// ---- plural rules ----

using PluralOp = TPluralRule::Node::Op;

// A recursive-descent parser of gettext's plural expressions (C's operators on n and numbers,
// precedence as in C). Nodes are appended operands first, so every node follows its operands.
class PluralParser {
public:
    PluralParser(std::string_view text, std::vector<TPluralRule::Node>& nodes) : text_(text), nodes_(nodes) {}

    // Text left over after a complete expression fails the parse, as in "n 1". On success the node
    // added last is the root, where FormFor finds its result.
    bool Parse() { return Conditional(0).has_value() && (Skip(), at_ == text_.size()); }

private:
    // Nesting deeper than this is no rule a language needs; refusing it bounds the recursion.
    static constexpr int kMostDepth = 64;

    void Skip() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) ++at_;
    }
    // A failed try skips blanks at most, so the caller can go on to another token. at_ never
    // passes the end of the text, as substr requires.
    bool Take(std::string_view token) {
        Skip();
        if (text_.substr(at_, token.size()) != token) return false;
        at_ += token.size();
        return true;
    }
    // Operands are indices because the vector may move its nodes as it grows. Unused ones stay 0,
    // which is still a valid index when Apply reads it.
    std::size_t Add(PluralOp op, std::size_t a = 0, std::size_t b = 0, std::size_t c = 0, unsigned long value = 0) {
        nodes_.push_back({op, value, a, b, c});
        return nodes_.size() - 1;
    }

    // The last branch is a Conditional again, so "n==1 ? 0 : n==2 ? 1 : 2" groups to the right.
    // Each further choice in such a chain costs one level of depth: 64 in a row still parse, 65 do
    // not.
    std::optional<std::size_t> Conditional(int depth) {
        if (depth > kMostDepth) return std::nullopt;
        const std::optional<std::size_t> test = Binary(0, depth);
        if (!test || !Take("?")) return test;
        const std::optional<std::size_t> then = Conditional(depth + 1);
        if (!then || !Take(":")) return std::nullopt;
        const std::optional<std::size_t> otherwise = Conditional(depth + 1);
        if (!otherwise) return std::nullopt;
        return Add(PluralOp::Choice, *test, *then, *otherwise);
    }

    // The binary operators by level, loosest first; a longer token before its prefix.
    struct Operator {
        std::string_view token;
        PluralOp op;
    };
    static constexpr int kLevels = 6;
    static std::vector<Operator> OperatorsOf(int level) {
        switch (level) {
            case 0: return {{"||", PluralOp::Or}};
            case 1: return {{"&&", PluralOp::And}};
            case 2: return {{"==", PluralOp::Equal}, {"!=", PluralOp::NotEqual}};
            // Binary takes the first token that matches. With "<" ahead of "<=", the text "n<=1"
            // would lose its "<" and then fail on the "=".
            case 3:
                return {{"<=", PluralOp::LessEq},
                        {">=", PluralOp::GreaterEq},
                        {"<", PluralOp::Less},
                        {">", PluralOp::Greater}};
            case 4: return {{"+", PluralOp::Add}, {"-", PluralOp::Sub}};
            default: return {{"*", PluralOp::Mul}, {"/", PluralOp::Div}, {"%", PluralOp::Mod}};
        }
    }

    // Moving to a tighter level leaves depth alone, as there are only kLevels of them. It grows
    // where the text itself nests, in Conditional and Unary.
    std::optional<std::size_t> Operand(int level, int depth) {
        return level + 1 < kLevels ? Binary(level + 1, depth) : Unary(depth);
    }

    // Left-associative chains of one level's operators.
    std::optional<std::size_t> Binary(int level, int depth) {
        // For "10-3-2" left is 10, then the node for 10-3, then that node minus 2, which gives 5.
        // Grouping to the right would give 9.
        std::optional<std::size_t> left = Operand(level, depth);
        while (left) {
            const std::vector<Operator> operators = OperatorsOf(level);
            auto taken =
                std::find_if(operators.begin(), operators.end(), [&](const Operator& o) { return Take(o.token); });
            if (taken == operators.end()) return left;
            const std::optional<std::size_t> right = Operand(level, depth);
            if (!right) return std::nullopt;
            left = Add(taken->op, *left, *right);
        }
        return left;
    }

    // "!" binds tighter than the binary operators, so "!n%10" means (!n)%10. Parentheses add no
    // node, they only hand up the inner root. A leading minus sign is refused.
    std::optional<std::size_t> Unary(int depth) {
        if (depth > kMostDepth) return std::nullopt;
        if (Take("!")) {
            const std::optional<std::size_t> operand = Unary(depth + 1);
            if (!operand) return std::nullopt;
            return Add(PluralOp::Not, *operand);
        }
        if (Take("(")) {
            const std::optional<std::size_t> inner = Conditional(depth + 1);
            if (!inner || !Take(")")) return std::nullopt;
            return inner;
        }
        if (Take("n")) return Add(PluralOp::N);
        Skip();
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return std::nullopt;
        unsigned long value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
        return Add(PluralOp::Number, 0, 0, 0, value);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<TPluralRule::Node>& nodes_;
};

// The operands' results must be in values already, and a and b are read even for a number or n.
// Nothing is short-circuited: both sides of "&&", "||" and a choice have been worked out by now.
unsigned long Apply(const TPluralRule::Node& node, const std::vector<unsigned long>& values, unsigned long n) {
    const unsigned long a = values[node.a], b = values[node.b];
    switch (node.op) {
        case PluralOp::Number: return node.value;
        case PluralOp::N: return n;
        case PluralOp::Not: return !a;
        case PluralOp::Mul: return a * b;
        // The guard matters even in "n ? 10/n : 0": for n = 0 the division is still evaluated,
        // though the choice then drops its result.
        case PluralOp::Div: return b == 0 ? 0 : a / b;
        case PluralOp::Mod: return b == 0 ? 0 : a % b;
        case PluralOp::Add: return a + b;
        case PluralOp::Sub: return a - b;
        case PluralOp::Less: return a < b;
        case PluralOp::Greater: return a > b;
        case PluralOp::LessEq: return a <= b;
        case PluralOp::GreaterEq: return a >= b;
        case PluralOp::Equal: return a == b;
        case PluralOp::NotEqual: return a != b;
        case PluralOp::And: return a && b;
        case PluralOp::Or: return a || b;
        case PluralOp::Choice: return a ? b : values[node.c];
    }
    return 0;
}

}  // namespace

// The nodes are n, 1 and the comparison of nodes 0 and 1. For n = 1 the values are 1, 1, 0, so
// form 0; for n = 5 they are 5, 1, 1, so form 1.
TPluralRule::TPluralRule() { nodes_ = {{Node::Op::N}, {Node::Op::Number, 1}, {Node::Op::NotEqual, 0, 0, 1}}; }

TPluralRule TPluralRule::FromHeader(std::string_view pluralForms) {
    TPluralRule rule;
    const std::size_t forms = pluralForms.find("nplurals=");
    // The search goes on after the nine characters of "nplurals=". Without that field it starts at
    // 0, since npos + 9 would wrap round to 8.
    const std::size_t plural = pluralForms.find("plural=", forms == std::string_view::npos ? 0 : forms + 9);
    if (forms == std::string_view::npos || plural == std::string_view::npos) return rule;
    unsigned long count = 0;
    // The cap applies at each digit, so the number cannot overflow: "99999" goes 9, 99, 999, 1000,
    // 1000. Without a digit count stays 0 and is refused below.
    for (std::size_t i = forms + 9; i < pluralForms.size() && pluralForms[i] >= '0' && pluralForms[i] <= '9'; ++i)
        count = std::min(count * 10 + static_cast<unsigned long>(pluralForms[i] - '0'), 1000ul);
    std::string_view expression = pluralForms.substr(plural + 7);
    expression = expression.substr(0, expression.find(';'));
    // The parser fills a separate list, so an expression that breaks off halfway leaves the
    // default nodes in rule untouched.
    std::vector<Node> nodes;
    if (count == 0 || !PluralParser(expression, nodes).Parse()) return rule;
    rule.nodes_ = std::move(nodes);
    rule.forms_ = count;
    return rule;
}

unsigned long TPluralRule::FormFor(unsigned long n) const {
    // Operands come before the nodes that use them: one pass in order evaluates the tree.
    std::vector<unsigned long> values(nodes_.size());
    // With "n%10==1 && n%100!=11 ? 0 : 1", n = 21 has the remainders 1 and 21 and gets form 0,
    // while n = 11 has 1 and 11 and gets form 1.
    for (std::size_t i = 0; i < nodes_.size(); ++i) values[i] = Apply(nodes_[i], values, n);
    const unsigned long form = values.back();
    // An expression may yield more than nplurals allows: with two forms, a result of 3 becomes
    // form 0.
    return form < forms_ ? form : 0;
}

// ---- catalogues ----

TMessageCatalogue::TMessageCatalogue(const unsigned char* data, std::size_t size) {
    if (!data) MoReader::Invalid();
    const MoReader mo(data, size);
    const std::uint32_t count = mo.Word(8);
    const std::uint32_t originals = mo.Word(12);
    const std::uint32_t translations = mo.Word(16);
    // A count that is too large ends in Text's exception once an entry lies outside the bytes, and
    // no object is made. If a msgid occurs twice the first one stays, because emplace does not
    // overwrite.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view msgid = mo.Text(originals, i);
        const std::string_view msgstr = mo.Text(translations, i);
        // An untranslated entry is left out, so its lookup gives nullptr and the caller shows the
        // English text.
        if (msgstr.empty()) continue;
        // The header (empty msgid) describes the catalogue; it translates nothing.
        if (msgid.empty()) {
            plural_ = TPluralRule::FromHeader(HeaderField(msgstr, "Plural-Forms"));
            continue;
        }
        // A message with plural forms is "singular NUL plural", its forms NUL-separated; it is
        // looked up by its singular, as gettext does.
        messages_.emplace(std::string(msgid.substr(0, msgid.find('\0'))), SplitAtNul(msgstr));
    }
}

const std::string* TMessageCatalogue::Find(std::string_view msgid) const {
    auto it = messages_.find(msgid);
    return it == messages_.end() ? nullptr : &it->second.front();
}

const std::string* TMessageCatalogue::FindPlural(std::string_view msgid, unsigned long n) const {
    auto it = messages_.find(msgid);
    if (it == messages_.end()) return nullptr;
    const unsigned long form = plural_.FormFor(n);
    // form is below the rule's count, but this message may hold fewer strings: with three forms
    // promised and two present, form 2 gives nullptr.
    if (form >= it->second.size() || it->second[form].empty()) return nullptr;
    return &it->second[form];
}

std::vector<std::string> ReaderLanguages(const char* (*getenv)(const char*)) {
    if (!getenv) getenv = SystemEnv;
    auto value = [&](const char* name) -> std::string {
        const char* text = getenv(name);
        return text ? std::string(text) : std::string();
    };
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    std::vector<std::string> languages;
    auto add = [&](std::string_view name) {
        if (!NamesNoLanguage(name)) languages.push_back(WithoutCodeset(name));
    };
    // As gettext does: the C locale means "untranslated", whatever LANGUAGE says.
    const bool plainC = locale.empty() || locale == "C" || locale == "POSIX";
    const std::string list = value("LANGUAGE");
    if (!plainC && !list.empty()) {
        std::size_t start = 0;
        // For "de:en" start is 0, then 3, then 6, which is past the size of 5 and ends the loop.
        // Empty pieces, as in "de::en", are dropped by add.
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            add(std::string_view(list).substr(start, end - start));
            start = end + 1;
        }
    }
    // The locale follows the list without a check for repeats: LANGUAGE=de:fr with
    // LANG=de_AT.UTF-8 gives de, fr, de_AT.
    if (!plainC) add(locale);
    return languages;
}

std::string CatalogueFor(std::string_view language, const std::vector<std::string>& available) {
    const std::string tag = NormalisedTag(language);
    if (tag.empty()) return std::string();
    // The whole list is searched for an exact match first: with zh_CN and zh_TW, "zh-tw" gets
    // zh_TW, while "zh-HK" gets zh_CN, the first of its language. Names in available are not
    // normalised, so they must be written like "zh_CN".
    for (const std::string& name : available)
        if (name == tag) return name;
    const std::string wanted = LanguagePart(tag);
    for (const std::string& name : available)
        if (LanguagePart(name) == wanted) return name;
    return std::string();
}

void TTranslations::SetCatalogues(const std::vector<TCatalogueData>& catalogues) {
    // The choice goes with the old catalogues, so Choose has to be called again after this.
    catalogues_.clear();
    language_.clear();
    for (const TCatalogueData& data : catalogues) {
        try {
            // The right side is evaluated before the map is touched (C++17), so a constructor that
            // throws adds no empty entry. If a language is given twice, the last valid catalogue
            // wins.
            catalogues_[data.Language] = TMessageCatalogue(data.Data, data.Size);
        } catch (const Exception&) {
            // A damaged catalogue leaves its language out; the texts fall back as for any other.
        }
    }
}

std::vector<std::string> TTranslations::Available() const {
    std::vector<std::string> names;
    // The map yields names in sorted order, so CatalogueFor's "first of the same language" does
    // not depend on the order given to SetCatalogues.
    for (const auto& [name, catalogue] : catalogues_) names.push_back(name);
    return names;
}

bool TTranslations::ReaderLanguageServed(const std::vector<std::string>& readerLanguages) const {
    const std::vector<std::string> available = Available();
    for (const std::string& language : readerLanguages)
        if (!CatalogueFor(language, available).empty()) return true;
    return false;
}

std::string TTranslations::Choose(const std::vector<std::string>& readerLanguages, std::string_view bookLanguage,
                                  std::string_view fallback) {
    const std::vector<std::string> available = Available();
    language_.clear();
    for (const std::string& language : readerLanguages) {
        // An unserved language leaves language_ empty and the loop goes on: with catalogues de and
        // en, the readers' list fr, de_AT skips fr and settles on de.
        language_ = CatalogueFor(language, available);
        if (!language_.empty()) return language_;
    }
    language_ = CatalogueFor(bookLanguage, available);
    if (language_.empty()) language_ = CatalogueFor(fallback, available);
    return language_;
}

String TTranslations::Translate(std::string_view msgid) const {
    auto it = catalogues_.find(language_);
    if (it != catalogues_.end()) {
        if (const std::string* text = it->second.Find(msgid)) return S(*text);
    }
    return S(msgid);
}

String TTranslations::TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const {
    auto it = catalogues_.find(language_);
    if (it != catalogues_.end()) {
        if (const std::string* text = it->second.FindPlural(singular, n)) return S(*text);
    }
    // English's own rule applies here, whatever the catalogue's rule is, so 0 takes the plural.
    return S(n == 1 ? singular : plural);
}

TTranslations& Translations() {
    // Built on the first call and shared by every later one, so Tr and TrN see what Choose set.
    static TTranslations translations;
    return translations;
}

}  // namespace folio
