// CRC-32 by carry-less multiplication (PCLMULQDQ): the data is folded 64 bytes at a time into four
// 128-bit lanes, the lanes into one, and the last 128 bits reduced to the 32-bit register with a
// Barrett reduction. The constants are powers of x modulo the bit-reflected polynomial 0xEDB88320
// (x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64, and the Barrett pair), as in Intel's
// white paper "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction".
#include "crypto/Crc32Pclmul.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <wmmintrin.h>
#define FOLIO_HAVE_PCLMUL_CODE 1
#endif

namespace folio::pclmul {

#if FOLIO_HAVE_PCLMUL_CODE

bool Crc32PclmulAvailable() noexcept {
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}

namespace {

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) std::uint32_t Crc32Fold(std::uint32_t crcRegister, const std::uint8_t* p,
                                                                 std::size_t length) noexcept {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crcRegister)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = Fold(x1, k1k2, load(p));
        x2 = Fold(x2, k1k2, load(p + 16));
        x3 = Fold(x3, k1k2, load(p + 32));
        x4 = Fold(x4, k1k2, load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; length >= 16; p += 16, length -= 16) x1 = Fold(x1, k3k4, load(p));

    // 128 -> 64 bits, then 64 -> 32 bits (both append 32 zero bits as the register requires).
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // Barrett reduction to 32 bits.
    t = x1;
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool Crc32PclmulAvailable() noexcept { return false; }
std::uint32_t Crc32Fold(std::uint32_t crcRegister, const std::uint8_t*, std::size_t) noexcept { return crcRegister; }

#endif

}  // namespace folio::pclmul
