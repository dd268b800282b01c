#include "crypto/ZAKeyDeriv.h"

#include <cstdlib>

#include "crypto/ZApb_kdf.h"
#include "crypto/ZAsha1.h"

namespace folio {

void Pbkdf2Sha1(const void* password, std::size_t passwordLength, const void* salt, std::size_t saltLength,
                std::int32_t iterations, void* derivedKey, std::size_t derivedLength) noexcept {
    // Not looked up in the registry: a late registration in slot 3 cannot swap the hash, and the
    // descriptor is never missing.
    const int rc = Pbkdf2Derive(Sha1Descriptor(), password, passwordLength, salt, saltLength, iterations, derivedKey,
                                derivedLength);
    if (rc != kPbkdf2Ok) std::abort();  // unreachable: the SHA-1 descriptor is static and valid
}

}  // namespace folio
