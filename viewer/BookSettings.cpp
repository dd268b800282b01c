/*
 * Picks out the two settings by plain substring search: Take sees each line in file order, and the
 * lines it keeps go to FolderNameOf and MusicOn.
 */
#include "viewer/BookSettings.h"

namespace folio {

namespace {

bool Contains(const String& text, const String& part) { return text.find(part) != String::npos; }

}  // namespace

bool MentionsFolderSetting(const String& line) { return Contains(line, kFolderSetting); }
bool MentionsMusicSetting(const String& line) { return Contains(line, kMusicSetting); }

void TSettingLines::Take(const String& line) {
    if (MentionsFolderSetting(line)) folderLine = line;
    if (MentionsMusicSetting(line)) musicLine = line;
}

String FolderNameOf(const String& folderLine) {
    String name = folderLine;
    const String prefix = String(kFolderSetting) + u"=";
    // "getguid=abc" gives "abc"; a line without that exact prefix, such as "getguid = abc", comes
    // back whole.
    if (const std::size_t at = name.find(prefix); at != String::npos) name.erase(at, prefix.size());
    return name;
}

bool MusicOn(const String& musicLine) { return Contains(musicLine, u"1"); }

}  // namespace folio
