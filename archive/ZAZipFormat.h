// The ZIP directory records as the archiver keeps them in memory, with decoders from their
// little-endian on-disk form. Every decoder reads exactly the record's fixed size from a buffer the
// caller has checked to hold it; nothing here touches a stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "archive/ZAZipConsts.h"

namespace folio {

inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}

// End of central directory record (22 bytes on disk, then the archive comment).
struct TZAZipCentralDirEnd {
    static constexpr int kSize = 22;
    std::uint32_t signature = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t startDiskNumber = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t entriesCentralDir = 0;
    std::uint32_t centralDirSize = 0;
    std::uint32_t offsetStartDir = 0;
    std::uint16_t commentLength = 0;

    static TZAZipCentralDirEnd Decode(const std::uint8_t* p);
};

// Zip64 end of central directory locator (20 bytes, directly before the end record).
struct TZAZip64CentralDirEndLocator {
    static constexpr int kSize = 20;
    std::uint32_t signature = 0;
    std::uint32_t startDiskNumber = 0;
    std::uint64_t offsetStartDirEnd = 0;
    std::uint32_t totalNumberOfDisks = 0;

    static TZAZip64CentralDirEndLocator Decode(const std::uint8_t* p);
};

// Zip64 end of central directory record (the fixed 56 bytes; the extensible sector is not read).
struct TZAZip64CentralDirEnd {
    static constexpr int kSize = 56;
    std::uint32_t signature = 0;
    std::uint64_t centralDirEndSize = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeededToExtract = 0;
    std::uint32_t diskNumber = 0;
    std::uint32_t startDiskNumber = 0;
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t entriesCentralDir = 0;
    std::uint64_t centralDirSize = 0;
    std::uint64_t offsetStartDir = 0;

    static TZAZip64CentralDirEnd Decode(const std::uint8_t* p);
};

// Central directory file header (46 bytes, then name, extra field and comment).
struct TZAZipCentralDir {
    static constexpr int kSize = 46;
    std::uint32_t signature = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t extractVersion = 0;
    std::uint16_t genPurposeFlag = 0;
    std::uint16_t compMethod = 0;
    std::uint16_t lastModTime = 0;
    std::uint16_t lastModDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttr = 0;
    std::uint32_t externalAttr = 0;
    std::uint32_t relOffsetLH = 0;

    static TZAZipCentralDir Decode(const std::uint8_t* p);
};

// Local file header (30 bytes, then name and extra field).
struct TZAZipLocalHeader {
    static constexpr int kSize = 30;
    std::uint32_t signature = 0;
    std::uint16_t extractVersion = 0;
    std::uint16_t genPurposeFlag = 0;
    std::uint16_t compMethod = 0;
    std::uint16_t lastModTime = 0;
    std::uint16_t lastModDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    static TZAZipLocalHeader Decode(const std::uint8_t* p);
};

// Data descriptor with its signature (16 bytes).
struct TZAZipDataDescriptor {
    static constexpr int kSize = 16;
    std::uint32_t signature = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t unCompSize = 0;

    static TZAZipDataDescriptor Decode(const std::uint8_t* p);
};

// The data of one extra-field block, owned by the block. Up to kInlineBytes bytes (which holds the
// fields archivers write to every entry: timestamps, Unix owners, the AES field) live inside the
// object; longer data gets a heap block of its own. So a catalogue of entries with such fields does
// not pay a heap block, and its header, for each of them.
class TZAExtraData {
public:
    using value_type = std::uint8_t;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;
    static constexpr std::size_t kInlineBytes = 26;

    TZAExtraData() = default;
    TZAExtraData(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    // Implicit, so that what takes a block's data also takes the same bytes in a vector.
    TZAExtraData(const std::vector<std::uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }  // NOLINT
    TZAExtraData(const TZAExtraData& other) { assign(other.begin(), other.end()); }
    TZAExtraData& operator=(const TZAExtraData& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    TZAExtraData(TZAExtraData&& other) noexcept { Take(other); }
    TZAExtraData& operator=(TZAExtraData&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~TZAExtraData() { Release(); }

    // Replaces the data with the bytes of [first, last) (at most 65535 of them; the range may be
    // this object's own data).
    template <class It>
    void assign(It first, It last) {
        const auto count = static_cast<std::uint16_t>(last - first);
        std::uint8_t local[kInlineBytes];
        std::uint8_t* target = count <= kInlineBytes ? local : new std::uint8_t[count];
        for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<std::uint8_t>(first[i]);
        Release();
        size_ = count;
        if (count <= kInlineBytes) {
            std::memcpy(bytes_, local, count);
        } else {
            std::memcpy(bytes_, &target, sizeof target);
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* data() { return size_ <= kInlineBytes ? bytes_ : HeapPointer(); }
    const std::uint8_t* data() const { return size_ <= kInlineBytes ? bytes_ : HeapPointer(); }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size_; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }

    friend bool operator==(const TZAExtraData& a, const std::vector<std::uint8_t>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const TZAExtraData& a, const TZAExtraData& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // The heap pointer of long data is kept in the inline bytes, so the object needs no pointer
    // alignment and a block with its two 16-bit fields stays 32 bytes.
    std::uint8_t* HeapPointer() const {
        std::uint8_t* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    // Takes over other's bytes (inline) or heap block; other is left empty.
    void Take(TZAExtraData& other) noexcept {
        size_ = other.size_;
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.size_ = 0;
    }
    void Release() {
        if (size_ > kInlineBytes) delete[] HeapPointer();
        size_ = 0;
    }

    std::uint16_t size_ = 0;
    std::uint8_t bytes_[kInlineBytes] = {};
};

// One extra-field block; the entry owns its data.
struct TZAExtraFieldDataBlock {
    std::uint16_t headerID = 0;
    std::uint16_t dataSize = 0;
    TZAExtraData pData;  // dataSize bytes (empty when the block had none)
};
static_assert(sizeof(TZAExtraFieldDataBlock) == 32);

// The 64-bit values of an entry's zip64 extended information field.
struct TZAZip64ExtendedInfo {
    std::uint64_t uncompSize = 0;
    std::uint64_t compSize = 0;
    std::uint64_t relOffsetLH = 0;
    std::uint32_t diskNumberStart = 0;
};

// Modification times in extra-field blocks, as seconds since 1970 (UTC).
// The time of an extended-timestamp ("UT") block when its flags say it holds one.
std::optional<std::int64_t> ExtendedTimestampModTime(const TZAExtraData& data);
// The last-write time of an NTFS block's times attribute (tag 1), rounded down to the second.
std::optional<std::int64_t> NtfsModTime(const TZAExtraData& data);

}  // namespace folio
