// The reader's language and the viewer's messages and own pages.
#include "viewer/ReaderTexts.h"

#include <cctype>

#include "platform/Paths.h"

namespace folio {

namespace {

// Set by PrepareReaderLanguage alone; a later ChooseBookLanguage leaves it as it was.
bool readerLocaleChose = false;
// Kept so that ChooseBookLanguage reads the same environment as the first choice did. It stays
// null when the caller passes none.
const char* (*environment)(const char*) = nullptr;

// The name of the check that failed, as a reader may understand it.
String CheckName(TZAErrorDetail detail) {
    // There is no default label, so a compiler can warn when a new detail lacks a name.
    // DamagedEntryText handles TruncatedData before it gets here; None is reported as CRC-32.
    switch (detail) {
        case TZAErrorDetail::Size: return Tr("size");
        case TZAErrorDetail::AuthenticationCode: return Tr("authentication code");
        case TZAErrorDetail::InflateData: return Tr("compressed data");
        case TZAErrorDetail::WrongPassword: return Tr("decryption");
        case TZAErrorDetail::UnsupportedMethod: return Tr("compression method");
        case TZAErrorDetail::Overlap: return Tr("position");
        case TZAErrorDetail::LocalHeader: return Tr("local header");
        case TZAErrorDetail::Crc32:
        case TZAErrorDetail::TruncatedData:
        case TZAErrorDetail::None: break;
    }
    return Tr("CRC-32");
}

// Works character by character, so the "&" of a replacement is not escaped again: "a<b" becomes
// "a&lt;b". The apostrophe is left alone, so the result fits text and double-quoted attributes,
// not single-quoted ones.
String EscapeHtml(const String& text) {
    String escaped;
    for (char16_t c : text) {
        switch (c) {
            case u'&': escaped += u"&amp;"; break;
            case u'<': escaped += u"&lt;"; break;
            case u'>': escaped += u"&gt;"; break;
            case u'"': escaped += u"&quot;"; break;
            default: escaped.push_back(c);
        }
    }
    return escaped;
}

// The cast matters: std::tolower is undefined for negative values other than EOF, which UTF-8
// bytes above 127 become where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The slash counts as a separator, so the one in "<html/>" never becomes part of an attribute
// name.
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; }

// The value of attribute name inside one start tag's text (between "<html" and ">").
std::string AttributeOf(const std::string& tag, const std::string& name) {
    // Each round reads one name and its optional value. For ' lang="en"' the name spans 1 to 4,
    // "=" is at 5, the value starts at 7 and the closing quote is at 9, so "en" is returned.
    std::size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && IsTagSpace(tag[i])) ++i;
        std::size_t start = i;
        while (i < tag.size() && !IsTagSpace(tag[i]) && tag[i] != '=') ++i;
        std::string attribute = tag.substr(start, i - start);
        for (char& c : attribute) c = Lower(c);
        while (i < tag.size() && IsTagSpace(tag[i]) && tag[i] != '/') ++i;
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && IsTagSpace(tag[i])) ++i;
            // A quoted value may hold spaces and slashes. Without a closing quote it takes the
            // rest of the tag, and i moves to the end so that the loop stops.
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t close = tag.find(quote, i);
                value = tag.substr(i, close == std::string::npos ? std::string::npos : close - i);
                i = close == std::string::npos ? tag.size() : close + 1;
            } else {
                // An unquoted value ends at the next separator, and that includes a slash.
                start = i;
                while (i < tag.size() && !IsTagSpace(tag[i])) ++i;
                value = tag.substr(start, i - start);
            }
        }
        // The first match wins, even with an empty value. Names are lowered before the comparison,
        // so the caller passes name in lower case; the value keeps its own case.
        if (attribute == name) return value;
        if (attribute.empty() && i < tag.size()) ++i;
    }
    return std::string();
}

}  // namespace

void PrepareReaderLanguage(const char* (*getenv)(const char*)) {
    environment = getenv;
    // The catalogues go in first, as both the question whether the reader's language is served and
    // the choice itself depend on them.
    Translations().SetCatalogues(BuiltInCatalogues());
    const std::vector<std::string> reader = ReaderLanguages(environment);
    readerLocaleChose = Translations().ReaderLanguageServed(reader);
    // The book's language is passed as empty here; ChooseBookLanguage repeats the choice once it
    // is known.
    Translations().Choose(reader, "", kViewerLanguage);
}

bool ReaderLocaleChoseLanguage() { return readerLocaleChose; }

// Needs PrepareReaderLanguage to have run, for the catalogues and the stored environment. The
// reader's languages are passed again, so the book's tag is added to them rather than replacing
// them.
void ChooseBookLanguage(const String& bookLanguage) {
    Translations().Choose(ReaderLanguages(environment), U8(bookLanguage), kViewerLanguage);
}

