/*
 * Encrypts, decrypts and runs counter mode on AES blocks with the processor's AES instructions,
 * using round keys the caller has already expanded. Bulk work goes through eight blocks at a time,
 * then the remainder singly, with identical results either way. CtrXor turns the run-time round
 * count into a template argument before its loops start. On processors other than x86 the same
 * functions exist with empty bodies and availability is reported as false, so callers link
 * everywhere and must ask first.
 */
#include "crypto/RijndaelAesNi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <wmmintrin.h>
// Where this stays undefined, the #if below reads it as 0 and selects the empty versions.
#define FOLIO_HAVE_AESNI_CODE 1
#endif

namespace folio::aesni {

#if FOLIO_HAVE_AESNI_CODE

bool AesNiAvailable() noexcept {
    // Queried once, on the first call; initialisation of a local static is thread-safe. Both
    // features are required because the functions below are compiled for both, and an unsupported
    // instruction would end the process.
    static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return available;
}

namespace {

// Round key i starts at byte 16 * i. The unaligned load lets the keys sit at any address. The
// target attribute enables the instructions per function, so the file needs no special compiler
// flags.
__attribute__((target("aes,sse4.1"))) inline __m128i Key(const std::uint8_t* keys, int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * static_cast<std::ptrdiff_t>(i)));
}

}  // namespace

__attribute__((target("aes,sse4.1"))) void EncryptBlocks(const std::uint8_t* roundKeys, int rounds,
                                                         std::uint8_t* blocks, std::size_t count) noexcept {
    // Pointer steps are now whole blocks: p + i is block i, not byte i.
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
        // rounds - 1 full rounds: with 10 rounds, keys 1 .. 9 are used here, key 0 went in before
        // and key 10 is left for the last step. One key load serves all eight blocks.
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
        // The final round omits MixColumns, which is what aesenclast does; aesenc here would give
        // a wrong ciphertext.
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
    // The 0 to 7 blocks left over: with count = 19, two groups cover blocks 0 .. 15 and this loop
    // does 16, 17 and 18.
    for (; i < count; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(p + i), Key(roundKeys, 0));
        for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, Key(roundKeys, r));
        _mm_storeu_si128(p + i, _mm_aesenclast_si128(b, Key(roundKeys, rounds)));
    }
}

