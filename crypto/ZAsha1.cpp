/*
 * Turns a byte stream into a 20-byte SHA-1 digest and packages the entry points as a descriptor
 * that generic code such as the HMAC calls. A context goes through Sha1Begin, then Sha1Append as
 * often as needed, then Sha1End. In between, Hash holds the chaining words, Buffer the tail that
 * does not fill a block, and MLen the message length in bits. Full blocks go through Compress,
 * which picks the processor's instructions or the portable rounds; an atomic process-wide flag can
 * rule the instructions out.
 */
#include "crypto/ZAsha1.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "crypto/Sha1Ni.h"
#include "crypto/Wipe.h"

namespace folio {
namespace {

// Assembling the word byte by byte works at any alignment and on either byte order, so Sha1Append
// can compress straight from the caller's memory.
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Relaxed access is enough: the flag guards no other data, and a thread that still sees the old
// value gets the same digest.
std::atomic<bool> gHardwareAllowed{true};

// The 80 rounds over `blocks` consecutive 64-byte blocks. The message schedule lives in a 16-word
// ring; each round is written out so that the five working variables stay in registers and rotate
// by renaming rather than by moves.
void CompressPortable(std::uint32_t* h, const std::uint8_t* p, std::size_t blocks) {
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    std::uint32_t w[16];
    for (; blocks > 0; --blocks, p += 64) {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        for (int i = 0; i < 16; ++i) w[i] = LoadBE32(p + 4 * static_cast<std::ptrdiff_t>(i));

            // The rounds are laid out as a table, three to a line, which the formatter would run together.
            // clang-format off
#define FOLIO_SHA1_W(i) \
    (w[(i) & 15] = std::rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Rounds 0 to 15 take the message words as loaded. The expression selects bits of y where x is 1
// and bits of z where x is 0.
#define FOLIO_SHA1_R0(v, x, y, z, u, i) \
    (u) += (((x) & ((y) ^ (z))) ^ (z)) + w[i] + 0x5A827999u + std::rotl((v), 5); (x) = std::rotl((x), 30);
// Rounds 16 to 19 keep the selection function but need new schedule words. The ring index i + 13
// means i - 3 modulo 16: round 16 overwrites w[0] with the rotated xor of w[13], w[8], w[2] and
// the old w[0]. Rounds must therefore run in order, each exactly once.
#define FOLIO_SHA1_R1(v, x, y, z, u, i) \
    (u) += (((x) & ((y) ^ (z))) ^ (z)) + FOLIO_SHA1_W(i) + 0x5A827999u + std::rotl((v), 5); (x) = std::rotl((x), 30);
#define FOLIO_SHA1_R2(v, x, y, z, u, i) \
    (u) += ((x) ^ (y) ^ (z)) + FOLIO_SHA1_W(i) + 0x6ED9EBA1u + std::rotl((v), 5); (x) = std::rotl((x), 30);
// The majority function: a result bit is 1 when at least two of x, y and z have it set.
#define FOLIO_SHA1_R3(v, x, y, z, u, i) \
    (u) += ((((x) | (y)) & (z)) | ((x) & (y))) + FOLIO_SHA1_W(i) + 0x8F1BBCDCu + std::rotl((v), 5); \
    (x) = std::rotl((x), 30);
#define FOLIO_SHA1_R4(v, x, y, z, u, i) \
    (u) += ((x) ^ (y) ^ (z)) + FOLIO_SHA1_W(i) + 0xCA62C1D6u + std::rotl((v), 5); (x) = std::rotl((x), 30);

        // The arguments shift by one place each round: round 0 adds into e, and round 1 passes e
        // as its newest variable. The names line up again after five rounds, and 80 is a multiple
        // of five, so a to e match a0 to e0 in the additions at the end.
        FOLIO_SHA1_R0(a, b, c, d, e, 0)  FOLIO_SHA1_R0(e, a, b, c, d, 1)  FOLIO_SHA1_R0(d, e, a, b, c, 2)
        FOLIO_SHA1_R0(c, d, e, a, b, 3)  FOLIO_SHA1_R0(b, c, d, e, a, 4)  FOLIO_SHA1_R0(a, b, c, d, e, 5)
        FOLIO_SHA1_R0(e, a, b, c, d, 6)  FOLIO_SHA1_R0(d, e, a, b, c, 7)  FOLIO_SHA1_R0(c, d, e, a, b, 8)
        FOLIO_SHA1_R0(b, c, d, e, a, 9)  FOLIO_SHA1_R0(a, b, c, d, e, 10) FOLIO_SHA1_R0(e, a, b, c, d, 11)
        FOLIO_SHA1_R0(d, e, a, b, c, 12) FOLIO_SHA1_R0(c, d, e, a, b, 13) FOLIO_SHA1_R0(b, c, d, e, a, 14)
        FOLIO_SHA1_R0(a, b, c, d, e, 15) FOLIO_SHA1_R1(e, a, b, c, d, 16) FOLIO_SHA1_R1(d, e, a, b, c, 17)
        FOLIO_SHA1_R1(c, d, e, a, b, 18) FOLIO_SHA1_R1(b, c, d, e, a, 19)
        FOLIO_SHA1_R2(a, b, c, d, e, 20) FOLIO_SHA1_R2(e, a, b, c, d, 21) FOLIO_SHA1_R2(d, e, a, b, c, 22)
        FOLIO_SHA1_R2(c, d, e, a, b, 23) FOLIO_SHA1_R2(b, c, d, e, a, 24) FOLIO_SHA1_R2(a, b, c, d, e, 25)
        FOLIO_SHA1_R2(e, a, b, c, d, 26) FOLIO_SHA1_R2(d, e, a, b, c, 27) FOLIO_SHA1_R2(c, d, e, a, b, 28)
        FOLIO_SHA1_R2(b, c, d, e, a, 29) FOLIO_SHA1_R2(a, b, c, d, e, 30) FOLIO_SHA1_R2(e, a, b, c, d, 31)
        FOLIO_SHA1_R2(d, e, a, b, c, 32) FOLIO_SHA1_R2(c, d, e, a, b, 33) FOLIO_SHA1_R2(b, c, d, e, a, 34)
        FOLIO_SHA1_R2(a, b, c, d, e, 35) FOLIO_SHA1_R2(e, a, b, c, d, 36) FOLIO_SHA1_R2(d, e, a, b, c, 37)
        FOLIO_SHA1_R2(c, d, e, a, b, 38) FOLIO_SHA1_R2(b, c, d, e, a, 39)
        FOLIO_SHA1_R3(a, b, c, d, e, 40) FOLIO_SHA1_R3(e, a, b, c, d, 41) FOLIO_SHA1_R3(d, e, a, b, c, 42)
        FOLIO_SHA1_R3(c, d, e, a, b, 43) FOLIO_SHA1_R3(b, c, d, e, a, 44) FOLIO_SHA1_R3(a, b, c, d, e, 45)
        FOLIO_SHA1_R3(e, a, b, c, d, 46) FOLIO_SHA1_R3(d, e, a, b, c, 47) FOLIO_SHA1_R3(c, d, e, a, b, 48)
        FOLIO_SHA1_R3(b, c, d, e, a, 49) FOLIO_SHA1_R3(a, b, c, d, e, 50) FOLIO_SHA1_R3(e, a, b, c, d, 51)
        FOLIO_SHA1_R3(d, e, a, b, c, 52) FOLIO_SHA1_R3(c, d, e, a, b, 53) FOLIO_SHA1_R3(b, c, d, e, a, 54)
        FOLIO_SHA1_R3(a, b, c, d, e, 55) FOLIO_SHA1_R3(e, a, b, c, d, 56) FOLIO_SHA1_R3(d, e, a, b, c, 57)
        FOLIO_SHA1_R3(c, d, e, a, b, 58) FOLIO_SHA1_R3(b, c, d, e, a, 59)
        FOLIO_SHA1_R4(a, b, c, d, e, 60) FOLIO_SHA1_R4(e, a, b, c, d, 61) FOLIO_SHA1_R4(d, e, a, b, c, 62)
        FOLIO_SHA1_R4(c, d, e, a, b, 63) FOLIO_SHA1_R4(b, c, d, e, a, 64) FOLIO_SHA1_R4(a, b, c, d, e, 65)
        FOLIO_SHA1_R4(e, a, b, c, d, 66) FOLIO_SHA1_R4(d, e, a, b, c, 67) FOLIO_SHA1_R4(c, d, e, a, b, 68)
        FOLIO_SHA1_R4(b, c, d, e, a, 69) FOLIO_SHA1_R4(a, b, c, d, e, 70) FOLIO_SHA1_R4(e, a, b, c, d, 71)
        FOLIO_SHA1_R4(d, e, a, b, c, 72) FOLIO_SHA1_R4(c, d, e, a, b, 73) FOLIO_SHA1_R4(b, c, d, e, a, 74)
        FOLIO_SHA1_R4(a, b, c, d, e, 75) FOLIO_SHA1_R4(e, a, b, c, d, 76) FOLIO_SHA1_R4(d, e, a, b, c, 77)
        FOLIO_SHA1_R4(c, d, e, a, b, 78) FOLIO_SHA1_R4(b, c, d, e, a, 79)

#undef FOLIO_SHA1_W
#undef FOLIO_SHA1_R0
#undef FOLIO_SHA1_R1
#undef FOLIO_SHA1_R2
#undef FOLIO_SHA1_R3
#undef FOLIO_SHA1_R4

        a += a0; b += b0; c += c0; d += d0; e += e0;
    }
    // h is written back once, after the last block; between blocks the chaining value lives in a
    // to e.
    h[0] = a; h[1] = b; h[2] = c; h[3] = d; h[4] = e;
    // clang-format on
    SecureWipe(w, sizeof w);
}

// The choice is made anew on each call, so one message may pass through both implementations. That
// works because both continue from the same five words in h.
void Compress(std::uint32_t* h, const std::uint8_t* p, std::size_t blocks) {
    if (Sha1UsesHardware()) shani::Sha1Compress(h, p, blocks);
    else CompressPortable(h, p, blocks);
}

void AddBitLength(THashContext& context, std::uint32_t byteLength) {
    // The two halves are joined so that a carry reaches the high word: 0x20000000 bytes are 2^32
    // bits, which leaves MLen[0] unchanged and adds 1 to MLen[1].
    const std::uint64_t bits = (static_cast<std::uint64_t>(context.MLen[1]) << 32 | context.MLen[0]) +
                               static_cast<std::uint64_t>(byteLength) * 8u;
    context.MLen[0] = static_cast<std::uint32_t>(bits);
    context.MLen[1] = static_cast<std::uint32_t>(bits >> 32);
}

// The descriptor keeps a pointer to this array, so it needs static lifetime; HLenOID must match
// its element count.
constexpr std::int32_t kSha1Oid[] = {1, 3, 14, 3, 2, 26};

constexpr THashDesc MakeSha1Descriptor() {
    THashDesc d;
    d.HSig = kHashDescSignature;
    d.HDSize = kHashDescSize;
    d.HDVersion = kHashDescVersion;
    d.HBlockLen = kSha1BlockLength;
    d.HDigestlen = kSha1DigestLength;
    d.HInit = &Sha1Begin;
    d.HFinal = &Sha1End;
    d.HUpdateXL = &Sha1Append;
    d.HAlgNum = kSha1AlgNum;
    d.HName = THashName("SHA1");
    d.HPtrOID = kSha1Oid;
    d.HLenOID = 6;
    return d;
}

// Built at compile time, so it is ready even for code that runs during static initialisation.
constexpr THashDesc kSha1Descriptor = MakeSha1Descriptor();

}  // namespace

bool Sha1HardwareAvailable() noexcept { return shani::Sha1NiAvailable(); }

void Sha1SetHardwareAllowed(bool allowed) noexcept { gHardwareAllowed.store(allowed, std::memory_order_relaxed); }

bool Sha1UsesHardware() noexcept {
    return gHardwareAllowed.load(std::memory_order_relaxed) && shani::Sha1NiAvailable();
}

void Sha1Begin(THashContext& context) noexcept {
    context = THashContext{};
    context.Hash[0] = 0x67452301u;
    context.Hash[1] = 0xEFCDAB89u;
    context.Hash[2] = 0x98BADCFEu;
    context.Hash[3] = 0x10325476u;
    context.Hash[4] = 0xC3D2E1F0u;
}

// Index stays in 0 .. 63 between calls. With 60 bytes waiting, an append of 100 fills the buffer
// with 4 and compresses it, compresses 64 straight from the input and leaves 32 in Buffer.
void Sha1Append(THashContext& context, const void* data, std::uint32_t length) noexcept {
    // Counted first because the path that only tops up the buffer returns early.
    AddBitLength(context, length);
    auto p = static_cast<const std::uint8_t*>(data);
    std::size_t n = length;
    if (context.Index > 0) {
        const std::size_t take = std::min<std::size_t>(n, 64 - static_cast<std::size_t>(context.Index));
        std::memcpy(context.Buffer.data() + context.Index, p, take);
        context.Index += static_cast<std::int32_t>(take);
        p += take;
        n -= take;
        // Still short of a block, which also means that the input is used up.
        if (context.Index < 64) return;
        Compress(context.Hash.data(), context.Buffer.data(), 1);
        context.Index = 0;
    }
    if (n >= 64) {
        Compress(context.Hash.data(), p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    if (n > 0) {
        std::memcpy(context.Buffer.data(), p, n);
        context.Index = static_cast<std::int32_t>(n);
    }
}

// For the three bytes "abc", 0x80 goes to position 3, zeros fill 4 to 55, and the last word holds
// the length, 24 bits.
void Sha1End(THashContext& context, THashDigest& digest) noexcept {
    std::uint8_t* buffer = context.Buffer.data();
    std::size_t index = static_cast<std::size_t>(context.Index);
    buffer[index++] = 0x80;
    // The length needs the last 8 bytes of a block. A tail of 55 bytes still fits with its 0x80; a
    // tail of 56 makes index 57 and takes an extra block.
    if (index > 56) {
        std::memset(buffer + index, 0, 64 - index);
        Compress(context.Hash.data(), buffer, 1);
        index = 0;
    }
    std::memset(buffer + index, 0, 56 - index);
    // The high word comes first, since the length is one big-endian 64-bit number.
    StoreBE32(buffer + 56, context.MLen[1]);
    StoreBE32(buffer + 60, context.MLen[0]);
    Compress(context.Hash.data(), buffer, 1);
    digest.fill(0);
    for (int i = 0; i < 5; ++i)
        StoreBE32(digest.data() + 4 * static_cast<std::ptrdiff_t>(i), context.Hash[static_cast<std::size_t>(i)]);
    // Sha1Begin must run before this context is used again. Code that wants to resume from a
    // midpoint copies the context beforehand, as KeyedPrf does.
    SecureWipe(&context, sizeof context);
}

// The address matters as well as the contents: Pbkdf2Derive compares it to choose its side-by-side
// path, so a copied descriptor would take the general loop.
PHashDesc Sha1Descriptor() noexcept { return &kSha1Descriptor; }

}  // namespace folio
