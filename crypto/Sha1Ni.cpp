// SHA-1 with SHA-NI. The state is kept as two registers: ABCD with A in the highest lane, and E in
// the highest lane of a second register, the layout the sha1rnds4 / sha1nexte instructions use.
// A message block loaded big-endian word by word has the same layout (word 0 in the highest lane),
// so a digest in this form can be fed back as the next block without leaving the registers, which
// is what the PBKDF2 loop does.
#include "crypto/Sha1Ni.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define FOLIO_HAVE_SHA_NI_CODE 1
#endif

namespace folio::shani {

#if FOLIO_HAVE_SHA_NI_CODE

#define FOLIO_SHA_NI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// CPUID leaf 7, EBX bit 29 (not every compiler's __builtin_cpu_supports knows "sha").
bool ProcessorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & (1u << 29)) != 0;
}

}  // namespace

bool Sha1NiAvailable() noexcept {
    static const bool available =
        ProcessorHasShaExtensions() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    return available;
}

namespace {

// One chain's registers through one compression: the state, the two E registers the rounds
// alternate between, and the 16-word message schedule as four registers of four words.
struct Lane {
    __m128i abcd;
    __m128i e[2];
    __m128i m[4];
};

// Rounds 4G .. 4G+3, with the schedule words needed four groups later. Even groups take E from
// e[0] and leave the pre-round ABCD in e[1]; odd groups the other way round.
template <int G>
FOLIO_SHA_NI_TARGET inline void Rounds(Lane& s) {
    constexpr int cur = G % 2;
    if constexpr (G == 0) s.e[0] = _mm_add_epi32(s.e[0], s.m[0]);
    else s.e[cur] = _mm_sha1nexte_epu32(s.e[cur], s.m[G % 4]);
    s.e[1 - cur] = s.abcd;
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e[cur], G / 5);
    if constexpr (G >= 3 && G <= 18) s.m[(G + 1) % 4] = _mm_sha1msg2_epu32(s.m[(G + 1) % 4], s.m[G % 4]);
    if constexpr (G >= 1 && G <= 16) s.m[(G + 3) % 4] = _mm_sha1msg1_epu32(s.m[(G + 3) % 4], s.m[G % 4]);
    if constexpr (G >= 2 && G <= 17) s.m[(G + 2) % 4] = _mm_xor_si128(s.m[(G + 2) % 4], s.m[G % 4]);
}

// Groups G .. 19 for every lane, a group of all lanes before the next group, so that independent
// instructions of different chains stand side by side.
template <int G, int N>
FOLIO_SHA_NI_TARGET inline void RoundsFrom(Lane (&lanes)[N]) {
    if constexpr (G < 20) {
        for (int i = 0; i < N; ++i) Rounds<G>(lanes[i]);
        RoundsFrom<G + 1, N>(lanes);
    }
}

// lanes[i] := compression of lanes[i].m from the state (abcd[i], e[i]); the new state is left in
// lanes[i].abcd and lanes[i].e[0] (E in the highest lane, the lower lanes those of the start's E).
template <int N>
FOLIO_SHA_NI_TARGET inline void Compress(Lane (&lanes)[N], __m128i abcd, __m128i e) {
    for (int i = 0; i < N; ++i) {
        lanes[i].abcd = abcd;
        lanes[i].e[0] = e;
    }
    RoundsFrom<0, N>(lanes);
    for (int i = 0; i < N; ++i) {
        lanes[i].e[0] = _mm_sha1nexte_epu32(lanes[i].e[0], e);
        lanes[i].abcd = _mm_add_epi32(lanes[i].abcd, abcd);
    }
}

FOLIO_SHA_NI_TARGET inline __m128i ByteSwapMask() { return _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL); }

FOLIO_SHA_NI_TARGET inline __m128i LoadStateAbcd(const std::uint32_t state[5]) {
    return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
}

FOLIO_SHA_NI_TARGET inline __m128i LoadStateE(const std::uint32_t state[5]) {
    return _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
}

FOLIO_SHA_NI_TARGET inline std::uint32_t ByteSwap32(std::uint32_t v) { return __builtin_bswap32(v); }

// A 20-byte big-endian digest as (ABCD, E) registers in message layout: the first block words of
// an HMAC input that is one digest.
FOLIO_SHA_NI_TARGET inline void LoadDigest(const std::uint8_t* p, __m128i& abcd, __m128i& e) {
    abcd = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ByteSwapMask());
    std::uint32_t w;
    __builtin_memcpy(&w, p + 16, 4);
    e = _mm_set_epi32(static_cast<int>(ByteSwap32(w)), 0, 0, 0);
}