namespace {

// Counter mode with the round count fixed at compile time, so that the rounds unroll and the eight
// blocks in flight stay in registers.
template <int Rounds>
__attribute__((target("aes,sse4.1"))) void CtrXorRounds(const std::uint8_t* roundKeys, std::uint8_t* counter,
                                                        std::uint8_t* data, std::size_t blocks,
                                                        std::uint8_t* lastKeystream) {
    // A 64-bit lane add wraps without carrying into the upper lane: exactly the counter's rule.
    const __m128i one = _mm_set_epi64x(0, 1);
    // Bytes 0 .. 7 land in the low lane, the one that the add changes. ctr always holds the last
    // value used, not the next one.
    __m128i ctr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
    __m128i k[Rounds + 1];
    // Copied once up front, because stores to data might overlap roundKeys as far as the compiler
    // can tell and would force it to reload them.
    for (int r = 0; r <= Rounds; ++r) k[r] = Key(roundKeys, r);
    auto* p = reinterpret_cast<__m128i*>(data);
    // With blocks = 0 this zero is what lastKeystream receives, and the counter is written back
    // unchanged.
    __m128i last = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        // Incremented before use: a counter of 5 gives these eight blocks the values 6 .. 13 and
        // leaves ctr at 13.
        const __m128i c1 = _mm_add_epi64(ctr, one), c2 = _mm_add_epi64(c1, one), c3 = _mm_add_epi64(c2, one),
                      c4 = _mm_add_epi64(c3, one), c5 = _mm_add_epi64(c4, one), c6 = _mm_add_epi64(c5, one),
                      c7 = _mm_add_epi64(c6, one), c8 = _mm_add_epi64(c7, one);
        ctr = c8;
        __m128i b0 = _mm_xor_si128(c1, k[0]), b1 = _mm_xor_si128(c2, k[0]), b2 = _mm_xor_si128(c3, k[0]),
                b3 = _mm_xor_si128(c4, k[0]), b4 = _mm_xor_si128(c5, k[0]), b5 = _mm_xor_si128(c6, k[0]),
                b6 = _mm_xor_si128(c7, k[0]), b7 = _mm_xor_si128(c8, k[0]);
#pragma GCC unroll 14
        // Rounds - 1 is at most 13, so the unroll factor of 14 covers the whole loop for each key
        // size.
        for (int r = 1; r < Rounds; ++r) {
            b0 = _mm_aesenc_si128(b0, k[r]);
            b1 = _mm_aesenc_si128(b1, k[r]);
            b2 = _mm_aesenc_si128(b2, k[r]);
            b3 = _mm_aesenc_si128(b3, k[r]);
            b4 = _mm_aesenc_si128(b4, k[r]);
            b5 = _mm_aesenc_si128(b5, k[r]);
            b6 = _mm_aesenc_si128(b6, k[r]);
            b7 = _mm_aesenc_si128(b7, k[r]);
        }
        b0 = _mm_aesenclast_si128(b0, k[Rounds]);
        b1 = _mm_aesenclast_si128(b1, k[Rounds]);
        b2 = _mm_aesenclast_si128(b2, k[Rounds]);
        b3 = _mm_aesenclast_si128(b3, k[Rounds]);
        b4 = _mm_aesenclast_si128(b4, k[Rounds]);
        b5 = _mm_aesenclast_si128(b5, k[Rounds]);
        b6 = _mm_aesenclast_si128(b6, k[Rounds]);
        b7 = _mm_aesenclast_si128(b7, k[Rounds]);
        // Keystream is XORed into the data, so the same call both encrypts and decrypts.
        _mm_storeu_si128(p + i + 0, _mm_xor_si128(_mm_loadu_si128(p + i + 0), b0));
        _mm_storeu_si128(p + i + 1, _mm_xor_si128(_mm_loadu_si128(p + i + 1), b1));
        _mm_storeu_si128(p + i + 2, _mm_xor_si128(_mm_loadu_si128(p + i + 2), b2));
        _mm_storeu_si128(p + i + 3, _mm_xor_si128(_mm_loadu_si128(p + i + 3), b3));
        _mm_storeu_si128(p + i + 4, _mm_xor_si128(_mm_loadu_si128(p + i + 4), b4));
        _mm_storeu_si128(p + i + 5, _mm_xor_si128(_mm_loadu_si128(p + i + 5), b5));
        _mm_storeu_si128(p + i + 6, _mm_xor_si128(_mm_loadu_si128(p + i + 6), b6));
        _mm_storeu_si128(p + i + 7, _mm_xor_si128(_mm_loadu_si128(p + i + 7), b7));
        // Keeps the keystream of the group's eighth block, not the data it was XORed with.
        last = b7;
    }
    for (; i < blocks; ++i) {
        // Goes on from the group loop's last value, so there is no gap or repeat between the two
        // loops.
        ctr = _mm_add_epi64(ctr, one);
        __m128i b = _mm_xor_si128(ctr, k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < Rounds; ++r) b = _mm_aesenc_si128(b, k[r]);
        b = _mm_aesenclast_si128(b, k[Rounds]);
        _mm_storeu_si128(p + i, _mm_xor_si128(_mm_loadu_si128(p + i), b));
        last = b;
    }
    // Storing the last value used lets calls be chained: 8 blocks and then 2 give the same output
    // as 10 at once.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), ctr);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lastKeystream), last);
}

}  // namespace

void CtrXor(const std::uint8_t* roundKeys, int rounds, std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
            std::uint8_t* lastKeystream) noexcept {
    // A template needs a constant, hence one case per key size. Anything but 10 or 12 runs as 14
    // rounds and reads 15 round keys, so rounds must be one of the three.
    switch (rounds) {
        case 10: CtrXorRounds<10>(roundKeys, counter, data, blocks, lastKeystream); break;
        case 12: CtrXorRounds<12>(roundKeys, counter, data, blocks, lastKeystream); break;
        default: CtrXorRounds<14>(roundKeys, counter, data, blocks, lastKeystream); break;
    }
}

__attribute__((target("aes,sse4.1"))) void DecryptBlock(const std::uint8_t* inverseRoundKeys, int rounds,
                                                        std::uint8_t* block) noexcept {
    auto* p = reinterpret_cast<__m128i*>(block);
    // The inverse keys are stored in encryption order, so decryption starts at index rounds and
    // ends at 0.
    __m128i b = _mm_xor_si128(_mm_loadu_si128(p), Key(inverseRoundKeys, rounds));
    // aesdec adds the key after InvMixColumns, so keys 1 .. rounds - 1 must already have gone
    // through that transform; plain encryption keys would decrypt to garbage.
    for (int r = rounds - 1; r >= 1; --r) b = _mm_aesdec_si128(b, Key(inverseRoundKeys, r));
    _mm_storeu_si128(p, _mm_aesdeclast_si128(b, Key(inverseRoundKeys, 0)));
}

#else

// Returning false keeps callers on their own portable code. The bodies below leave data, counter
// and keystream untouched, so a call made without asking would pass its input through unencrypted.
bool AesNiAvailable() noexcept { return false; }
void EncryptBlocks(const std::uint8_t*, int, std::uint8_t*, std::size_t) noexcept {}
void CtrXor(const std::uint8_t*, int, std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*) noexcept {}
void DecryptBlock(const std::uint8_t*, int, std::uint8_t*) noexcept {}

#endif

}  // namespace folio::aesni
