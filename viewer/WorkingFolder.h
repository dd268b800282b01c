// The viewer's working folder kept safe: names taken from a book checked before they name a
// folder or a file, links planted in the folder removed before anything is written through them,
// and files already unpacked compared with their entries.
#pragma once

#include <cstdint>

#include "archive/ZAArchiveItem.h"
#include "platform/Strings.h"

namespace folio {

// A folder name taken from the book may name only a folder directly below the book root.
void CheckBookFolderName(const String& name);

// The desktop this viewer was made for refuses to delete a read-only file; such files stay. A
// symbolic link is removed itself: what it points to is never touched.
void DeleteUnlessReadOnly(const String& path);

// A file the viewer writes itself is never written through a link planted at its place.
void RemoveLink(const String& path);

// The working folder holds what the reader has read; only the reader may look into it. A link
// in its place is removed, so the book never lives where the link points.
void PrepareWorkingFolder(const String& folder);

// No book makes a link (the unpacking writes files and folders only), and a link would let the
// pages read beyond the folder: every link below folder is removed, never entered.
void RemoveLinksBelow(const String& folder);

// The CRC-32 of a file's bytes, read once; false when it cannot be read.
bool FileCrc32(const String& path, std::uint32_t& crc);

// Whether the file has the entry's size and CRC-32, so the copy unpacked earlier can stay.
bool FileMatchesEntry(const String& path, const TZAArchiveItem& entry);

// Removes every symbolic link among the folders of storedPath ("html\001\") below folder, so an
// extraction creates real folders there instead of writing where a link points.
void RemoveLinksOnTheWay(const String& folder, const String& storedPath);

// The address's path with "." and ".." segments resolved ("\a\b\..\c" -> "\a\c"); empty when
// it is no plain path or climbs above the root.
String ResolvedPath(const String& address);

}  // namespace folio
