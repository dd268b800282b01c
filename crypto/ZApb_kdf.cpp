#include "crypto/ZApb_kdf.h"

#include <algorithm>
#include <cstring>

#include "crypto/Sha1Ni.h"
#include "crypto/Wipe.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZAsha1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define FOLIO_PBKDF2_SHA1_X4 1
#endif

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
    void Compute(const void* first, std::uint32_t firstLength, const void* second, std::uint32_t secondLength,
                 THashDigest& mac) const {
        THashContext c = inner_;
        desc_->HUpdateXL(c, first, firstLength);
        if (secondLength > 0) desc_->HUpdateXL(c, second, secondLength);
        desc_->HFinal(c, mac);
        c = outer_;
        desc_->HUpdateXL(c, mac.data(), desc_->HDigestlen);
        desc_->HFinal(c, mac);
    }

    // The hash states after the inner and the outer pad.
    const THashContext& Inner() const { return inner_; }
    const THashContext& Outer() const { return outer_; }

private:
    PHashDesc desc_;
    THashContext inner_;
    THashContext outer_;
};

#if FOLIO_PBKDF2_SHA1_X4

// PBKDF2-HMAC-SHA1 for up to four output blocks at once, one per 32-bit lane of SSE2 registers.
// From the second iteration on, every PRF input is one 20-byte digest, so each of the two SHA-1
// compressions of an iteration sees a block of fixed layout: five digest words, the padding bit,
// zeros and the bit length 8 * (64 + 20). The lanes therefore run in lockstep, entirely on words.
template <int N>
inline __m128i Rotl(__m128i x) {
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }

// h := SHA-1 compression of the block w (lane-wise), starting from the broadcast state `start`.
void Compress4(const std::uint32_t* start, const __m128i digestWords[5], __m128i h[5]) {
    __m128i w[16];
    for (int i = 0; i < 5; ++i) w[i] = digestWords[i];
    w[5] = _mm_set1_epi32(static_cast<int>(0x80000000u));
    for (int i = 6; i < 15; ++i) w[i] = _mm_setzero_si128();
    w[15] = _mm_set1_epi32(8 * (64 + 20));
    const __m128i s0 = _mm_set1_epi32(static_cast<int>(start[0])), s1 = _mm_set1_epi32(static_cast<int>(start[1])),
                  s2 = _mm_set1_epi32(static_cast<int>(start[2])), s3 = _mm_set1_epi32(static_cast<int>(start[3])),
                  s4 = _mm_set1_epi32(static_cast<int>(start[4]));
    __m128i a = s0, b = s1, c = s2, d = s3, e = s4;
    const __m128i k[4] = {_mm_set1_epi32(0x5A827999), _mm_set1_epi32(0x6ED9EBA1),
                          _mm_set1_epi32(static_cast<int>(0x8F1BBCDCu)), _mm_set1_epi32(static_cast<int>(0xCA62C1D6u))};
    for (int i = 0; i < 80; ++i) {
        if (i >= 16) {
            w[i & 15] = Rotl<1>(_mm_xor_si128(_mm_xor_si128(w[(i + 13) & 15], w[(i + 8) & 15]),
                                              _mm_xor_si128(w[(i + 2) & 15], w[i & 15])));
        }
        __m128i f;
        if (i < 20) f = _mm_xor_si128(_mm_and_si128(b, _mm_xor_si128(c, d)), d);
        else if (i < 40 || i >= 60) f = _mm_xor_si128(_mm_xor_si128(b, c), d);
        else f = _mm_or_si128(_mm_and_si128(_mm_or_si128(b, c), d), _mm_and_si128(b, c));
        const __m128i t = Add(Add(Rotl<5>(a), f), Add(Add(e, k[i / 20]), w[i & 15]));
        e = d;
        d = c;
        c = Rotl<30>(b);
        b = a;
        a = t;
    }
    h[0] = Add(a, s0);
    h[1] = Add(b, s1);
    h[2] = Add(c, s2);
    h[3] = Add(d, s3);
    h[4] = Add(e, s4);
}

inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// The first PRF outputs U1 = HMAC(password, salt || INT_BE32(i)) of output blocks
// i = firstBlock+1 .. firstBlock+lanes, 20 bytes each, into u1.
void FirstPrfOutputs(const KeyedPrf& prf, const void* salt, std::size_t saltLength, std::uint32_t firstBlock, int lanes,
                     std::uint8_t* u1) {
    for (int lane = 0; lane < lanes; ++lane) {
        const std::uint32_t index = firstBlock + static_cast<std::uint32_t>(lane) + 1;
        const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                         static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        THashDigest u{};
        prf.Compute(salt, static_cast<std::uint32_t>(saltLength), counter, 4, u);
        std::memcpy(u1 + 20 * static_cast<std::ptrdiff_t>(lane), u.data(), 20);
        SecureWipe(u.data(), u.size());
    }
}

// Output blocks firstBlock+1 .. firstBlock+lanes (counting from 1) into blocks, 20 bytes each, on
// the processor's SHA extensions, the chains side by side.
void DeriveSha1BlocksHardware(const KeyedPrf& prf, const void* salt, std::size_t saltLength, std::int32_t iterations,
                              std::uint32_t firstBlock, int lanes, std::uint8_t* blocks) {
    std::uint8_t u1[4 * 20];
    FirstPrfOutputs(prf, salt, saltLength, firstBlock, lanes, u1);
    shani::Pbkdf2Sha1Chains(prf.Inner().Hash.data(), prf.Outer().Hash.data(), u1, lanes, iterations, blocks);
    SecureWipe(u1, sizeof u1);
}

