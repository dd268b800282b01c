// The key generator of the AES transform: a password, a salt and an iteration count, from which
// PBKDF2-HMAC-SHA1 key bytes are drawn. The object over Pbkdf2Sha1 (ZAKeyDeriv), which is
// Pbkdf2Derive (ZApb_kdf) fixed to SHA-1.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"

namespace folio {

// Immutable after construction; GetKeyBytes gives the same bytes for the same count every time.
// The password and salt are wiped when the generator is destroyed. Not shared between threads.
class TPBKDF2 {
public:
    // A fresh random salt of saltSize bytes (none when saltSize is 0 or less), drawn from the OS
    // random source; no salt byte is 0xFF. Raises Exception when the OS random source fails.
    TPBKDF2(const AnsiString& password, std::int32_t saltSize, std::int32_t iterations);
    // A copy of saltLength bytes of salt (none when saltLength is 0 or less).
    TPBKDF2(const AnsiString& password, const std::uint8_t* salt, std::int32_t saltLength, std::int32_t iterations);
    ~TPBKDF2();
    TPBKDF2(const TPBKDF2&) = delete;
    TPBKDF2& operator=(const TPBKDF2&) = delete;

    // cb bytes of PBKDF2-HMAC-SHA1 output over the password, salt and iteration count (empty when
    // cb is 0 or less). The whole password is used whatever its length: one longer than the hash
    // block is hashed first, as HMAC prescribes, so passwords of any length are accepted.
    std::vector<std::uint8_t> GetKeyBytes(std::int32_t cb) const;

    // A copy of the salt.
    std::vector<std::uint8_t> GetSaltValue() const { return FSaltValue; }

    std::int32_t IterationNumber() const { return FIterationNumber; }
    std::int32_t SaltLength() const { return FSaltLength; }

private:
    std::int32_t FIterationNumber = 0;
    std::vector<std::uint8_t> FSaltValue;
    std::int32_t FSaltLength = 0;
    AnsiString FPassword;
};

}  // namespace folio
