// Decryption ahead for a batch of PKWARE entries. The cipher is serial within an entry, but
// independent entries decrypt side by side several times faster (PkzipDecryptBuffers), so the data
// of small entries that follow each other in a batch is read in one go and decrypted together;
// each entry then runs through the decoder's stages from its decrypted bytes.
//
// Nothing a caller sees may change: an entry is kept only when its encryption header passes the
// check under the password that stands at the time, silently, as the decoder's own check would;
// the decoder takes it only while that password still stands, from the same stream, at the same
// place and size. Anything else goes the normal way, prompts and errors included. One read-ahead
// serves one archiver on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/ZADirArray.h"
#include "archive/ZADirManager.h"
#include "crypto/PkzipClassic.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

class TZAPkzipReadAhead {
public:
    // Memory bounds: an entry is read ahead only with at most kMaxEntryBytes of packed data, and one
    // load holds at most kMaxEntries entries and kMaxBytes of data, so a batch never keeps more than
    // 16 MiB besides the decoder's own buffers.
    static constexpr std::uint64_t kMaxEntryBytes = 4u << 20;
    static constexpr std::uint64_t kMaxBytes = 16u << 20;
    static constexpr std::size_t kMaxEntries = 64;

    // Whether Item is an entry to read ahead: decoded with the PKWARE stage, stored or deflated,
    // holding the 12-byte header and at most kMaxEntryBytes in all. Folder entries are not.
    static bool Suits(const TDirItem& Item);

    // Drops what was read before; then, for each of Items in turn (each Suits), reads its local
    // header and encryption header from Source, whose entries' data ends at DataEnd (a single-file
    // archive's central directory), and keeps it when the whole data lies before DataEnd and the
    // header passes the check under Password (not empty). Stops where the next entry would pass
    // kMaxBytes. The kept entries are decrypted side by side, the longest first, so that the short
    // ones fill the lanes while it runs. Source's position is left anywhere.
    // A read that fails leaves the entries from there on out: they go the normal way, which meets
    // the same failure at their turn.
    void Load(TStream& Source, std::int64_t DataEnd, const AnsiString& Password,
              std::span<const TDirItem* const> Items);

    // Moves Item's decrypted data into Plain and returns true when it was read ahead from Source
    // with its data at DataStart, DataSize bytes long (the encryption header excluded), under
    // Password. False (Plain untouched) otherwise.
    bool Take(const TDirItem& Item, const TStream& Source, std::int64_t DataStart, std::int64_t DataSize,
              const AnsiString& Password, std::vector<std::uint8_t>& Plain);

    // Whether Item's data is held; whether any is.
    bool Holds(const TDirItem& Item) const;
    bool Empty() const { return entries_.empty(); }

    // Drops everything held.
    void Clear() noexcept;

private:
    struct TEntry {
        const TDirItem* Item = nullptr;
        std::int64_t DataStart = 0;      // of the encryption header
        TZAPkzipClassicKeys Keys;        // after the header
        std::vector<std::uint8_t> Data;  // the data after the header: encrypted, then decrypted
    };

    bool ReadEntry(TStream& source, std::int64_t dataEnd, const TDirItem& item, TEntry& entry) const;

    std::vector<TEntry> entries_;
    const TStream* source_ = nullptr;
    AnsiString password_;
};

}  // namespace folio