// The same in the 32-bit lanes of SSE2 registers.
void DeriveSha1Blocks(const KeyedPrf& prf, const void* salt, std::size_t saltLength, std::int32_t iterations,
                      std::uint32_t firstBlock, int lanes, std::uint8_t* blocks) {
    std::uint8_t u1[4 * 20];
    FirstPrfOutputs(prf, salt, saltLength, firstBlock, lanes, u1);
    alignas(16) std::uint32_t first[5][4] = {};
    for (int lane = 0; lane < lanes; ++lane)
        for (int k = 0; k < 5; ++k)
            first[k][lane] = LoadBE32(u1 + 20 * static_cast<std::ptrdiff_t>(lane) + 4 * static_cast<std::ptrdiff_t>(k));
    SecureWipe(u1, sizeof u1);
    __m128i u[5], t[5];
    for (int k = 0; k < 5; ++k) t[k] = u[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(first[k]));
    const std::uint32_t* inner = prf.Inner().Hash.data();
    const std::uint32_t* outer = prf.Outer().Hash.data();
    for (std::int32_t j = 2; j <= iterations; ++j) {
        __m128i h[5];
        Compress4(inner, u, h);
        Compress4(outer, h, u);
        for (int k = 0; k < 5; ++k) t[k] = _mm_xor_si128(t[k], u[k]);
    }
    alignas(16) std::uint32_t out[5][4];
    for (int k = 0; k < 5; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(out[k]), t[k]);
    for (int lane = 0; lane < lanes; ++lane) {
        for (int k = 0; k < 5; ++k) {
            const std::uint32_t v = out[k][lane];
            std::uint8_t* p = blocks + 20 * static_cast<std::ptrdiff_t>(lane) + 4 * static_cast<std::ptrdiff_t>(k);
            p[0] = static_cast<std::uint8_t>(v >> 24);
            p[1] = static_cast<std::uint8_t>(v >> 16);
            p[2] = static_cast<std::uint8_t>(v >> 8);
            p[3] = static_cast<std::uint8_t>(v);
        }
    }
    SecureWipe(first, sizeof first);
    SecureWipe(out, sizeof out);
    for (int k = 0; k < 5; ++k) u[k] = t[k] = _mm_setzero_si128();
}

#endif

}  // namespace

int Pbkdf2Derive(PHashDesc desc, const void* password, std::size_t passwordLength, const void* salt,
                 std::size_t saltLength, std::int32_t iterations, void* derivedKey,
                 std::size_t derivedLength) noexcept {
    if (!desc) return kPbkdf2NoDescriptor;
    const std::size_t hLen = std::min<std::size_t>(desc->HDigestlen, THashDigest().size());
    if (hLen == 0) return kPbkdf2NoDigestLength;

    const KeyedPrf prf(desc, password, passwordLength);
    auto out = static_cast<std::uint8_t*>(derivedKey);
    std::size_t done = 0;
    std::uint32_t blockIndex = 0;  // blocks done; block i+1 is keyed with the counter INT_BE32(i+1)
#if FOLIO_PBKDF2_SHA1_X4
    // Chains side by side on the SHA extensions pay from one block on. The four SSE2 lanes cost
    // about two single blocks, so they pay from three blocks on.
    if (desc == Sha1Descriptor() && iterations >= 2) {
        const bool hardware = Sha1UsesHardware();
        const std::size_t fewestBlocks = hardware ? 1 : 3;
        std::uint8_t blocks[4 * 20];
        while ((derivedLength - done + 19) / 20 >= fewestBlocks) {
            const int lanes = static_cast<int>(std::min<std::size_t>(4, (derivedLength - done + 19) / 20));
            if (hardware) DeriveSha1BlocksHardware(prf, salt, saltLength, iterations, blockIndex, lanes, blocks);
            else DeriveSha1Blocks(prf, salt, saltLength, iterations, blockIndex, lanes, blocks);
            const std::size_t take = std::min<std::size_t>(20 * static_cast<std::size_t>(lanes), derivedLength - done);
            std::memcpy(out + done, blocks, take);
            done += take;
            blockIndex += static_cast<std::uint32_t>(lanes);
        }
        SecureWipe(blocks, sizeof blocks);
    }
#endif
    THashDigest u{}, t{};
    while (done < derivedLength) {
        ++blockIndex;
        const std::uint8_t counter[4] = {
            static_cast<std::uint8_t>(blockIndex >> 24), static_cast<std::uint8_t>(blockIndex >> 16),
            static_cast<std::uint8_t>(blockIndex >> 8), static_cast<std::uint8_t>(blockIndex)};
        t.fill(0);
        for (std::int32_t j = 1; j <= iterations; ++j) {
            if (j == 1) prf.Compute(salt, static_cast<std::uint32_t>(saltLength), counter, 4, u);
            else prf.Compute(u.data(), static_cast<std::uint32_t>(hLen), nullptr, 0, u);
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
