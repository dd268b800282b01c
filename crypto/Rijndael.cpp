// TCipher_Rijndael: AES of FIPS-197 on the standard round tables, or on AES-NI where present.
// State columns are handled as little-endian 32-bit words (byte r of a column is row r), so that
// round keys are simply the FIPS-197 key-schedule bytes read four at a time.
#include <array>
#include <atomic>
#include <cstring>

#include "crypto/RijndaelAesNi.h"
#include "crypto/Wipe.h"
#include "crypto/ZACipher.h"

namespace folio {
namespace {

// Multiplies by 2 in GF(2^8). The shift is done in int, so the bit that leaves the byte is dropped
// by the cast, and the 0x1B folds it back in: Xtime(0x80) is 0x1B.
constexpr std::uint8_t Xtime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Adds up a times each power of two present in b, doubling a per bit. GfMul(s, 3) therefore comes
// out as s ^ Xtime(s). It serves both the compile-time tables and, at run time, InvMixColumn.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) { return static_cast<std::uint8_t>((x << n) | (x >> (8 - n))); }

// n must lie in 1 .. 31: n = 0 would shift right by 32, which is undefined for a 32-bit value.
// That is why MakeTables treats row 0 separately.
constexpr std::uint32_t Rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return static_cast<std::uint32_t>(b0) | (static_cast<std::uint32_t>(b1) << 8) |
           (static_cast<std::uint32_t>(b2) << 16) | (static_cast<std::uint32_t>(b3) << 24);
}

struct Tables {
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::uint8_t, 256> invSbox{};
    std::array<std::array<std::uint32_t, 256>, 4> te{};  // SubBytes + MixColumns, one per row
    std::array<std::array<std::uint32_t, 256>, 4> td{};  // InvSubBytes + InvMixColumns
};

// The S-box from its definition (multiplicative inverse in GF(2^8), then the affine map), and
// the round tables from the S-box. Evaluated by the compiler: the tables are constant data.
constexpr Tables MakeTables() {
    // 3 generates the multiplicative group, so p passes through all 255 nonzero bytes once while q
    // stays its inverse. The first pass gives p = 0x03, q = 0xF6 and sbox[0x03] = 0x7B; the last
    // returns p to 1 and fills sbox[0x01] before the loop ends.
    Tables t;
    std::uint8_t p = 1, q = 1;
    do {
        p = static_cast<std::uint8_t>(p ^ Xtime(p));  // p * 3
        q = static_cast<std::uint8_t>(q ^ (q << 1));  // q / 3
        q = static_cast<std::uint8_t>(q ^ (q << 2));
        q = static_cast<std::uint8_t>(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        const std::uint8_t x = static_cast<std::uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4));
        t.sbox[p] = static_cast<std::uint8_t>(x ^ 0x63);
    } while (p != 1);
    // Zero has no inverse, so the loop never reaches it; the affine map of 0 is the constant
    // alone.
    t.sbox[0] = 0x63;
    // The whole inverse must be filled before the next loop, which reads invSbox[i] in index
    // order.
    for (int i = 0; i < 256; ++i) t.invSbox[t.sbox[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t s = t.sbox[i];
        // Column 0 of the MixColumns matrix, (2, 1, 1, 3), times the substituted byte, with row 0
        // in the low byte. The other columns are this one rotated down by a row, hence the
        // rotation by 8 * r below.
        const std::uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
        const std::uint8_t v = t.invSbox[i];
        const std::uint32_t d = Word(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[static_cast<std::size_t>(r)][i] = r == 0 ? e : Rotl32(e, 8 * r);
            t.td[static_cast<std::size_t>(r)][i] = r == 0 ? d : Rotl32(d, 8 * r);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();
// Entry 0x00 checks the value set by hand and 0x01 the loop's last pass; a mistake in the
// generator stops the build.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x01] == 0x7C && kTables.sbox[0x53] == 0xED &&
                  kTables.sbox[0xFF] == 0x16,
              "S-box differs from FIPS-197 figure 7");

// Also the distance between the two schedules in User(), whatever the key size. With 10 rounds
// each half uses 176 bytes and the rest stays unused, so User() must offer 480 bytes.
constexpr std::size_t kRoundKeyBytes = 240;  // 15 round keys of 16 bytes

// Process-wide switch, read when a key is set up. Changing it leaves ciphers that already have a
// key on the path they chose.
std::atomic<bool> gHardwareAllowed{true};

// Working byte by byte makes the result independent of host byte order and of the pointer's
// alignment.
inline std::uint32_t Load32(const std::uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }
inline void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint8_t B(std::uint32_t w, int i) { return static_cast<std::uint8_t>(w >> (8 * i)); }

std::uint32_t SubWord(std::uint32_t w) {
    return Word(kTables.sbox[B(w, 0)], kTables.sbox[B(w, 1)], kTables.sbox[B(w, 2)], kTables.sbox[B(w, 3)]);
}

// Computed directly because the td tables would apply the inverse S-box as well, which round keys
// must not go through. A column of four equal bytes comes out unchanged, since 14 ^ 11 ^ 13 ^ 9 =
// 1.
std::uint32_t InvMixColumn(std::uint32_t w) {
    const std::uint8_t a0 = B(w, 0), a1 = B(w, 1), a2 = B(w, 2), a3 = B(w, 3);
    return Word(GfMul(a0, 14) ^ GfMul(a1, 11) ^ GfMul(a2, 13) ^ GfMul(a3, 9),
                GfMul(a0, 9) ^ GfMul(a1, 14) ^ GfMul(a2, 11) ^ GfMul(a3, 13),
                GfMul(a0, 13) ^ GfMul(a1, 9) ^ GfMul(a2, 14) ^ GfMul(a3, 11),
                GfMul(a0, 11) ^ GfMul(a1, 13) ^ GfMul(a2, 9) ^ GfMul(a3, 14));
}

// FIPS-197 section 5.2 into user[0, 240), then the equivalent inverse cipher's keys
// (section 5.3.5) into user[240, 480).
void ExpandKey(const std::uint8_t* key32, int rounds, std::uint8_t* user) {
    const int nk = rounds - 6;  // 4, 6 or 8 key words
    // 44, 52 or 60 words for 10, 12 or 14 rounds; the largest case fills w exactly.
    const int total = 4 * (rounds + 1);
    std::uint32_t w[60];
    for (int i = 0; i < nk; ++i) w[i] = Load32(key32 + 4 * static_cast<std::ptrdiff_t>(i));
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // The round constant belongs to row 0, which is the low byte of the word, so a plain
            // XOR places it.
            temp = SubWord(Rotl32(temp, 24)) ^ rcon;  // RotWord moves byte 1 to byte 0
            // A 128-bit key uses ten constants, at i = 4, 8 .. 40. Doubling in the field carries
            // them past 0x80 to 0x1B and 0x36.
            rcon = Xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Reached with 8 key words alone: an extra substitution halfway through each group,
            // without rotation or constant.
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    for (int i = 0; i < total; ++i) Store32(user + 4 * static_cast<std::ptrdiff_t>(i), w[i]);
    for (int i = 0; i < total; ++i) {
        const int round = i / 4;
        // Inner keys are transformed so that decryption can add them after InvMixColumns, as the
        // td tables require. The first and last keys meet no such step and stay as they are. The
        // order is still that of encryption, so decryption walks it backwards.
        const std::uint32_t v = (round == 0 || round == rounds) ? w[i] : InvMixColumn(w[i]);
        Store32(user + kRoundKeyBytes + 4 * static_cast<std::ptrdiff_t>(i), v);
    }
    // w holds the full schedule, and its first words are the key itself.
    SecureWipe(w, sizeof w);
}

// Each new column takes row r from the column r places further on, which performs ShiftRows
// through the choice of s0 .. s3. The te lookups do the substitution and column mixing, so a full
// round is sixteen lookups and XORs.
void TableEncrypt(const std::uint8_t* rk, int rounds, std::uint8_t* block) {
    const auto& te = kTables.te;
    std::uint32_t s0 = Load32(block) ^ Load32(rk), s1 = Load32(block + 4) ^ Load32(rk + 4),
                  s2 = Load32(block + 8) ^ Load32(rk + 8), s3 = Load32(block + 12) ^ Load32(rk + 12);
    for (int r = 1; r < rounds; ++r) {
        rk += 16;
        const std::uint32_t t0 = te[0][B(s0, 0)] ^ te[1][B(s1, 1)] ^ te[2][B(s2, 2)] ^ te[3][B(s3, 3)] ^ Load32(rk);
        const std::uint32_t t1 = te[0][B(s1, 0)] ^ te[1][B(s2, 1)] ^ te[2][B(s3, 2)] ^ te[3][B(s0, 3)] ^ Load32(rk + 4);
        const std::uint32_t t2 = te[0][B(s2, 0)] ^ te[1][B(s3, 1)] ^ te[2][B(s0, 2)] ^ te[3][B(s1, 3)] ^ Load32(rk + 8);
        const std::uint32_t t3 =
            te[0][B(s3, 0)] ^ te[1][B(s0, 1)] ^ te[2][B(s1, 2)] ^ te[3][B(s2, 3)] ^ Load32(rk + 12);
        // The old columns may be replaced only now, because each of t0 .. t3 reads all four of
        // them.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 16;
    const auto& sb = kTables.sbox;
    // The last round has no MixColumns, so it uses the bare S-box instead of te.
    Store32(block, Word(sb[B(s0, 0)], sb[B(s1, 1)], sb[B(s2, 2)], sb[B(s3, 3)]) ^ Load32(rk));
    Store32(block + 4, Word(sb[B(s1, 0)], sb[B(s2, 1)], sb[B(s3, 2)], sb[B(s0, 3)]) ^ Load32(rk + 4));
    Store32(block + 8, Word(sb[B(s2, 0)], sb[B(s3, 1)], sb[B(s0, 2)], sb[B(s1, 3)]) ^ Load32(rk + 8));
    Store32(block + 12, Word(sb[B(s3, 0)], sb[B(s0, 1)], sb[B(s1, 2)], sb[B(s2, 3)]) ^ Load32(rk + 12));
}

// Mirrors TableEncrypt from the last round key down to key 0. Rows are taken from columns in the
// opposite direction (s0, s3, s2, s1 for column 0), which undoes ShiftRows. dk must be the
// transformed schedule; the encryption keys would give wrong plaintext.
void TableDecrypt(const std::uint8_t* dk, int rounds, std::uint8_t* block) {
    const auto& td = kTables.td;
    const std::uint8_t* k = dk + 16 * static_cast<std::ptrdiff_t>(rounds);
    std::uint32_t s0 = Load32(block) ^ Load32(k), s1 = Load32(block + 4) ^ Load32(k + 4),
                  s2 = Load32(block + 8) ^ Load32(k + 8), s3 = Load32(block + 12) ^ Load32(k + 12);
    for (int r = rounds - 1; r >= 1; --r) {
        k -= 16;
        const std::uint32_t t0 = td[0][B(s0, 0)] ^ td[1][B(s3, 1)] ^ td[2][B(s2, 2)] ^ td[3][B(s1, 3)] ^ Load32(k);
        const std::uint32_t t1 = td[0][B(s1, 0)] ^ td[1][B(s0, 1)] ^ td[2][B(s3, 2)] ^ td[3][B(s2, 3)] ^ Load32(k + 4);
        const std::uint32_t t2 = td[0][B(s2, 0)] ^ td[1][B(s1, 1)] ^ td[2][B(s0, 2)] ^ td[3][B(s3, 3)] ^ Load32(k + 8);
        const std::uint32_t t3 = td[0][B(s3, 0)] ^ td[1][B(s2, 1)] ^ td[2][B(s1, 2)] ^ td[3][B(s0, 3)] ^ Load32(k + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    k -= 16;
    const auto& ib = kTables.invSbox;
    // invSbox rather than td, since the final step has no InvMixColumns.
    Store32(block, Word(ib[B(s0, 0)], ib[B(s3, 1)], ib[B(s2, 2)], ib[B(s1, 3)]) ^ Load32(k));
    Store32(block + 4, Word(ib[B(s1, 0)], ib[B(s0, 1)], ib[B(s3, 2)], ib[B(s2, 3)]) ^ Load32(k + 4));
    Store32(block + 8, Word(ib[B(s2, 0)], ib[B(s1, 1)], ib[B(s0, 2)], ib[B(s3, 3)]) ^ Load32(k + 8));
    Store32(block + 12, Word(ib[B(s3, 0)], ib[B(s2, 1)], ib[B(s1, 2)], ib[B(s0, 3)]) ^ Load32(k + 12));
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(std::vector<std::uint8_t>* key, std::uint16_t keyLength) : TCipher(GetSizes()) {
    if (key) InitKey(*key, keyLength);
}

void TCipher_Rijndael::GetTestVector() { throw Exception(u"Not implemented 20"); }

bool TCipher_Rijndael::HardwareAvailable() { return aesni::AesNiAvailable(); }

void TCipher_Rijndael::SetHardwareAllowed(bool allowed) { gHardwareAllowed.store(allowed); }

void TCipher_Rijndael::Init(const std::uint8_t* key, std::int32_t size, const std::uint8_t* iVector) {
    // Begin the key setup: the cipher is uninitialised until FinishKeySetup.
    SetFlagBit(kCipherFlagInitialized, false);
    Protect();
    // Out-of-range sizes are clamped, not rejected. KeySize() must not exceed 32, the size of
    // work.
    if (size < 0) size = 0;
    if (size > KeySize()) size = KeySize();
    // Sizes between the standard ones round up: 20 bytes give 12 rounds, a 24-byte key whose last
    // 4 bytes are the zeros of work.
    FRounds = size <= 16 ? 10 : (size > 24 ? 14 : 12);
    std::uint8_t work[32] = {};
    if (size > 0) std::memcpy(work, key, static_cast<std::size_t>(size));
    ExpandKey(work, FRounds, User());
    SecureWipe(work, sizeof work);
    // Chosen once per key. Both paths read the same schedule layout, so ExpandKey need not know
    // which one will run.
    FUseHardware = gHardwareAllowed.load() && aesni::AesNiAvailable();
    FinishKeySetup(iVector);
}

void TCipher_Rijndael::EncodeBlock(std::uint8_t* block) {
    if (FUseHardware) aesni::EncryptBlocks(User(), FRounds, block, 1);
    else TableEncrypt(User(), FRounds, block);
}

// Passes the second half of User(), the inverse schedule; EncodeBlock uses the first.
void TCipher_Rijndael::DecodeBlock(std::uint8_t* block) {
    if (FUseHardware) aesni::DecryptBlock(User() + kRoundKeyBytes, FRounds, block);
    else TableDecrypt(User() + kRoundKeyBytes, FRounds, block);
}

// The hardware routine and the base class version must step the counter alike, or data written on
// one machine would not decrypt on another.
void TCipher_Rijndael::CtrXorBlocks(std::uint8_t* nonce, std::uint8_t* data, std::size_t blocks,
                                    std::uint8_t* keystream) {
    if (FUseHardware) aesni::CtrXor(User(), FRounds, nonce, data, blocks, keystream);
    else TCipher::CtrXorBlocks(nonce, data, blocks, keystream);
}

// Blocks are encrypted independently in place, so batching them changes speed and not output; a
// count of 0 touches nothing.
void TCipher_Rijndael::EncodeBlocks(std::uint8_t* blocks, std::size_t count) {
    if (FUseHardware) {
        aesni::EncryptBlocks(User(), FRounds, blocks, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) TableEncrypt(User(), FRounds, blocks + 16 * i);
}

}  // namespace folio
