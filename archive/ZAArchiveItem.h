// The entry description that FindFirst / FindNext fill, with the search state they carry between
// calls. Plain values; a caller may copy them freely.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Strings.h"

namespace folio {

// Longest normalised file mask a search holds. A longer mask finds nothing (FindFirst returns
// false and FindNext stays without a match), so a search never works on a cut-off mask.
inline constexpr std::size_t kMaxFindMaskLength = 259;

// Search state carried from FindFirst to FindNext.
struct TInternalSearchRec {
    std::int32_t ItemNo = 0;                                   // catalogue index of the last match
    std::array<char16_t, kMaxFindMaskLength + 1> CFindMask{};  // normalised mask, zero-terminated
    bool FWildCards = false;                                   // the mask holds "*" or "?"
    std::int32_t FFindAttr = 0;                                // search attributes
    String ExclusionMask;                                      // as given, separators unchanged
    bool UseProperties = false;                                // always false: masks come as arguments

    // The normalised mask as a string (up to its terminating zero).
    String FindMask() const;
};

// One entry as a search reports it.
struct TZAArchiveItem {
    String FileName;                  // last segment of the stored name
    String StoredPath;                // folder part with "\" separators and a trailing "\"; empty at top level
    std::int64_t CompressedSize = 0;  // zip64 value when the 32-bit field is 0xFFFFFFFF
    std::int64_t UncompressedSize = 0;
    double CompressionRate = 0;  // (1 - compressed / uncompressed) x 100; 100 for an empty entry; never below 0
    bool Encrypted = false;      // bit 0 of the general-purpose flags
    std::uint16_t LastModFileDate = 0;
    std::uint16_t LastModFileTime = 0;
    std::uint32_t CRC = 0;
    std::uint32_t ExternalFileAttributes = 0;
    AnsiString Comment;
    TInternalSearchRec Handle;

    // The entry's whole name as a program on this platform writes a path: the folders and the
    // last segment joined by "/" ("docs/a.txt"), a folder entry without a trailing "/".
    String PathName() const {
        String path = StoredPath + FileName;
        for (char16_t& c : path) {
            if (c == u'\\') c = u'/';
        }
        return path;
    }
};

}  // namespace folio
