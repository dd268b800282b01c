// OsRandomBytes from the system's preferred generator (BCryptGenRandom).
#include "platform/Win32Support.h"

#include <bcrypt.h>

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Random.h"

namespace folio {

void OsRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // The API takes its length as a 32-bit ULONG, so a larger size_t count is split into
        // pieces of at most 1 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 0x40000000));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Negative NTSTATUS values are errors. The status is not an errno value, so the message
        // uses EIO.
        if (status < 0) throw Exception(u"Cannot read random bytes from the system. " + SysErrorMessage(EIO));
        out += chunk;
        count -= chunk;
    }
}

}  // namespace folio
