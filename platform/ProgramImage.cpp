/*
 * Classifies a program file from its headers and finds where a PE image's certificate table
 * starts. ReadPeImage does the parsing, following the DOS header to the PE headers and filling a
 * TPeImage. ProgramKindOf and EndBeforeSignature build on it and turn an Exception raised during
 * the parse into an ordinary answer, while ReadPeImage itself lets one through. Each header read
 * seeks to an absolute offset first, so the position on entry does not matter.
 */
#include "platform/ProgramImage.h"

#include <algorithm>
#include <array>

#include "platform/Exceptions.h"

namespace folio {

namespace {

// Little-endian: the bytes 0x64 0x86 give 0x8664, kPeMachineAmd64.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const std::uint8_t* p) {
    // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadAt(TStream& stream, std::int64_t at, void* buffer, std::int64_t count) {
    if (at < 0) return false;
    stream.SetPosition(at);
    return stream.Read(buffer, count) == count;
}

constexpr std::uint16_t kOptionalPe32 = 0x10B;
constexpr std::uint16_t kOptionalPe32Plus = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;

}  // namespace

TProgramKind ProgramKindOf(TStream& stream) {
    std::array<std::uint8_t, 4> magic{};
    try {
        if (!ReadAt(stream, 0, magic.data(), 4)) return TProgramKind::Unknown;
        if (magic == std::array<std::uint8_t, 4>{0x7F, 'E', 'L', 'F'}) return TProgramKind::Elf;
        TPeImage image;
        if (ReadPeImage(stream, image)) return TProgramKind::Pe;
    } catch (const Exception&) {}
    return TProgramKind::Unknown;
}

bool ReadPeImage(TStream& stream, TPeImage& image) {
    std::uint8_t dos[64];
    if (!ReadAt(stream, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const std::uint32_t peOffset = U32(dos + 0x3C);
    // The signature, the COFF header (20 bytes) and the optional header's fixed part.
    std::uint8_t headers[24 + 240];
    // Only the first 26 bytes for now: enough to learn the optional header's magic and its
    // declared size.
    if (!ReadAt(stream, peOffset, headers, 24 + 2)) return false;
    if (headers[0] != 'P' || headers[1] != 'E' || headers[2] != 0 || headers[3] != 0) return false;
    image.machine = U16(headers + 4);
    const std::uint16_t optionalSize = U16(headers + 20);
    const std::uint16_t magic = U16(headers + 24);
    if (magic != kOptionalPe32 && magic != kOptionalPe32Plus) return false;
    // Capped at the 240 bytes of room, which is exactly a PE32+ optional header with 16
    // directories (108 + 4 + 16 * 8).
    const std::size_t available = std::min<std::size_t>(optionalSize, sizeof headers - 24);
    if (!ReadAt(stream, peOffset, headers, static_cast<std::int64_t>(24 + available))) return false;
    const std::uint8_t* optional = headers + 24;
    // The subsystem takes bytes 68 and 69. The machine is already stored here, so after a false
    // result the image may be partly filled.
    if (available < 70) return false;
    image.subsystem = U16(optional + 68);
    // The data directories follow their count: at 92 (PE32) or 108 (PE32+).
    const std::size_t countAt = magic == kOptionalPe32Plus ? 108 : 92;
    image.certificateOffset = 0;
    image.certificateSize = 0;
    if (available >= countAt + 4 && U32(optional + countAt) > kSecurityDirectory) {
        // Entries are 8 bytes each, so this one starts at 128 for PE32 and at 144 for PE32+.
        const std::size_t entry = countAt + 4 + kSecurityDirectory * 8;
        if (available >= entry + 8) {
            // The security directory holds a file offset, not an address.
            image.certificateOffset = U32(optional + entry);
            image.certificateSize = U32(optional + entry + 4);
        }
    }
    return true;
}

std::int64_t EndBeforeSignature(TStream& stream) {
    const std::int64_t size = stream.Size();
    TPeImage image;
    try {
        if (!ReadPeImage(stream, image)) return size;
    } catch (const Exception&) {
        return size;
    }
    if (image.certificateSize == 0 || image.certificateOffset == 0) return size;
    // With a table at 1000 of 200 bytes, a stream of 1200 to 1207 bytes yields 1000; at 1208 the
    // tail is too long and the full size is returned.
    const std::uint64_t tableEnd = image.certificateOffset + image.certificateSize;
    // Only a table that closes the file, as a signing tool leaves it (padded to 8 bytes).
    if (image.certificateOffset >= static_cast<std::uint64_t>(size) || tableEnd > static_cast<std::uint64_t>(size) ||
        static_cast<std::uint64_t>(size) - tableEnd >= 8)
        return size;
    return static_cast<std::int64_t>(image.certificateOffset);
}

}  // namespace folio
