// What the viewer tells its reader, in the reader's language: the choice of that language (the
// reader's locale, else the book's own, else the texts the viewer was made with), the messages
// for a damaged, incomplete or unstartable book, and the viewer's own page for a page the book
// lacks or cannot deliver. Every text goes through the message catalogues of po/.
#pragma once

#include <string>
#include <vector>

#include "archive/ZAErrors.h"
#include "platform/Strings.h"
#include "platform/Translations.h"
#include "platform/ui/MediaPlayer.h"

namespace folio {

// The catalogues compiled into the viewer from po/ (a generated source).
std::vector<TCatalogueData> BuiltInCatalogues();

// The language of the viewer's texts when neither the reader's locale nor the book names one.
inline constexpr const char* kViewerLanguage = "zh_CN";

// Loads the built-in catalogues and chooses the language from the reader's locale alone (the
// book's language is not known yet). getenv stands in for the environment (tests); it is kept for
// ChooseBookLanguage.
void PrepareReaderLanguage(const char* (*getenv)(const char*) = nullptr);
// Whether the reader's locale chose the language (then a book's language changes nothing).
bool ReaderLocaleChoseLanguage();
// Chooses again with the book's language tag ("en", "zh-CN"; empty when the book names none).
void ChooseBookLanguage(const String& bookLanguage);

// The lang attribute of the <html> start tag of an HTML page's bytes (UTF-8 or ASCII-compatible),
// trimmed; empty when there is none.
String HtmlLanguageOf(const std::string& html);

// "This book is damaged: html/ch03.html failed its check (CRC-32). Download the book again.", or
// the incomplete form for data cut short. entry is the name as the book stores it.
String DamagedEntryText(const String& entry, TZAErrorDetail detail);
String BookEndMissingText();
String BookDirectoryDamagedText();
String WorkingFolderText(const String& hostFolder);
String NoBookText();
String NoBookFolderText();
// What the reader is told when the book's music cannot be played: the file as the book names it
// and the player's own reason, as the player gave it.
String MusicRefusalText(const EMCIDeviceError& error);
// What the find bar says for a search that found matches ("3 matches"), none ("Not found"), or
// more than it counts (any number above most: "More than 1000 matches").
String FindStatusText(int matches, int most);

// The viewer's own page, shown in the book's window in place of a page it cannot show: a title,
// one sentence, and Back (the history's previous page) and Home (the start page, by a link
// relative to the page's own place, so the page names no folder of the reader's machine).
// entry is the page as the book names it ("html/ch/03.html").
String OwnPageHtml(const String& entry, const String& title, const String& sentence);
// The page for a page of the book that is not in it.
String MissingPageHtml(const String& entry);
// The page for a page the book holds but cannot deliver (its damage text).
String DamagedPageHtml(const String& entry, const String& damageText);

}  // namespace folio
