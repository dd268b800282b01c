// Wiping of key material before its memory is released or reused. A compiler barrier after the
// memset tells the compiler the zeroed memory may still be read, so it cannot drop the stores as dead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace folio {

inline void SecureWipe(void* data, std::size_t length) noexcept {
    if (length == 0) return;
    std::memset(data, 0, length);
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

inline void SecureWipe(std::vector<std::uint8_t>& bytes) noexcept { SecureWipe(bytes.data(), bytes.size()); }

inline void SecureWipe(std::string& text) noexcept { SecureWipe(text.data(), text.size()); }

}  // namespace folio
