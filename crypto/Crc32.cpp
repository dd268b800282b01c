#include "crypto/Crc32.h"

#include <zlib.h>

#include <climits>
#include <type_traits>

namespace folio {

static_assert(sizeof(z_crc_t) == sizeof(std::uint32_t) && std::is_unsigned_v<z_crc_t>,
              "zlib's CRC table must hold 32-bit unsigned entries");

const std::uint32_t* Crc32Table() noexcept {
    // zlib's own table: the data check (zlib's crc32) and the PKWARE key update read the same one.
    static const std::uint32_t* const table = reinterpret_cast<const std::uint32_t*>(get_crc_table());
    return table;
}

std::uint32_t Crc32Update(std::uint32_t crcRegister, const void* data, std::size_t length) noexcept {
    // zlib complements on entry and on exit; undo both to carry a raw register.
    auto bytes = static_cast<const Bytef*>(data);
    return ~static_cast<std::uint32_t>(crc32_z(~crcRegister & 0xFFFFFFFFul, bytes, length));
}

std::uint32_t Crc32(const void* data, std::size_t length) noexcept {
    return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

}  // namespace folio
