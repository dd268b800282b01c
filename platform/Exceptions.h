// The exception hierarchy of the platform layer. Every error of the system is an Exception or a
// subclass; the message is UTF-16 and what() gives it as UTF-8.
#pragma once

#include <exception>
#include <string>

#include "platform/Strings.h"

namespace folio {

class Exception : public std::exception {
public:
    explicit Exception(String message);
    const String& Message() const noexcept { return message_; }
    void SetMessage(String message);
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
};

// Text that is not a valid number ("'%s' is not a valid integer value").
class EConvertError : public Exception {
    using Exception::Exception;
};
// A caller broke a contract (index out of range and similar).
class EArgumentError : public Exception {
    using Exception::Exception;
};
class EListError : public Exception {
    using Exception::Exception;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
// "Cannot open file \"%s\". %s" with the OS reason.
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
// "Cannot create file \"%s\". %s" with the OS reason.
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
// "Stream read error" / "Stream write error", or a more precise OS reason.
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};

// A file-system operation failed; the message names the path and the OS reason.
class EInOutError : public Exception {
public:
    EInOutError(String message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// Text of the OS error number (strerror), as String.
String SysErrorMessage(int errorNumber);

}  // namespace folio
