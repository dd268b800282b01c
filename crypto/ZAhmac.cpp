/*
 * Computes an HMAC in three steps over whatever hash the descriptor supplies. HmacBegin feeds the
 * keyed inner pad to the hash, HmacAppend adds the message, and HmacEnd hashes the inner digest
 * again behind the outer pad. The context carries the running hash and the pad from one step to
 * the next.
 */
#include "crypto/ZAhmac.h"

#include <algorithm>
#include <cstring>

#include "crypto/Wipe.h"

namespace folio {
namespace {

// A descriptor's lengths, kept within the context's buffers whatever it claims.
std::size_t BlockLengthOf(PHashDesc desc) { return std::min<std::size_t>(desc->HBlockLen, THashBuffer().size()); }
std::uint32_t DigestLengthOf(PHashDesc desc) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(desc->HDigestlen, THashDigest().size()));
}

}  // namespace

void HmacBegin(THMAC_Context& context, PHashDesc desc, const void* key, std::size_t keyLength) noexcept {
    SecureWipe(&context, sizeof context);
    // The zeros in hmacbuf are the padding of a short key: bytes beyond the key stay 0 and become
    // 0x36 below.
    context = THMAC_Context{};
    if (!desc) return;
    context.phashd = desc;
    const std::size_t blockLength = BlockLengthOf(desc);
    if (keyLength > blockLength) {
        // Hash a long key in 32-bit pieces so that no length is cut.
        THashContext h;
        desc->HInit(h);
        auto p = static_cast<const std::uint8_t*>(key);
        for (std::size_t left = keyLength; left > 0;) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(left, 0x40000000u));
            desc->HUpdateXL(h, p, n);
            p += n;
            left -= n;
        }
        THashDigest digest{};
        desc->HFinal(h, digest);
        std::memcpy(context.hmacbuf.data(), digest.data(), std::min<std::size_t>(DigestLengthOf(desc), blockLength));
        SecureWipe(digest.data(), digest.size());
    } else if (keyLength > 0) {
        std::memcpy(context.hmacbuf.data(), key, keyLength);
    }
    // The inner pad has to stay in hmacbuf after it is hashed, because HmacEnd and KeyedPrf derive
    // the outer pad from it by xor.
    for (std::size_t i = 0; i < blockLength; ++i) context.hmacbuf[i] ^= 0x36;
    desc->HInit(context.hashctx);
    desc->HUpdateXL(context.hashctx, context.hmacbuf.data(), static_cast<std::uint32_t>(blockLength));
}

void HmacAppend(THMAC_Context& context, const void* data, std::uint32_t length) noexcept {
    if (!context.phashd) return;
    context.phashd->HUpdateXL(context.hashctx, data, length);
}

void HmacEnd(THMAC_Context& context, THashDigest& mac) noexcept {
    PHashDesc desc = context.phashd;
    if (!desc) return;
    const std::size_t blockLength = BlockLengthOf(desc);
    // mac serves as scratch here: it holds the inner digest until the outer hash has absorbed it,
    // and the last HFinal then overwrites it with the code.
    desc->HFinal(context.hashctx, mac);
    // 0x36 xor 0x5C: the inner pad becomes the outer pad.
    for (std::size_t i = 0; i < blockLength; ++i) context.hmacbuf[i] ^= 0x6A;
    desc->HInit(context.hashctx);
    desc->HUpdateXL(context.hashctx, context.hmacbuf.data(), static_cast<std::uint32_t>(blockLength));
    desc->HUpdateXL(context.hashctx, mac.data(), DigestLengthOf(desc));
    desc->HFinal(context.hashctx, mac);
    SecureWipe(context.hmacbuf.data(), context.hmacbuf.size());
}

}  // namespace folio
