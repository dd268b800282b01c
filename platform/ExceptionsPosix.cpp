// SysErrorMessage from the C library of POSIX systems.
#include <cstring>

#include "platform/Exceptions.h"

namespace folio {

String SysErrorMessage(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return Utf8ToString(text);
}

}  // namespace folio
