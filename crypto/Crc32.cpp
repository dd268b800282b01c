#include "crypto/Crc32.h"

#include "crypto/Crc32Pclmul.h"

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
    auto bytes = static_cast<const std::uint8_t*>(data);
    // Carry-less multiplication folds whole 16-byte pieces several times faster than the table.
    if (length >= 64 && pclmul::Crc32PclmulAvailable()) {
        const std::size_t folded = length & ~static_cast<std::size_t>(15);
        crcRegister = pclmul::Crc32Fold(crcRegister, bytes, folded);
        bytes += folded;
        length -= folded;
        if (length == 0) return crcRegister;
    }
    // zlib complements on entry and on exit; undo both to carry a raw register.
    return ~static_cast<std::uint32_t>(crc32_z(~crcRegister & 0xFFFFFFFFul, bytes, length));
}

std::uint32_t Crc32(const void* data, std::size_t length) noexcept {
    return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

}  // namespace folio
