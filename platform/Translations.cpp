// Message catalogues and the choice of language.
#include "platform/Translations.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"

namespace folio {

namespace {

constexpr std::uint32_t kMoMagic = 0x950412DEu;

// The .mo file's words, in the byte order its magic number shows.
class MoReader {
public:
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

}  // namespace

TMessageCatalogue::TMessageCatalogue(const unsigned char* data, std::size_t size) {
    if (!data) MoReader::Invalid();
    const MoReader mo(data, size);
    const std::uint32_t count = mo.Word(8);
    const std::uint32_t originals = mo.Word(12);
    const std::uint32_t translations = mo.Word(16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view msgid = mo.Text(originals, i);
        const std::string_view msgstr = mo.Text(translations, i);
        // The header (empty msgid) describes the catalogue; it translates nothing.
        if (msgid.empty() || msgstr.empty()) continue;
        messages_.emplace(std::string(msgid), std::string(msgstr));
    }
}

const std::string* TMessageCatalogue::Find(std::string_view msgid) const {
    auto it = messages_.find(msgid);
    return it == messages_.end() ? nullptr : &it->second;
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
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            add(std::string_view(list).substr(start, end - start));
            start = end + 1;
        }
    }
    if (!plainC) add(locale);
    return languages;
}

std::string CatalogueFor(std::string_view language, const std::vector<std::string>& available) {
    const std::string tag = NormalisedTag(language);
    if (tag.empty()) return std::string();
    for (const std::string& name : available)
        if (name == tag) return name;
    const std::string wanted = LanguagePart(tag);
    for (const std::string& name : available)
        if (LanguagePart(name) == wanted) return name;
    return std::string();
}

void TTranslations::SetCatalogues(const std::vector<TCatalogueData>& catalogues) {
    catalogues_.clear();
    language_.clear();
    for (const TCatalogueData& data : catalogues) {
        try {
            catalogues_[data.Language] = TMessageCatalogue(data.Data, data.Size);
        } catch (const Exception&) {
            // A damaged catalogue leaves its language out; the texts fall back as for any other.
        }
    }
}

std::vector<std::string> TTranslations::Available() const {
    std::vector<std::string> names;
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

TTranslations& Translations() {
    static TTranslations translations;
    return translations;
}

}  // namespace folio
