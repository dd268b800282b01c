// Wiping of key material before its memory is released or reused. The stores go through a volatile
// pointer so that the compiler cannot drop them as dead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace folio {

inline void SecureWipe(void* data, std::size_t length) noexcept {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

inline void SecureWipe(std::vector<std::uint8_t>& bytes) noexcept {
    SecureWipe(bytes.data(), bytes.size());
}

inline void SecureWipe(std::string& text) noexcept { SecureWipe(text.data(), text.size()); }

}  // namespace folio
