// AES rounds on the processor's AES-NI instructions (internal to the Rijndael cipher). The round
// keys are laid out as FIPS-197 bytes: the encryption keys, and for decryption the keys of the
// equivalent inverse cipher. Call only when AesNiAvailable() is true.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::aesni {

bool AesNiAvailable() noexcept;

// count blocks of 16 bytes encrypted in place, each on its own.
void EncryptBlocks(const std::uint8_t* roundKeys, int rounds, std::uint8_t* blocks, std::size_t count) noexcept;

// Counter mode over `blocks` whole blocks of data, XORed in place. The counter block is 16 bytes: bytes
// 0 .. 7 a little-endian integer incremented (modulo 2^64) before each block, bytes 8 .. 15 unchanged.
// counter is advanced past the last block; lastKeystream receives the last keystream block.
void CtrXor(const std::uint8_t* roundKeys, int rounds, std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
            std::uint8_t* lastKeystream) noexcept;

// One block decrypted in place with the equivalent-inverse-cipher round keys.
void DecryptBlock(const std::uint8_t* inverseRoundKeys, int rounds, std::uint8_t* block) noexcept;

}  // namespace folio::aesni
