// The two settings the viewer finds by scanning the lines of a book's config.ini rather than
// through the INI reader: the book's folder name ("getguid") and the music switch ("bgmusic").
// The viewer reads them with these functions, and folio-pack checks a book's lines against the
// same rules, so the two cannot drift apart.
#pragma once

#include "platform/Strings.h"

namespace folio {

inline constexpr char16_t kFolderSetting[] = u"getguid";
inline constexpr char16_t kMusicSetting[] = u"bgmusic";

// Whether a line counts as the folder / music line: it contains the name anywhere, in this letter
// case.
bool MentionsFolderSetting(const String& line);
bool MentionsMusicSetting(const String& line);

// The lines the viewer takes, given the file's lines in order: the last one of each kind (empty
// when there is none).
struct TSettingLines {
    String folderLine;
    String musicLine;

    void Take(const String& line);
};

// The book's folder name: the folder line less its first "getguid=" (wherever it stands).
String FolderNameOf(const String& folderLine);
// Music plays when the music line holds a "1" anywhere.
bool MusicOn(const String& musicLine);

}  // namespace folio
