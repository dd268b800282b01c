/*
 * Keeps the UTF-8 copy in step with the message, so what() needs no conversion.
 */
#include "platform/Exceptions.h"

namespace folio {

// message_ is declared before utf8_, so the conversion reads the stored text, not the moved-from
// parameter.
Exception::Exception(String message) : message_(std::move(message)), utf8_(StringToUtf8(message_)) {}

void Exception::SetMessage(String message) {
    message_ = std::move(message);
    utf8_ = StringToUtf8(message_);
}

}  // namespace folio
