// SysErrorMessage from the C run-time of Windows. The platform parts report errno values (a
// Windows error code is mapped first), so messages read the same on every system.
#include <cstring>

#include "platform/Exceptions.h"

namespace folio {

String SysErrorMessage(int errorNumber) {
    char buffer[256];
    if (::strerror_s(buffer, sizeof buffer, errorNumber) != 0) buffer[0] = '\0';
    return Utf8ToString(buffer);
}

}  // namespace folio
