// CRC-32 of ZIP (reflected polynomial 0xEDB88320). One table serves both the data check of
// extracted entries and the key update of the traditional PKWARE cipher, so both always agree; bulk
// updates may fold with carry-less multiplication, which gives the same CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio {

// The 256-entry CRC-32 table (entry 1 is 0x77073096). The table is static and read-only; the
// pointer stays valid for the life of the program and may be read from any thread.
const std::uint32_t* Crc32Table() noexcept;

// One table step over one byte: T[(k xor b) and 0xFF] xor (k shr 8). table must be Crc32Table().
inline std::uint32_t Crc32Step(const std::uint32_t* table, std::uint32_t k, std::uint8_t b) noexcept {
    return table[(k ^ b) & 0xFFu] ^ (k >> 8);
}

// Advances a running CRC register over length bytes. The register starts at 0xFFFFFFFF and the
// caller complements it at the end (register xor 0xFFFFFFFF is the CRC-32 of all bytes so far).
// Equivalent to length applications of Crc32Step, only much faster: with PCLMULQDQ where the
// processor has it, with zlib's table code otherwise.
std::uint32_t Crc32Update(std::uint32_t crcRegister, const void* data, std::size_t length) noexcept;

// The finished CRC-32 of one buffer (CRC-32("123456789") = 0xCBF43926).
std::uint32_t Crc32(const void* data, std::size_t length) noexcept;

}  // namespace folio