String HtmlLanguageOf(const std::string& html) {
    // The lowered copy serves the search only. Lowering changes no length, so positions found in
    // it also fit html, from which the tag is cut with its case intact.
    std::string lower = html;
    for (char& c : lower) c = Lower(c);
    for (std::size_t at = lower.find("<html"); at != std::string::npos; at = lower.find("<html", at + 1)) {
        const std::size_t after = at + 5;
        // Skips longer names that merely begin alike, such as "<htmlx>"; the search goes on one
        // character further.
        if (after < lower.size() && !IsTagSpace(lower[after]) && lower[after] != '>') continue;
        const std::size_t end = lower.find('>', after);
        const std::string tag = html.substr(after, end == std::string::npos ? std::string::npos : end - after);
        // The first real <html> tag decides: when it has no lang, later ones are not tried.
        return Trim(S(AttributeOf(tag, "lang")));
    }
    return String();
}

String DamagedEntryText(const String& entry, TZAErrorDetail detail) {
    // Data cut short gets its own sentence, as no check's name would explain it to a reader.
    if (detail == TZAErrorDetail::TruncatedData)
        return Format(Tr("This book is incomplete: %s is cut short. Download the book again."), {entry});
    return Format(Tr("This book is damaged: %s failed its check (%s). Download the book again."),
                  {entry, CheckName(detail)});
}

String BookEndMissingText() { return Tr("This book is incomplete: its end is missing. Download the book again."); }

String BookDirectoryDamagedText() {
    return Tr("This book is damaged: its list of files failed its check. Download the book again.");
}

String WorkingFolderText(const String& hostFolder) {
    return Format(Tr("This book cannot be opened: its folder %s cannot be written."), {hostFolder});
}

String NoBookText() { return Tr("This program carries no book."); }

String NoBookFolderText() {
    return Tr("This book cannot be opened: its settings (config.ini) name no folder for it. Download the book again.");
}

String MusicRefusalText(const EMCIDeviceError& error) {
    switch (error.Kind) {
        case EMCIDeviceError::TKind::NotPlayable:
            // Only the file's name is shown, since FileName may carry the full path of the working
            // folder.
            return Format(Tr("\"%s\" is not playable MP3 audio: %s"), {ExtractFileName(error.FileName), error.Reason});
        case EMCIDeviceError::TKind::NoDecoder:
            return Format(Tr("This computer cannot play MP3 audio: %s."), {error.Reason});
        case EMCIDeviceError::TKind::Device: break;
    }
    // Any other failure of the audio output (no sound device, a sink that refuses): the device's
    // words, inside a sentence of the reader's language.
    return Format(Tr("The music cannot be played: %s"), {error.Message()});
}

String FindStatusText(int matches, int most) {
    if (matches <= 0) return Tr("Not found");
    // The plural form follows most, the number printed here. With most at 1000, 1000 matches are
    // still given exactly and 1001 become "More than 1000 matches".
    if (matches > most) return Format(TrN("More than %d match", "More than %d matches", most), {std::int64_t{most}});
    return Format(TrN("%d match", "%d matches", matches), {std::int64_t{matches}});
}

// Title and sentence must come in as plain text: they are escaped here, and markup in them would
// show as text.
String OwnPageHtml(const String& entry, const String& title, const String& sentence) {
    String home;
    // One step up for each slash: "html/ch/03.html" gives "../../index.html". The entry must
    // therefore use forward slashes, as OwnPageFor ensures.
    for (char16_t c : entry)
        if (c == u'/') home += u"../";
    home += u"index.html";
    // Self-contained: no picture, style sheet or script of the book, so it shows whatever broke.
    return u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(title) +
           u"</title><style>body{font-family:sans-serif;margin:3em;color:#333;background:#fff}"
           u"h1{font-size:1.4em}p{font-size:1.1em}nav a{display:inline-block;margin:1em 1em 0 0;"
           u"padding:.5em 1.2em;border:1px solid #888;border-radius:4px;color:#124;text-decoration:none}"
           u"</style></head><body><h1>" +
           EscapeHtml(title) + u"</h1><p id=\"reason\">" + EscapeHtml(sentence) +
           u"</p><nav><a id=\"back\" href=\"#\" onclick=\"history.back(); return false;\">" + EscapeHtml(Tr("Back")) +
           u"</a><a id=\"home\" href=\"" + EscapeHtml(home) + u"\">" + EscapeHtml(Tr("Home")) +
           u"</a></nav></body></html>";
}

String MissingPageHtml(const String& entry) {
    // The entry's name goes into the sentence unescaped, because OwnPageHtml escapes the whole
    // sentence.
    return OwnPageHtml(entry, Tr("Page not found"), Format(Tr("This page is not in the book: %s"), {entry}));
}

String DamagedPageHtml(const String& entry, const String& damageText) {
    return OwnPageHtml(entry, Tr("This page cannot be shown"), damageText);
}

}  // namespace folio
