// CRC-32 on the processor's carry-less multiply (internal to Crc32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::pclmul {

bool Crc32PclmulAvailable() noexcept;

// Advances the raw CRC register (as Crc32Update) over length bytes; length is at least 64 and a
// multiple of 16. Call only when Crc32PclmulAvailable() is true.
std::uint32_t Crc32Fold(std::uint32_t crcRegister, const std::uint8_t* data, std::size_t length) noexcept;

}  // namespace folio::pclmul
