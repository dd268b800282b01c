// Program images as files: whether a file is an ELF program or a Windows (PE) one, what a PE image
// says about itself (machine, subsystem), and where its signature lies. A Windows book is a PE
// viewer with the archive after it; signing the book appends the signature (the PE security
// directory's certificate table) after the archive, so readers look for the archive before it.
#pragma once

#include <cstdint>

#include "platform/Streams.h"

namespace folio {

enum class TProgramKind { Unknown, Elf, Pe };

inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPeMachineArm64 = 0xAA64;
inline constexpr std::uint16_t kPeSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kPeSubsystemWindowsConsole = 3;

struct TPeImage {
    std::uint16_t machine = 0;
    std::uint16_t subsystem = 0;
    // The certificate table (the signature): its file offset and size; 0, 0 when unsigned.
    std::uint64_t certificateOffset = 0;
    std::uint32_t certificateSize = 0;
};

// What the stream holds from its start (its position is left anywhere). Unreadable: Unknown.
TProgramKind ProgramKindOf(TStream& stream);
// Reads the PE headers of the stream: "MZ", the "PE\0\0" signature where the DOS header points,
// the machine, and from the optional header (PE32 or PE32+) the subsystem and the security
// directory. False when the stream holds no PE image (or a cut one).
bool ReadPeImage(TStream& stream, TPeImage& image);
// Where the data a reader should search ends: the start of the certificate table when the stream
// is a signed PE image whose table runs to the end of the stream, else the stream's size.
std::int64_t EndBeforeSignature(TStream& stream);

}  // namespace folio
