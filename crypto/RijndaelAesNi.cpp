#include "crypto/RijndaelAesNi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <wmmintrin.h>
#include <smmintrin.h>
#define FOLIO_HAVE_AESNI_CODE 1
#endif

namespace folio::aesni {

#if FOLIO_HAVE_AESNI_CODE

bool AesNiAvailable() noexcept {
    static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return available;
}

namespace {

__attribute__((target("aes,sse4.1"))) inline __m128i Key(const std::uint8_t* keys, int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * i));
}

}  // namespace

__attribute__((target("aes,sse4.1"))) void EncryptBlocks(const std::uint8_t* roundKeys, int rounds,
                                                        std::uint8_t* blocks, std::size_t count) noexcept {
    auto* p = reinterpret_cast<__m128i*>(blocks);
    std::size_t i = 0;
    // Eight independent blocks keep the AES unit's pipeline full.
    for (; i + 8 <= count; i += 8) {
        const __m128i k0 = Key(roundKeys, 0);
        __m128i b0 = _mm_xor_si128(_mm_loadu_si128(p + i + 0), k0);
        __m128i b1 = _mm_xor_si128(_mm_loadu_si128(p + i + 1), k0);
        __m128i b2 = _mm_xor_si128(_mm_loadu_si128(p + i + 2), k0);
        __m128i b3 = _mm_xor_si128(_mm_loadu_si128(p + i + 3), k0);
        __m128i b4 = _mm_xor_si128(_mm_loadu_si128(p + i + 4), k0);
        __m128i b5 = _mm_xor_si128(_mm_loadu_si128(p + i + 5), k0);
        __m128i b6 = _mm_xor_si128(_mm_loadu_si128(p + i + 6), k0);
        __m128i b7 = _mm_xor_si128(_mm_loadu_si128(p + i + 7), k0);
        for (int r = 1; r < rounds; ++r) {
            const __m128i k = Key(roundKeys, r);
            b0 = _mm_aesenc_si128(b0, k);
            b1 = _mm_aesenc_si128(b1, k);
            b2 = _mm_aesenc_si128(b2, k);
            b3 = _mm_aesenc_si128(b3, k);
            b4 = _mm_aesenc_si128(b4, k);
            b5 = _mm_aesenc_si128(b5, k);
            b6 = _mm_aesenc_si128(b6, k);
            b7 = _mm_aesenc_si128(b7, k);
        }
        const __m128i kl = Key(roundKeys, rounds);
        _mm_storeu_si128(p + i + 0, _mm_aesenclast_si128(b0, kl));
        _mm_storeu_si128(p + i + 1, _mm_aesenclast_si128(b1, kl));
        _mm_storeu_si128(p + i + 2, _mm_aesenclast_si128(b2, kl));
        _mm_storeu_si128(p + i + 3, _mm_aesenclast_si128(b3, kl));
        _mm_storeu_si128(p + i + 4, _mm_aesenclast_si128(b4, kl));
        _mm_storeu_si128(p + i + 5, _mm_aesenclast_si128(b5, kl));
        _mm_storeu_si128(p + i + 6, _mm_aesenclast_si128(b6, kl));
        _mm_storeu_si128(p + i + 7, _mm_aesenclast_si128(b7, kl));
    }
    for (; i < count; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(p + i), Key(roundKeys, 0));
        for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, Key(roundKeys, r));
        _mm_storeu_si128(p + i, _mm_aesenclast_si128(b, Key(roundKeys, rounds)));
    }
}

__attribute__((target("aes,sse4.1"))) void DecryptBlock(const std::uint8_t* inverseRoundKeys, int rounds,
                                                       std::uint8_t* block) noexcept {
    auto* p = reinterpret_cast<__m128i*>(block);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(p), Key(inverseRoundKeys, rounds));
    for (int r = rounds - 1; r >= 1; --r) b = _mm_aesdec_si128(b, Key(inverseRoundKeys, r));
    _mm_storeu_si128(p, _mm_aesdeclast_si128(b, Key(inverseRoundKeys, 0)));
}

#else

bool AesNiAvailable() noexcept { return false; }
void EncryptBlocks(const std::uint8_t*, int, std::uint8_t*, std::size_t) noexcept {}
void DecryptBlock(const std::uint8_t*, int, std::uint8_t*) noexcept {}

#endif

}  // namespace folio::aesni
