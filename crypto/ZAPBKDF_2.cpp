/*
 * Keeps a password, a salt and an iteration count together so that key bytes can be drawn from
 * them on demand. The constructors settle the salt once, random or copied from the caller, and
 * GetKeyBytes passes the stored values to Pbkdf2Sha1 unchanged.
 */
#include "crypto/ZAPBKDF_2.h"

#include "crypto/Wipe.h"
#include "crypto/ZAKeyDeriv.h"
#include "platform/Random.h"

namespace folio {
namespace {

// Random salt bytes in 0 .. 254. They come from the OS: a salt must not repeat between entries, or
// two entries under one password would share their AES keystream.
std::vector<std::uint8_t> RandomSalt(std::size_t size) {
    std::vector<std::uint8_t> salt;
    salt.reserve(size);
    std::uint8_t pool[64];
    while (salt.size() < size) {
        OsRandomBytes(pool, sizeof pool);
        for (std::uint8_t b : pool) {
            // Dropping 0xFF instead of mapping it to another value is what keeps the other 255
            // equally likely. The size test discards the rest of the last pool.
            if (b != 0xFF && salt.size() < size) salt.push_back(b);  // uniform over 0 .. 254
        }
    }
    SecureWipe(pool, sizeof pool);
    return salt;
}

}  // namespace

// A negative saltSize becomes 0 before the cast, which would otherwise turn it into a huge length.
TPBKDF2::TPBKDF2(const AnsiString& password, std::int32_t saltSize, std::int32_t iterations)
    : FIterationNumber(iterations), FSaltValue(RandomSalt(saltSize > 0 ? static_cast<std::size_t>(saltSize) : 0)),
      FSaltLength(saltSize > 0 ? saltSize : 0), FPassword(password) {}

// FSaltLength is read from FSaltValue, so FSaltValue must stay declared before it.
TPBKDF2::TPBKDF2(const AnsiString& password, const std::uint8_t* salt, std::int32_t saltLength, std::int32_t iterations)
    : FIterationNumber(iterations),
      FSaltValue(salt && saltLength > 0 ? std::vector<std::uint8_t>(salt, salt + saltLength)
                                        : std::vector<std::uint8_t>()),
      FSaltLength(static_cast<std::int32_t>(FSaltValue.size())), FPassword(password) {}

TPBKDF2::~TPBKDF2() {
    SecureWipe(FSaltValue);
    SecureWipe(FPassword);
}

std::vector<std::uint8_t> TPBKDF2::GetKeyBytes(std::int32_t cb) const {
    std::vector<std::uint8_t> key(cb > 0 ? static_cast<std::size_t>(cb) : 0);
    Pbkdf2Sha1(FPassword.data(), FPassword.size(), FSaltValue.data(), FSaltValue.size(), FIterationNumber, key.data(),
               key.size());
    return key;
}

}  // namespace folio
