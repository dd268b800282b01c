#include "crypto/ZApb_kdf.h"

#include <algorithm>
#include <cstring>

#include "crypto/Wipe.h"
#include "crypto/ZAhmac.h"

namespace folio {
namespace {

// HMAC with the keyed pads hashed once: the inner and outer contexts after their 64-byte pads are
// kept and copied for every PRF call, which halves the work of an iteration and gives exactly the
// bytes of HmacBegin / HmacAppend / HmacEnd.
class KeyedPrf {
public:
    KeyedPrf(PHashDesc desc, const void* key, std::size_t keyLength) : desc_(desc) {
        THMAC_Context hmac;
        HmacBegin(hmac, desc, key, keyLength);
        inner_ = hmac.hashctx;
        const std::size_t blockLength = std::min<std::size_t>(desc->HBlockLen, hmac.hmacbuf.size());
        for (std::size_t i = 0; i < blockLength; ++i) hmac.hmacbuf[i] ^= 0x6A;
        desc->HInit(outer_);
        desc->HUpdateXL(outer_, hmac.hmacbuf.data(), static_cast<std::uint32_t>(blockLength));
        SecureWipe(&hmac, sizeof hmac);
    }
    ~KeyedPrf() {
        SecureWipe(&inner_, sizeof inner_);
        SecureWipe(&outer_, sizeof outer_);
    }
    KeyedPrf(const KeyedPrf&) = delete;
    KeyedPrf& operator=(const KeyedPrf&) = delete;

    // mac := HMAC(key, first || second).
    void Compute(const void* first, std::uint32_t firstLength, const void* second,
                 std::uint32_t secondLength, THashDigest& mac) const {
        THashContext c = inner_;
        desc_->HUpdateXL(c, first, firstLength);
        if (secondLength > 0) desc_->HUpdateXL(c, second, secondLength);
        desc_->HFinal(c, mac);
        c = outer_;
        desc_->HUpdateXL(c, mac.data(), desc_->HDigestlen);
        desc_->HFinal(c, mac);
    }

private:
    PHashDesc desc_;
    THashContext inner_;
    THashContext outer_;
};

}  // namespace

int Pbkdf2Derive(PHashDesc desc, const void* password, std::size_t passwordLength, const void* salt,
                 std::size_t saltLength, std::int32_t iterations, void* derivedKey,
                 std::size_t derivedLength) noexcept {
    if (!desc) return kPbkdf2NoDescriptor;
    const std::size_t hLen = std::min<std::size_t>(desc->HDigestlen, THashDigest().size());
    if (hLen == 0) return kPbkdf2NoDigestLength;

    const KeyedPrf prf(desc, password, passwordLength);
    auto out = static_cast<std::uint8_t*>(derivedKey);
    std::uint8_t counter[4] = {0, 0, 0, 0};
    THashDigest u{}, t{};
    for (std::size_t done = 0; done < derivedLength;) {
        for (int i = 3; i >= 0 && ++counter[i] == 0; --i) {
        }  // big-endian increment: block 1 is 00 00 00 01
        t.fill(0);
        for (std::int32_t j = 1; j <= iterations; ++j) {
            if (j == 1)
                prf.Compute(salt, static_cast<std::uint32_t>(saltLength), counter, 4, u);
            else
                prf.Compute(u.data(), static_cast<std::uint32_t>(hLen), nullptr, 0, u);
            for (std::size_t k = 0; k < hLen; ++k) t[k] ^= u[k];
        }
        const std::size_t take = std::min(hLen, derivedLength - done);
        std::memcpy(out + done, t.data(), take);
        done += take;
    }
    SecureWipe(u.data(), u.size());
    SecureWipe(t.data(), t.size());
    return kPbkdf2Ok;
}

}  // namespace folio
