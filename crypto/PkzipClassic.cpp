#include "crypto/PkzipClassic.h"

#include "crypto/Crc32.h"
#include "platform/Random.h"

namespace folio {
namespace {

constexpr std::uint32_t kKey0Start = 0x12345678u;
constexpr std::uint32_t kKey1Start = 0x23456789u;
constexpr std::uint32_t kKey2Start = 0x34567890u;
constexpr std::uint32_t kKey1Multiplier = 134775813u;  // 0x08088405

// The key state in 32-bit registers, for the per-byte loops; loaded from and stored back into the
// 64-bit slots once per call.
struct Registers {
    std::uint32_t k0, k1, k2;
    const std::uint32_t* table;

    explicit Registers(const TZAPkzipClassicKeys& keys)
        : k0(static_cast<std::uint32_t>(keys.Key0)),
          k1(static_cast<std::uint32_t>(keys.Key1)),
          k2(static_cast<std::uint32_t>(keys.Key2)),
          table(Crc32Table()) {}

    void StoreInto(TZAPkzipClassicKeys& keys) const {
        keys.Key0 = k0;
        keys.Key1 = k1;
        keys.Key2 = k2;
    }

    std::uint8_t Keystream() const {
        // Only the low 16 bits of Key2 matter; the product of two 16-bit values fits 32 bits.
        const std::uint32_t t = (k2 | 2u) & 0xFFFFu;
        return static_cast<std::uint8_t>(((t * (t ^ 1u)) & 0xFFFFu) >> 8);
    }

    void Update(std::uint8_t b) {
        k0 = Crc32Step(table, k0, b);
        k1 = (k1 + (k0 & 0xFFu)) * kKey1Multiplier + 1u;
        k2 = Crc32Step(table, k2, static_cast<std::uint8_t>(k1 >> 24));
    }

    std::uint8_t Decrypt(std::uint8_t c) {
        const std::uint8_t p = c ^ Keystream();
        Update(p);
        return p;
    }

    std::uint8_t Encrypt(std::uint8_t p) {
        const std::uint8_t c = p ^ Keystream();
        Update(p);
        return c;
    }
};

}  // namespace

void PkzipInitKeys(const AnsiString& password, TZAPkzipClassicKeys& keys) noexcept {
    keys.Key0 = kKey0Start;
    keys.Key1 = kKey1Start;
    keys.Key2 = kKey2Start;
    Registers r(keys);
    for (char c : password) r.Update(static_cast<std::uint8_t>(c));
    r.StoreInto(keys);
}

void PkzipUpdateKeys(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept {
    Registers r(keys);
    r.Update(plainByte);
    r.StoreInto(keys);
}

std::uint8_t PkzipKeystreamByte(const TZAPkzipClassicKeys& keys) noexcept {
    return Registers(keys).Keystream();
}

void PkzipDecryptHeader(const AnsiString& password, TZAPkzipClassicKeys& keys,
                        std::uint8_t header[kPkzipHeaderSize]) noexcept {
    PkzipInitKeys(password, keys);
    PkzipDecryptBuffer(header, kPkzipHeaderSize, keys);
}

void PkzipDecryptBuffer(void* buffer, std::int32_t count, TZAPkzipClassicKeys& keys) noexcept {
    if (count <= 0) return;
    auto* p = static_cast<std::uint8_t*>(buffer);
    Registers r(keys);
    for (std::int32_t i = 0; i < count; ++i) p[i] = r.Decrypt(p[i]);
    r.StoreInto(keys);
}

std::uint8_t PkzipEncryptByte(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept {
    Registers r(keys);
    const std::uint8_t c = r.Encrypt(plainByte);
    r.StoreInto(keys);
    return c;
}

void PkzipEncryptBuffer(std::int32_t count, std::int32_t startIndex, void* buffer,
                        TZAPkzipClassicKeys& keys) noexcept {
    if (count <= 0) return;
    auto* p = static_cast<std::uint8_t*>(buffer) + startIndex;
    Registers r(keys);
    for (std::int32_t i = 0; i < count; ++i) p[i] = r.Encrypt(p[i]);
    r.StoreInto(keys);
}

std::uint8_t PkzipCheckByte(std::uint16_t flags, std::uint16_t time, std::uint32_t crc32) noexcept {
    if (flags & 0x0008u) return static_cast<std::uint8_t>(time >> 8);
    return static_cast<std::uint8_t>(crc32 >> 24);
}

bool CheckPkzipHeader(TStream& source, const AnsiString& password, std::uint16_t flags,
                      std::uint16_t time, std::uint32_t crc32, TZAPkzipClassicKeys& keys) {
    std::uint8_t header[kPkzipHeaderSize];
    source.ReadBuffer(header, kPkzipHeaderSize);
    PkzipDecryptHeader(password, keys, header);
    return header[kPkzipHeaderSize - 1] == PkzipCheckByte(flags, time, crc32);
}

void PkzipEncryptHeader(const AnsiString& password, std::uint16_t flags, std::uint16_t time,
                        std::uint32_t crc32, TZAPkzipClassicKeys& keys,
                        std::uint8_t header[kPkzipHeaderSize]) {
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
