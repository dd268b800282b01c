// OsRandomBytes from the kernel's generator (getrandom).
#include <sys/random.h>

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/Random.h"

namespace folio {

void OsRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // The kernel may return fewer bytes than asked for, so the loop advances by what arrived.
        const ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything; ask again for the same
            // bytes.
            if (errno == EINTR) continue;
            throw Exception(u"Cannot read random bytes from the system. " + SysErrorMessage(errno));
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace folio
