// PBKDF2 with HMAC-SHA1, the key derivation of the AES transform: Pbkdf2Derive of ZApb_kdf with the
// built-in SHA-1 descriptor. TPBKDF2 (ZAPBKDF_2) draws its key bytes through it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio {

// Pbkdf2Derive with SHA-1 (RFC 6070 gives its vectors). It uses the built-in SHA-1 descriptor
// itself, so the failures of Pbkdf2Derive (no descriptor, zero digest length) cannot occur and the
// derived bytes are always written.
void Pbkdf2Sha1(const void* password, std::size_t passwordLength, const void* salt, std::size_t saltLength,
                std::int32_t iterations, void* derivedKey, std::size_t derivedLength) noexcept;

}  // namespace folio
