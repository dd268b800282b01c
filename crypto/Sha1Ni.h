// SHA-1 compression on the processor's SHA extensions (SHA-NI), internal to the SHA-1 of
// crypto/ZAsha1 and the PBKDF2 of crypto/ZApb_kdf, which choose it at run time and keep their
// portable code as the fallback. Call the compression functions only when Sha1NiAvailable() is true.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::shani {

// True when the processor has the SHA extensions and SSSE3 / SSE4.1 beside them.
bool Sha1NiAvailable() noexcept;

// The 80 rounds over `blocks` consecutive 64-byte blocks, updating the five state words in place.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) noexcept;

// The iterations 2 .. iterations of `chains` PBKDF2-HMAC-SHA1 output blocks (1 to 4), run side by
// side so that the rounds of one chain fill the latency of another's. inner and outer are the SHA-1
// states after the HMAC key's inner and outer pads; u1 holds each chain's first PRF output (20
// bytes each, one after the other); t receives each chain's output block U1 xor ... xor Uc.
void Pbkdf2Sha1Chains(const std::uint32_t inner[5], const std::uint32_t outer[5], const std::uint8_t* u1, int chains,
                      std::int32_t iterations, std::uint8_t* t) noexcept;

}  // namespace folio::shani
