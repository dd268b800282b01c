/*
 * Reads the packed bytes of several small encrypted entries into entries_, decrypts them in place
 * with one PkzipDecryptBuffers call, and hands each buffer out at most once. Load drives this:
 * ReadEntry fills one TEntry and leaves in Keys the cipher state after the encryption header, from
 * which the data's decryption starts. Take then matches a request against the held entries and
 * against source_ and password_, which record what the load was made with. Load does not call
 * Suits itself, so its callers must filter the items first.
 */
#include "extract/ZAReadAhead.h"

#include <algorithm>

#include "archive/ZADirManager.h"
#include "archive/ZAZipConsts.h"
#include "archive/ZAZipFormat.h"
#include "extract/ZAEntryDecoder.h"

namespace folio {

bool TZAPkzipReadAhead::Suits(const TDirItem& Item) {
    const bool method = Item.CompressionMethod == kZipMethodStored || Item.CompressionMethod == kZipMethodDeflated;
    const std::uint64_t packed = Item.CompressedSize();
    return DecodesWithPkzipStage(Item) && method && !Item.IsDirectory() &&
           packed >= static_cast<std::uint64_t>(kPkzipHeaderSize) && packed <= kMaxEntryBytes;
}

void TZAPkzipReadAhead::Load(TStream& Source, std::int64_t DataEnd, const AnsiString& Password,
                             std::span<const TDirItem* const> Items) {
    Clear();
    if (Password.empty()) return;
    source_ = &Source;
    password_ = Password;
    std::uint64_t bytes = 0;
    try {
        for (const TDirItem* item : Items) {
            if (entries_.size() == kMaxEntries) break;
            // Entries that ReadEntry then rejects count as well. Four entries of 4 MiB reach the
            // limit exactly and pass; a fifth ends the load, even if smaller ones follow.
            bytes += item->CompressedSize();
            if (bytes > kMaxBytes) break;
            TEntry entry;
            if (ReadEntry(Source, DataEnd, *item, entry)) entries_.push_back(std::move(entry));
        }
    } catch (const EStreamError&) {
        // The entry goes the normal way and meets the failure itself; what was read stays.
    }
    // Built only once entries_ has stopped growing, because the streams point into its elements
    // and a reallocation would leave those pointers dangling. Sorting moves the streams, not the
    // entries.
    std::vector<TZAPkzipStream> streams;
    for (TEntry& entry : entries_) {
        streams.push_back({entry.Data.data(), static_cast<std::int64_t>(entry.Data.size()), &entry.Keys});
    }
    // Longest first: a long entry that started last would run on alone at the end.
    std::sort(streams.begin(), streams.end(),
              [](const TZAPkzipStream& a, const TZAPkzipStream& b) { return a.Count > b.Count; });
    PkzipDecryptBuffers(streams);
}

bool TZAPkzipReadAhead::ReadEntry(TStream& source, std::int64_t dataEnd, const TDirItem& item, TEntry& entry) const {
    // Compared unsigned before the cast, as an offset above the signed range would turn negative.
    if (item.LocalHeaderOffset() > static_cast<std::uint64_t>(dataEnd)) return false;
    const auto headerAt = static_cast<std::int64_t>(item.LocalHeaderOffset());
    const auto packed = static_cast<std::int64_t>(item.CompressedSize());  // at most kMaxEntryBytes
    std::uint8_t raw[TZAZipLocalHeader::kSize];
    source.SetPosition(headerAt);
    if (source.Read(raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) return false;
    const TZAZipLocalHeader header = TZAZipLocalHeader::Decode(raw);
    // The decoder finds the data where the local header's name and extra field end.
    const std::int64_t dataStart =
        headerAt + static_cast<std::int64_t>(sizeof raw) + header.nameLength + header.extraLength;
    if (dataStart > dataEnd || packed > dataEnd - dataStart) return false;

    source.SetPosition(dataStart);
    // The data read below continues where this check leaves the source, so nothing may move the
    // position in between.
    if (!CheckPkzipHeader(source, password_, header.genPurposeFlag, header.lastModTime, header.crc32, entry.Keys))
        return false;

    // Suits guarantees at least the header's size; a smaller value would wrap to a huge one here.
    entry.Data.resize(static_cast<std::size_t>(packed - kPkzipHeaderSize));
    const auto size = static_cast<std::int64_t>(entry.Data.size());
    if (source.Read(entry.Data.data(), size) != size) return false;
    // Take and Holds compare this address, not the name, so the items must stay in place while
    // entries are held.
    entry.Item = &item;
    entry.DataStart = dataStart;
    return true;
}

bool TZAPkzipReadAhead::Take(const TDirItem& Item, const TStream& Source, std::int64_t DataStart, std::int64_t DataSize,
                             const AnsiString& Password, std::vector<std::uint8_t>& Plain) {
    if (&Source != source_ || Password != password_) return false;
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.Item == &Item; });
    if (at == entries_.end() || at->DataStart != DataStart || static_cast<std::int64_t>(at->Data.size()) != DataSize) {
        return false;
    }
    Plain = std::move(at->Data);
    entries_.erase(at);
    return true;
}

bool TZAPkzipReadAhead::Holds(const TDirItem& Item) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.Item == &Item; });
}

void TZAPkzipReadAhead::Clear() noexcept {
    entries_.clear();
    source_ = nullptr;
    password_.clear();
}

}  // namespace folio
