// SHA-1 of FIPS 180-4 in the hash framework: the three entries of its descriptor and the
// descriptor itself, registered as algorithm 3 under the name "SHA1".
#pragma once

#include <cstdint>

#include "crypto/ZAHash.h"

namespace folio {

inline constexpr std::int32_t kSha1AlgNum = 3;
inline constexpr std::uint16_t kSha1DigestLength = 20;
inline constexpr std::uint16_t kSha1BlockLength = 64;

// The compression runs on the processor's SHA extensions when it has them and they are allowed
// (the default); otherwise on portable code. Both give the same bytes. Tests switch the hardware
// off to run the portable code on the same inputs; the switch is process-wide.
bool Sha1HardwareAvailable() noexcept;
void Sha1SetHardwareAllowed(bool allowed) noexcept;
bool Sha1UsesHardware() noexcept;

// Sets the whole context to zero, then stores the five initial values.
void Sha1Begin(THashContext& context) noexcept;

// Feeds length bytes; complete 64-byte blocks are compressed at once, the rest waits in Buffer.
// The 64-bit bit counter never loses bits, whatever the length.
void Sha1Append(THashContext& context, const void* data, std::uint32_t length) noexcept;

// Pads and finishes: digest is zeroed and its first 20 bytes receive the hash (big-endian words);
// the context is zeroed.
void Sha1End(THashContext& context, THashDigest& digest) noexcept;

// The SHA-1 descriptor (block 64, digest 20, OID 1.3.14.3.2.26).
PHashDesc Sha1Descriptor() noexcept;

}  // namespace folio