FOLIO_SHA_NI_TARGET inline void StoreDigest(__m128i abcd, __m128i e, std::uint8_t* p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(abcd, ByteSwapMask()));
    const std::uint32_t w = ByteSwap32(static_cast<std::uint32_t>(_mm_extract_epi32(e, 3)));
    __builtin_memcpy(p + 16, &w, 4);
}

// The message registers of the one-block HMAC input after a pad: a 20-byte digest, the padding bit,
// zeros and the bit length 8 * (64 + 20).
template <int N>
FOLIO_SHA_NI_TARGET inline void DigestBlock(Lane (&lanes)[N], const __m128i (&abcd)[N], const __m128i (&e)[N]) {
    const __m128i padBit = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    const __m128i bitLength = _mm_set_epi32(0, 0, 0, 8 * (64 + 20));
    for (int i = 0; i < N; ++i) {
        lanes[i].m[0] = abcd[i];
        lanes[i].m[1] = _mm_or_si128(_mm_and_si128(e[i], _mm_set_epi32(-1, 0, 0, 0)), padBit);
        lanes[i].m[2] = _mm_setzero_si128();
        lanes[i].m[3] = bitLength;
    }
}

template <int N>
FOLIO_SHA_NI_TARGET void Chains(const std::uint32_t inner[5], const std::uint32_t outer[5], const std::uint8_t* u1,
                                std::int32_t iterations, std::uint8_t* t) {
    const __m128i innerAbcd = LoadStateAbcd(inner), innerE = LoadStateE(inner);
    const __m128i outerAbcd = LoadStateAbcd(outer), outerE = LoadStateE(outer);
    __m128i uAbcd[N], uE[N], tAbcd[N], tE[N];
    for (int i = 0; i < N; ++i) {
        LoadDigest(u1 + 20 * static_cast<std::ptrdiff_t>(i), uAbcd[i], uE[i]);
        tAbcd[i] = uAbcd[i];
        tE[i] = uE[i];
    }
    Lane lanes[N];
    for (std::int32_t j = 2; j <= iterations; ++j) {
        DigestBlock<N>(lanes, uAbcd, uE);
        Compress<N>(lanes, innerAbcd, innerE);
        for (int i = 0; i < N; ++i) {
            uAbcd[i] = lanes[i].abcd;
            uE[i] = lanes[i].e[0];
        }
        DigestBlock<N>(lanes, uAbcd, uE);
        Compress<N>(lanes, outerAbcd, outerE);
        for (int i = 0; i < N; ++i) {
            uAbcd[i] = lanes[i].abcd;
            uE[i] = lanes[i].e[0];
            tAbcd[i] = _mm_xor_si128(tAbcd[i], uAbcd[i]);
            tE[i] = _mm_xor_si128(tE[i], uE[i]);
        }
    }
    for (int i = 0; i < N; ++i) StoreDigest(tAbcd[i], tE[i], t + 20 * static_cast<std::ptrdiff_t>(i));
    // The chains' intermediate values are key material: leave none of them in this frame.
    for (int i = 0; i < N; ++i) {
        uAbcd[i] = uE[i] = tAbcd[i] = tE[i] = _mm_setzero_si128();
        lanes[i] = Lane{};
    }
    __asm__ __volatile__("" : : "m"(uAbcd), "m"(uE), "m"(tAbcd), "m"(tE), "m"(lanes) : "memory");
}

}  // namespace

FOLIO_SHA_NI_TARGET void Sha1Compress(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) noexcept {
    const __m128i mask = ByteSwapMask();
    __m128i abcd = LoadStateAbcd(state);
    __m128i e = LoadStateE(state);
    Lane lanes[1];
    for (; blocks > 0; --blocks, data += 64) {
        for (int k = 0; k < 4; ++k)
            lanes[0].m[k] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * static_cast<std::ptrdiff_t>(k))), mask);
        Compress<1>(lanes, abcd, e);
        abcd = lanes[0].abcd;
        e = lanes[0].e[0];
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
    lanes[0] = Lane{};
    __asm__ __volatile__("" : : "m"(lanes) : "memory");
}

void Pbkdf2Sha1Chains(const std::uint32_t inner[5], const std::uint32_t outer[5], const std::uint8_t* u1, int chains,
                      std::int32_t iterations, std::uint8_t* t) noexcept {
    switch (chains) {
        case 1: Chains<1>(inner, outer, u1, iterations, t); break;
        case 2: Chains<2>(inner, outer, u1, iterations, t); break;
        case 3: Chains<3>(inner, outer, u1, iterations, t); break;
        default: Chains<4>(inner, outer, u1, iterations, t); break;
    }
}

#else

bool Sha1NiAvailable() noexcept { return false; }
void Sha1Compress(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept {}
void Pbkdf2Sha1Chains(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*, int, std::int32_t,
                      std::uint8_t*) noexcept {}

#endif

}  // namespace folio::shani
