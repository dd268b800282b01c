// Code-page conversion through the Windows calls, and the pages of this process from the system
// (GetACP, GetOEMCP): the OEM-to-ANSI step is Windows' own there.
#include "platform/Win32Support.h"

#include "platform/CodePage.h"
#include "platform/CodePageSystem.h"
#include "platform/Exceptions.h"

namespace folio {

namespace {

[[noreturn]] void RaiseUnconvertible(int codePage) {
    throw EConvertError(Format(u"Code page %d is not supported", {static_cast<std::int64_t>(codePage)}));
}

}  // namespace

TCodePages detail::SystemCodePages() {
    const int ansi = static_cast<int>(::GetACP());
    const int oem = static_cast<int>(::GetOEMCP());
    return {ansi, oem, oem};
}

String detail::SystemBytesToString(const AnsiString& bytes, int codePage) {
    if (bytes.empty()) return String();
    const auto page = static_cast<UINT>(codePage);
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) RaiseUnconvertible(codePage);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(), length);
    return FromWide(wide);
}

AnsiString detail::SystemStringToBytes(const String& text, int codePage) {
    if (text.empty()) return AnsiString();
    const auto page = static_cast<UINT>(codePage);
    const std::wstring wide = Wide(text);
    const int size = static_cast<int>(wide.size());
    // No best-fit letters: a character the page lacks becomes "?", never a look-alike.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int length = ::WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, "?", nullptr);
    if (length <= 0) RaiseUnconvertible(codePage);
    AnsiString out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(page, flags, wide.data(), size, out.data(), length, "?", nullptr);
    return out;
}

}  // namespace folio
