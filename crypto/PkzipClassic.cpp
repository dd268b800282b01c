#include "crypto/PkzipClassic.h"

#include <algorithm>
#include <array>

#include "crypto/Crc32.h"
#include "platform/Random.h"

namespace folio {
namespace {

constexpr std::uint32_t kKey0Start = 0x12345678u;
constexpr std::uint32_t kKey1Start = 0x23456789u;
constexpr std::uint32_t kKey2Start = 0x34567890u;
constexpr std::uint32_t kKey1Multiplier = 134775813u;  // 0x08088405

// The key state in 32-bit registers, for the per-byte loops; loaded from and stored back into the
// 64-bit slots once per call. The CRC table is passed in, so that lanes side by side share one
// pointer.
struct Registers {
    std::uint32_t k0 = 0, k1 = 0, k2 = 0;

    Registers() = default;
    explicit Registers(const TZAPkzipClassicKeys& keys)
        : k0(static_cast<std::uint32_t>(keys.Key0)), k1(static_cast<std::uint32_t>(keys.Key1)),
          k2(static_cast<std::uint32_t>(keys.Key2)) {}

    void StoreInto(TZAPkzipClassicKeys& keys) const {
        keys.Key0 = k0;
        keys.Key1 = k1;
        keys.Key2 = k2;
    }

    std::uint8_t Keystream() const {
        // Only bits 8-15 of t * (t xor 1) with t = Key2 | 2 are used, and they depend only on the
        // low 16 bits of Key2; t * (t xor 1) is the same product with Key2 | 3 (of the pair t and
        // t xor 1, one is Key2 | 3 and the other Key2 | 3 with bit 0 cleared).
        const std::uint32_t t = k2 | 3u;
        return static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8);
    }

    void Update(const std::uint32_t* table, std::uint8_t b) {
        k0 = Crc32Step(table, k0, b);
        k1 = (k1 + (k0 & 0xFFu)) * kKey1Multiplier + 1u;
        k2 = Crc32Step(table, k2, static_cast<std::uint8_t>(k1 >> 24));
    }

    // Update(c xor keystream) in an order that keeps the chain from one byte to the next short:
    // Key0 xor c and the low byte of Key2 are taken before the keystream and Key1 are known,
    // which saves a step on each of the two table lookups (about 7% faster alone).
    std::uint8_t Decrypt(const std::uint32_t* table, std::uint8_t c) {
        const std::uint32_t key0Index = (k0 ^ c) & 0xFFu;
        const std::uint32_t key2Low = k2 & 0xFFu;
        const std::uint8_t keystream = Keystream();
        k0 = table[key0Index ^ keystream] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFFu)) * kKey1Multiplier + 1u;
        k2 = table[key2Low ^ (k1 >> 24)] ^ (k2 >> 8);
        return c ^ keystream;
    }

    std::uint8_t Encrypt(const std::uint32_t* table, std::uint8_t p) {
        const std::uint8_t c = p ^ Keystream();
        Update(table, p);
        return c;
    }
};

// One stream on a lane of PkzipDecryptBuffers.
struct Lane {
    std::uint8_t* data;
    std::int64_t left;
    Registers keys;
    TZAPkzipClassicKeys* home;
};

// Decrypts count bytes (at most what any of them has left) of each of the first N lanes, a byte
// of every lane per step: the lanes' dependency chains are independent, so the processor runs
// them in each other's gaps.
template <std::size_t N>
void DecryptSideBySide(const std::uint32_t* table, Lane* lanes, std::int64_t count) {
    std::array<std::uint8_t*, N> data;
    std::array<Registers, N> keys;
    for (std::size_t k = 0; k < N; ++k) {
        data[k] = lanes[k].data;
        keys[k] = lanes[k].keys;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < N; ++k) data[k][i] = keys[k].Decrypt(table, data[k][i]);
    }
    for (std::size_t k = 0; k < N; ++k) {
        lanes[k].data += count;
        lanes[k].left -= count;
        lanes[k].keys = keys[k];
    }
}

}  // namespace

void PkzipInitKeys(const AnsiString& password, TZAPkzipClassicKeys& keys) noexcept {
    keys.Key0 = kKey0Start;
    keys.Key1 = kKey1Start;
    keys.Key2 = kKey2Start;
    Registers r(keys);
    const std::uint32_t* table = Crc32Table();
    for (char c : password) r.Update(table, static_cast<std::uint8_t>(c));
    r.StoreInto(keys);
}

