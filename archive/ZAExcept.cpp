/*
 * Turns a native error number into an exception: ZAErrorCodeOf maps the number to an error code,
 * ZAMessageText gives that code's text, and BuildMessage adds the component name and the number.
 * The failed-check detail travels beside the message, and ZAErrorDetailText words it separately.
 */
#include "archive/ZAExcept.h"

#include "archive/ZAConst.h"

namespace folio {

// The base class is built before the members, so the message looks the error code up itself;
// ErrorCode has no value to read yet.
EZAException::EZAException(std::int32_t NativeErr, const TComponent* Component)
    : Exception(BuildMessage(NativeErr, ZAMessageText(ZAErrorCodeOf(NativeErr)), Component)),
      ErrorCode(ZAErrorCodeOf(NativeErr)), NativeError(NativeErr) {}

EZAException::EZAException(std::int32_t NativeErr, std::initializer_list<FormatArg> Args, const TComponent* Component)
    : Exception(BuildMessage(NativeErr, Format(ZAMessageText(ZAErrorCodeOf(NativeErr)), Args), Component)),
      ErrorCode(ZAErrorCodeOf(NativeErr)), NativeError(NativeErr) {}

// The delegated constructor leaves Detail at None, so it is set afterwards.
EZAException::EZAException(std::int32_t NativeErr, TZAErrorDetail FailedCheck, const TComponent* Component)
    : EZAException(NativeErr, Component) {
    Detail = FailedCheck;
}

String EZAException::BuildMessage(std::int32_t nativeError, const String& text, const TComponent* component) {
    String message = text;
    if (component != nullptr && !component->Name.empty()) {
        // The text goes in as an argument, not as the format, so placeholders still in it stay as
        // they are.
        message = Format(u"%s: %s", {component->Name, message});
    }
    // "%5d" pads with blanks; every blank becomes "0" (also inside a negative number's field).
    String number = Format(u"%5d", {static_cast<std::int64_t>(nativeError)});
    // 48 comes as "   48" and leaves as "00048"; -1 becomes "000-1".
    for (char16_t& c : number) {
        if (c == u' ') c = u'0';
    }
    return message + u" - Native error: " + number;
}

const char* ZAErrorDetailText(TZAErrorDetail Detail) {
    switch (Detail) {
        // None leaves the switch for the empty text at the end, as does a value outside the
        // enumeration.
        case TZAErrorDetail::None: break;
        case TZAErrorDetail::Size: return "size check failed";
        case TZAErrorDetail::Crc32: return "CRC-32 check failed";
        case TZAErrorDetail::AuthenticationCode: return "authentication code check failed";
        case TZAErrorDetail::InflateData: return "invalid deflate data";
        case TZAErrorDetail::TruncatedData: return "the data is cut off";
        case TZAErrorDetail::UnsupportedMethod: return "compression method not supported";
        case TZAErrorDetail::WrongPassword: return "wrong password";
        case TZAErrorDetail::Overlap: return "overlaps another entry (possible zip bomb)";
        case TZAErrorDetail::LocalHeader: return "no local header where the directory says";
    }
    return "";
}

}  // namespace folio
