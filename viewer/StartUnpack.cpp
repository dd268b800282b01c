#include "viewer/StartUnpack.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace folio {

namespace {

String Megabytes(std::int64_t bytes) {
    return IntToStr(static_cast<std::int32_t>((bytes + 999999) / 1000000)) + u" MB";
}

}  // namespace

TStartSet MeasureStartSet(TZipArchiver& archiver, const String& workingFolder,
                          const std::vector<TUnpackSelection>& selections) {
    TStartSet set;
    for (const TUnpackSelection& selection : selections) {
        TZAArchiveItem entry;
        for (bool found = archiver.FindFirst(selection.mask, entry, selection.attributes, selection.exclusion); found;
             found = archiver.FindNext(entry)) {
            if ((entry.ExternalFileAttributes & faDirectory) != 0) continue;
            set.total += entry.UncompressedSize;
            const String relative = entry.StoredPath + entry.FileName;
            if (relative.empty() || LeavesFolder(relative) ||
                FileSizeOf(workingFolder + relative) != entry.UncompressedSize)
                set.missing += entry.UncompressedSize;
        }
    }
    return set;
}

void CheckStartSet(const TStartSet& set, std::int64_t freeBytes) {
    if (set.total > kStartUnpackBound)
        throw Exception(u"This book cannot be opened: it unpacks " + Megabytes(set.total) +
                        u" before its first page, and a book may unpack at most " + Megabytes(kStartUnpackBound) +
                        u" at start.");
    if (freeBytes >= 0 && set.missing > freeBytes)
        throw Exception(u"This book cannot be opened: it unpacks " + Megabytes(set.missing) +
                        u" before its first page, and the disk that holds the reader's books has only " +
                        Megabytes(freeBytes) + u" free.");
}

}  // namespace folio
