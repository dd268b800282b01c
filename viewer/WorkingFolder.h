// The viewer's working folder kept safe: names taken from a book checked before they name a
// folder or a file, links planted in the folder removed before anything is written through them,
// and files already unpacked compared with their entries, by their bytes or by the record of what
// the viewer wrote.
#pragma once

#include <cstdint>
#include <map>

#include "archive/ZAArchiveItem.h"
#include "platform/FileSystem.h"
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

// What the viewer wrote into the working folder: per file (its name relative to the folder, as
// "html\001\1.jpg"), the entry it holds (CRC-32 and size) and the file's identity when it was
// known to hold it. A later start trusts a file whose identity is still the one recorded and
// reads it again only when it is not. The record lives in the working folder, which only the
// reader can write (mode 0700).
class TWrittenRecord {
public:
    // The record's file name in the working folder.
    static const String kFileName;

    // The record of the working folder (ending in "\"); empty when there is none, or when what
    // stands there is no record this viewer wrote.
    static TWrittenRecord Load(const String& workingFolder);

    // Whether the file at path (named relative in the folder) is, by the record, the entry's
    // bytes as they were written or checked: the same entry, and the file not changed since.
    bool Vouches(const String& relative, const String& path, const TZAArchiveItem& entry) const;
    // Records that the file at path now holds the entry; a file that cannot be reached, or whose
    // name could not stand on a line of the record, is forgotten instead.
    void Note(const String& relative, const String& path, const TZAArchiveItem& entry);
    // Drops what the record says of the file named relative.
    void Forget(const String& relative) { files_.erase(relative); }
    // Writes the record into the working folder, replacing the one there in one step. A record
    // that cannot be written is left out: the next start then checks every file by its bytes.
    void Save() const;

private:
    struct TWritten {
        std::uint32_t Crc = 0;
        std::int64_t EntrySize = 0;
        TFileIdentity Identity;
    };
    String folder_;
    std::map<String, TWritten> files_;
};

// Removes every symbolic link among the folders of storedPath ("html\001\") below folder, so an
// extraction creates real folders there instead of writing where a link points.
void RemoveLinksOnTheWay(const String& folder, const String& storedPath);

// The address's path with "." and ".." segments resolved ("\a\b\..\c" -> "\a\c"); empty when
// it is no plain path or climbs above the root.
String ResolvedPath(const String& address);

}  // namespace folio
