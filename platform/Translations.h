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
    // The translation of msgid; nullptr when the catalogue has none (or an empty one).
    const std::string* Find(std::string_view msgid) const;
    std::size_t Count() const { return messages_.size(); }

private:
    std::map<std::string, std::string, std::less<>> messages_;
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

private:
    std::vector<std::string> Available() const;
    std::map<std::string, TMessageCatalogue> catalogues_;
    std::string language_;
};

// The process-wide translations.
TTranslations& Translations();

// msgid (English, UTF-8) in the reader's language: Translations().Translate(msgid).
inline String Tr(std::string_view msgid) { return Translations().Translate(msgid); }

}  // namespace folio
