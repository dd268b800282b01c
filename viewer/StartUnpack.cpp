/*
 * Adds up what the start would unpack and refuses it when it is too much. MeasureStartSet needs an
 * open archive and writes nothing; its sums go to CheckStartSet, which must run before the
 * extraction to be of use.
 */
#include "viewer/StartUnpack.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Translations.h"

namespace folio {

TStartSet MeasureStartSet(TZipArchiver& archiver, const String& workingFolder,
                          const std::vector<TUnpackSelection>& selections) {
    TStartSet set;
    // Each selection is summed by itself, so an entry matched by two of them would count twice.
    for (const TUnpackSelection& selection : selections) {
        TZAArchiveItem entry;
        for (bool found = archiver.FindFirst(selection.mask, entry, selection.attributes, selection.exclusion); found;
             found = archiver.FindNext(entry)) {
            if ((entry.ExternalFileAttributes & faDirectory) != 0) continue;
            set.total += entry.UncompressedSize;
            // A name that is empty or leads out of the folder counts as missing, without a look at
            // the disk.
            const String relative = entry.StoredPath + entry.FileName;
            if (relative.empty() || LeavesFolder(relative) ||
                FileSizeOf(workingFolder + relative) != entry.UncompressedSize)
                set.missing += entry.UncompressedSize;
        }
    }
    return set;
}

void CheckStartSet(const TStartSet& set, std::int64_t freeBytes) {
    // Exactly 1 GiB still passes; the message gives that bound as 1074 MB.
    if (set.total > kStartUnpackBound)
        throw Exception(Format(Tr("This book cannot be opened: it unpacks %d MB before its first page, and a book may "
                                  "unpack at most %d MB at start."),
                               {StartMegabytes(set.total), StartMegabytes(kStartUnpackBound)}));
    if (freeBytes >= 0 && set.missing > freeBytes)
        throw Exception(Format(Tr("This book cannot be opened: it unpacks %d MB before its first page, and the disk "
                                  "that holds the reader's books has only %d MB free."),
                               {StartMegabytes(set.missing), StartMegabytes(freeBytes)}));
}

}  // namespace folio
