#include "platform/Exceptions.h"

#include <cstring>

namespace folio {

Exception::Exception(String message) : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}

void Exception::SetMessage(String message) {
    message_ = std::move(message);
    utf8_ = StringToUtf8(message_);
}

String SysErrorMessage(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return Utf8ToString(text);
}

}  // namespace folio
