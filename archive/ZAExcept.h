// EZAException: the one exception the archiver raises for its own failures. It carries the raising
// site's native error number (named in archive/ZAErrors.h), the public error code mapped from it and
// a detail saying which check failed, and builds its message from the message table
// (archive/ZAConst.h); the detail never enters the message.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "archive/ZAErrors.h"
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {

class EZAException : public Exception {
public:
    // Message: "<component name>: " (only when a component with a non-empty name is given), the
    // table text of the native number's error code with its placeholders left as they are, then
    // " - Native error: " and the native number as five digits with leading zeros. Any native
    // number is accepted; one outside the table gives error code 0 ("Unknown error").
    EZAException(std::int32_t NativeErr, const TComponent* Component);
    // As above, with the table text formatted with Args first ("%s" a string, "%d" an integer).
    EZAException(std::int32_t NativeErr, std::initializer_list<FormatArg> Args, const TComponent* Component);
    // As the first, with FailedCheck as the detail; the message is the same.
    EZAException(std::int32_t NativeErr, TZAErrorDetail FailedCheck, const TComponent* Component);

    std::int32_t ErrorCode = 0;                    // index into the message table, 0 .. 40
    std::int32_t NativeError = 0;                  // number given by the raising site
    TZAErrorDetail Detail = TZAErrorDetail::None;  // the failed check, where the site knows it

private:
    static String BuildMessage(std::int32_t nativeError, const String& text, const TComponent* component);
};

}  // namespace folio