void PkzipUpdateKeys(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept {
    Registers r(keys);
    r.Update(Crc32Table(), plainByte);
    r.StoreInto(keys);
}

std::uint8_t PkzipKeystreamByte(const TZAPkzipClassicKeys& keys) noexcept { return Registers(keys).Keystream(); }

void PkzipDecryptHeader(const AnsiString& password, TZAPkzipClassicKeys& keys,
                        std::uint8_t header[kPkzipHeaderSize]) noexcept {
    PkzipInitKeys(password, keys);
    PkzipDecryptBuffer(header, kPkzipHeaderSize, keys);
}

void PkzipDecryptBuffer(void* buffer, std::int32_t count, TZAPkzipClassicKeys& keys) noexcept {
    if (count <= 0) return;
    Lane lane{static_cast<std::uint8_t*>(buffer), count, Registers(keys), &keys};
    DecryptSideBySide<1>(Crc32Table(), &lane, count);
    lane.keys.StoreInto(keys);
}

void PkzipDecryptBuffers(std::span<const TZAPkzipStream> streams) noexcept {
    const std::uint32_t* table = Crc32Table();
    std::array<Lane, kPkzipLanes> lanes{};
    std::size_t active = 0;
    std::size_t next = 0;
    for (;;) {
        // A free lane takes the next stream, so all lanes stay busy until the last streams.
        while (active < lanes.size() && next < streams.size()) {
            const TZAPkzipStream& s = streams[next++];
            if (s.Count > 0) lanes[active++] = Lane{s.Data, s.Count, Registers(*s.Keys), s.Keys};
        }
        if (active == 0) return;
        std::int64_t step = lanes[0].left;
        for (std::size_t k = 1; k < active; ++k) step = std::min(step, lanes[k].left);
        switch (active) {
            case 1: DecryptSideBySide<1>(table, lanes.data(), step); break;
            case 2: DecryptSideBySide<2>(table, lanes.data(), step); break;
            case 3: DecryptSideBySide<3>(table, lanes.data(), step); break;
            default: DecryptSideBySide<4>(table, lanes.data(), step); break;
        }
        for (std::size_t k = 0; k < active;) {
            if (lanes[k].left > 0) {
                ++k;
                continue;
            }
            lanes[k].keys.StoreInto(*lanes[k].home);
            lanes[k] = lanes[--active];
        }
    }
}

std::uint8_t PkzipEncryptByte(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept {
    Registers r(keys);
    const std::uint8_t c = r.Encrypt(Crc32Table(), plainByte);
    r.StoreInto(keys);
    return c;
}

void PkzipEncryptBuffer(std::int32_t count, std::int32_t startIndex, void* buffer, TZAPkzipClassicKeys& keys) noexcept {
    if (count <= 0) return;
    auto* p = static_cast<std::uint8_t*>(buffer) + startIndex;
    Registers r(keys);
    const std::uint32_t* table = Crc32Table();
    for (std::int32_t i = 0; i < count; ++i) p[i] = r.Encrypt(table, p[i]);
    r.StoreInto(keys);
}

std::uint8_t PkzipCheckByte(std::uint16_t flags, std::uint16_t time, std::uint32_t crc32) noexcept {
    if (flags & 0x0008u) return static_cast<std::uint8_t>(time >> 8);
    return static_cast<std::uint8_t>(crc32 >> 24);
}

bool CheckPkzipHeader(TStream& source, const AnsiString& password, std::uint16_t flags, std::uint16_t time,
                      std::uint32_t crc32, TZAPkzipClassicKeys& keys) {
    std::uint8_t header[kPkzipHeaderSize];
    source.ReadBuffer(header, kPkzipHeaderSize);
    PkzipDecryptHeader(password, keys, header);
    return header[kPkzipHeaderSize - 1] == PkzipCheckByte(flags, time, crc32);
}

void PkzipEncryptHeader(const AnsiString& password, std::uint16_t flags, std::uint16_t time, std::uint32_t crc32,
                        TZAPkzipClassicKeys& keys, std::uint8_t header[kPkzipHeaderSize]) {
    // The header bytes are the only randomness of the cipher: a predictable header would let a
    // known-plaintext attack start from it, so they come from the OS, never from a seeded generator.
    OsRandomBytes(header, kPkzipHeaderSize - 2);
    const std::uint32_t check = (flags & 0x0008u) ? static_cast<std::uint32_t>(time) << 16 : crc32;
    header[kPkzipHeaderSize - 2] = static_cast<std::uint8_t>(check >> 16);
    header[kPkzipHeaderSize - 1] = static_cast<std::uint8_t>(check >> 24);
    PkzipInitKeys(password, keys);
    PkzipEncryptBuffer(kPkzipHeaderSize, 0, header, keys);
}

}  // namespace folio
