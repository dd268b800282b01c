// Texts people read, in their own language: gettext message catalogues (the compiled .mo form)
// that a program carries inside itself, and the choice of language the way GTK programs make it
// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG). Messages are looked up by their English text.
// Set up once at start, on the user-interface thread, before any text is shown; lookups after
// that only read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Strings.h"

namespace folio {

// A catalogue's rule for choosing among the plural forms of a message: the C expression in n of
// its Plural-Forms header ("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : ...);"), evaluated as
// gettext does (unsigned arithmetic; a division by zero gives 0).
class TPluralRule {
public:
    // The rule of a catalogue without a usable header: English's, n != 1, two forms.
    TPluralRule();
    // The rule of a Plural-Forms header value; the default rule when it is missing or not one.
    static TPluralRule FromHeader(std::string_view pluralForms);
    // The index of the form for n, always below Forms().
    unsigned long FormFor(unsigned long n) const;
    unsigned long Forms() const { return forms_; }

    // One operation of the expression; its operands are earlier nodes.
    struct Node {
        enum class Op {
            Number,
            N,
            Not,
            Mul,
            Div,
            Mod,
            Add,
            Sub,
            Less,
            Greater,
            LessEq,
            GreaterEq,
            Equal,
            NotEqual,
            And,
            Or,
            Choice
        };
        Op op = Op::Number;
        unsigned long value = 0;          // Number
        std::size_t a = 0, b = 0, c = 0;  // the operands' indices (Choice: a ? b : c)
    };

private:
    std::vector<Node> nodes_;  // the expression's tree; nodes_.back() is its root
    unsigned long forms_ = 2;
};

// One compiled catalogue: its language ("zh_CN", "en") and the bytes of its .mo file. The bytes
// belong to the caller and must outlive every lookup.
struct TCatalogueData {
    const char* Language = nullptr;
    const unsigned char* Data = nullptr;
    std::size_t Size = 0;
};

// The messages of one .mo file. Raises Exception "Invalid message catalogue" for bytes that are
// not one (a wrong magic number, a table or a text outside the bytes).
class TMessageCatalogue {
public:
    TMessageCatalogue() = default;
    TMessageCatalogue(const unsigned char* data, std::size_t size);
    // The translation of msgid; nullptr when the catalogue has none (or an empty one). For a
    // message with plural forms, its first form.
    const std::string* Find(std::string_view msgid) const;
    // The form of a message with plural forms (looked up by its singular msgid) that the
    // catalogue's rule gives for n; nullptr when the catalogue has none.
    const std::string* FindPlural(std::string_view msgid, unsigned long n) const;
    std::size_t Count() const { return messages_.size(); }

private:
    // msgid (the singular of a message with plural forms) -> its forms, one for a plain message.
    std::map<std::string, std::vector<std::string>, std::less<>> messages_;
    TPluralRule plural_;
};

// The reader's languages from the environment, in the order gettext tries them, each as written
// there without codeset or modifier ("de_AT.UTF-8@euro" -> "de_AT"). LANGUAGE (a colon-separated
// list) comes first unless the locale is "C" or "POSIX"; then the first set of LC_ALL,
// LC_MESSAGES, LANG. "C", "POSIX" and "C.UTF-8" name no language and are left out, so an unset
// or C locale gives an empty list. getenv stands in for the environment in tests.
std::vector<std::string> ReaderLanguages(const char* (*getenv)(const char*) = nullptr);

// The catalogue among available that serves a language tag ("zh_CN", "zh-CN", "zh", "en-GB"):
// the same language and region, else the first of the same language. Empty when none does.
std::string CatalogueFor(std::string_view language, const std::vector<std::string>& available);

// The process's catalogues and the one in use.
class TTranslations {
public:
    // Makes catalogues the ones to choose from (invalid ones are left out).
    void SetCatalogues(const std::vector<TCatalogueData>& catalogues);
    // Chooses the language: the first reader language with a catalogue, else the book's own
    // (bookLanguage, a tag such as "en" or "zh-CN", may be empty), else fallback. Returns the
    // catalogue's language ("" when none is available).
    std::string Choose(const std::vector<std::string>& readerLanguages, std::string_view bookLanguage,
                       std::string_view fallback);
    // Whether some reader language has a catalogue (then the book's language does not count).
    bool ReaderLanguageServed(const std::vector<std::string>& readerLanguages) const;
    const std::string& Language() const { return language_; }
    // msgid in the chosen language; msgid itself when the catalogue has no translation.
    String Translate(std::string_view msgid) const;
    // The form for n of the message singular / plural in the chosen language; without a
    // translation, singular for 1 and plural otherwise.
    String TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const;

private:
    std::vector<std::string> Available() const;
    std::map<std::string, TMessageCatalogue> catalogues_;
    std::string language_;
};

// The process-wide translations.
TTranslations& Translations();

// msgid (English, UTF-8) in the reader's language: Translations().Translate(msgid).
inline String Tr(std::string_view msgid) { return Translations().Translate(msgid); }
// The form for n of a message with plural forms: Translations().TranslatePlural(...).
inline String TrN(std::string_view singular, std::string_view plural, unsigned long n) {
    return Translations().TranslatePlural(singular, plural, n);
}

}  // namespace folio
