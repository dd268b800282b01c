// Entry selection of the archiver: FindFirst / FindNext over the catalogue, the mask and attribute
// tests per entry, and FileCount, which enumerates through the same search.
#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "extract/ZAOptionsGuard.h"
#include "extract/ZAStrFunc.h"
#include "platform/Paths.h"

namespace folio {

namespace {

// The folder part of a name or mask for the non-recursive folder test: one trailing "/" removed,
// separators as "\", up to and including the last "\", ASCII letters lower-cased.
String FolderKey(const String& nameOrMask) {
    String text = nameOrMask;
    if (!text.empty() && text.back() == u'/') text.pop_back();
    return LowerCase(BackslashFolderPart(ToBackslashes(text)));
}

void DescribeEntry(const TDirItem& item, TZAArchiveItem& F) {
    // The name's parts are assigned into F's strings, whose storage a FindNext loop reuses.
    String name = ToBackslashes(item.Name);
    if (!name.empty() && name.back() == u'\\') name.pop_back();
    const std::size_t cut = name.find_last_of(u"\\:");
    F.FileName.assign(name, cut == String::npos ? 0 : cut + 1);
    if (cut == String::npos) {
        F.StoredPath.clear();
    } else {
        F.StoredPath.assign(name, 0, cut + 1);
    }
    const TZAZipCentralDir& cd = item.CentralDir;
    F.CompressedSize = static_cast<std::int64_t>(item.CompressedSize());
    F.UncompressedSize = static_cast<std::int64_t>(item.UncompressedSize());
    double rate = 100.0;
    if (F.UncompressedSize > 0) {
        rate = (1.0 - static_cast<double>(F.CompressedSize) / static_cast<double>(F.UncompressedSize)) * 100.0;
    }
    F.CompressionRate = rate < 0 ? 0 : rate;
    F.Encrypted = item.IsEncrypted();
    F.LastModFileDate = cd.lastModDate;
    F.LastModFileTime = cd.lastModTime;
    F.CRC = cd.crc32;
    F.ExternalFileAttributes = cd.externalAttr;
    F.Comment = item.Comment;
}

}  // namespace

String TInternalSearchRec::FindMask() const {
    std::size_t length = 0;
    while (length < CFindMask.size() && CFindMask[length] != 0) ++length;
    return String(CFindMask.data(), length);
}

bool TZABaseArchiver::FindFirst(const String& FileMask, TZAArchiveItem& F, std::int32_t SearchAttr,
                                const String& ExclusionMask) {
    String mask = FileMask;
    const String drive = ExtractFileDrive(mask);
    if (!drive.empty() && FOptions.StorePath != spFullPathWithDrive) mask.erase(0, drive.size());
    mask = ToSlashes(mask);

    TInternalSearchRec& rec = F.Handle;
    rec.CFindMask.fill(0);
    rec.ExclusionMask = ExclusionMask;
    rec.UseProperties = false;
    rec.FFindAttr = SearchAttr;
    rec.ItemNo = 0;
    if (mask.size() > kMaxFindMaskLength) {
        // Does not fit the search state: find nothing now and on every FindNext.
        rec.FWildCards = false;
        rec.ItemNo = DMHandle ? DMHandle->CDir.Count() : 0;
        return false;
    }
    std::copy(mask.begin(), mask.end(), rec.CFindMask.begin());
    rec.FWildCards = HasWildcards(mask);
    return FindMatchingItem(F);
}

bool TZABaseArchiver::FindNext(TZAArchiveItem& F) {
    ++F.Handle.ItemNo;
    return FindMatchingItem(F);
}

bool TZABaseArchiver::FindMatchingItem(TZAArchiveItem& F) {
    if (!DMHandle) return false;
    TZADirArray& dir = DMHandle->CDir;
    TInternalSearchRec& rec = F.Handle;
    const String mask = rec.FindMask();
    int found = -1;
    if (rec.FWildCards || FOptions.Recurse) {
        const String maskFolder = FOptions.Recurse ? String() : FolderKey(mask);
        for (int i = std::max(rec.ItemNo, 0); i < dir.Count(); ++i) {
            const TDirItem& item = *dir.GetItemPtr(i);
            if (!FOptions.Recurse && FolderKey(item.Name) != maskFolder) continue;
            if (ItemMatchesMask(i, rec) && AttributesMatch(item.CentralDir.externalAttr, rec.FFindAttr)) {
                found = i;
                break;
            }
        }
    } else {
        int index = -1;
        if (dir.FileExists(mask, index) && index >= rec.ItemNo) found = index;
    }
    if (found < 0) return false;
    rec.ItemNo = found;
    DescribeEntry(*dir.GetItemPtr(found), F);
    return true;
}

bool TZABaseArchiver::ItemMatchesMask(std::int32_t Index, const TInternalSearchRec& Rec) {
    const String mask = Rec.FindMask();
    // An empty exclusion mask excludes nothing, so an all-names mask decides without the name.
    if (MatchesEveryName(mask) && Rec.ExclusionMask.empty()) return true;
    const String name = WithoutTrailingSeparator(DMHandle->CDir.GetItemPtr(Index)->Name);
    const bool matches = MatchesMask(name, mask) || MatchesMask(LastNameSegment(name), mask);
    return matches && !MatchesMask(name, Rec.ExclusionMask);
}

int TZABaseArchiver::FileCount() {
    CheckActive();
    TRecurseOverride recurse(FOptions, true);
    const int total = DMHandle->CDir.Count();
    int directories = 0;
    TZAArchiveItem item;
    for (bool more = FindFirst(u"*.*", item, kDosDirectoryAttribute, String()); more; more = FindNext(item)) {
        if (item.ExternalFileAttributes & kDosDirectoryAttribute) ++directories;
    }
    return total - directories;
}

}  // namespace folio
