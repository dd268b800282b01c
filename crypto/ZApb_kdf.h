// PBKDF2 (RFC 2898 section 5.2, PKCS #5 v2.0) with HMAC over any hash of the framework as its
// pseudo-random function.
//
// The three PBKDF2 units, from the bottom up: this one (ZApb_kdf) is the derivation itself over a
// hash descriptor; ZAKeyDeriv is the same fixed to SHA-1; ZAPBKDF_2 is TPBKDF2, the key generator
// object of the AES transform (password, salt and iteration count kept, bytes drawn from it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ZAHash.h"

namespace folio {

inline constexpr int kPbkdf2Ok = 0;
inline constexpr int kPbkdf2NoDescriptor = 1;
inline constexpr int kPbkdf2NoDigestLength = 2;

// Derives derivedLength bytes into derivedKey from passwordLength bytes of password and
// saltLength bytes of salt with the given iteration count. Block i of the output is
// U1 xor ... xor Uc with U1 = HMAC(password, salt || INT_BE32(i)), i counting from 1; only the bytes
// still missing are taken from the last block. Iterations of 0 or below yield zero bytes.
// A password of any length is accepted (longer than the hash block, HMAC hashes it first).
// With the built-in SHA-1 descriptor up to four output blocks are computed side by side: on SHA-NI
// where the processor has it (from one block on), otherwise in SSE2 lanes (from three blocks on);
// same bytes, a fraction of the time for the 34- to 66-byte AES key material.
// Returns kPbkdf2Ok, kPbkdf2NoDescriptor when desc is nullptr, or kPbkdf2NoDigestLength when the
// descriptor's HDigestlen is 0; derivedKey is untouched on an error.
int Pbkdf2Derive(PHashDesc desc, const void* password, std::size_t passwordLength, const void* salt,
                 std::size_t saltLength, std::int32_t iterations, void* derivedKey, std::size_t derivedLength) noexcept;

}  // namespace folio
