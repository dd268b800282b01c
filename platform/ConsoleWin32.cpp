// The standard streams through the Windows console API: console modes instead of a terminal's
// settings, Ctrl-C through a console control handler, passwords read as UTF-16 and kept as UTF-8.
#include "platform/Win32Support.h"

#include <io.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Console.h"

namespace folio {

namespace {

std::atomic<bool> gInterrupted{false};

// Windows calls this on a thread of its own. TRUE stops the default handling, which would end the
// process; other events, such as closing the console, are passed on with FALSE.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    detail::RaiseInterrupt();
    return TRUE;
}

HANDLE HandleOf(TStdStream stream) {
    switch (stream) {
        case TStdStream::Input: return ::GetStdHandle(STD_INPUT_HANDLE);
        case TStdStream::Output: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case TStdStream::Error: return ::GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

// Puts the console input into character mode without echo and restores the saved mode when it
// goes out of scope.
class TRawConsole {
public:
    explicit TRawConsole(HANDLE input) : input_(input) {
        // Fails when the handle is not a console; active_ then stays false and the destructor
        // leaves the mode alone.
        if (::GetConsoleMode(input_, &saved_) == 0) return;
        // Without ENABLE_PROCESSED_INPUT, Ctrl-C is read as the character 0x03 and raises no
        // control event.
        const DWORD raw = saved_ & ~DWORD{ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT};
        active_ = ::SetConsoleMode(input_, raw) != 0;
    }
    ~TRawConsole() {
        if (active_) ::SetConsoleMode(input_, saved_);
    }
    TRawConsole(const TRawConsole&) = delete;
    TRawConsole& operator=(const TRawConsole&) = delete;
    bool Active() const { return active_; }

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_ = false;
};

void Show(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Expects a whole code point, with surrogates already joined. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Both ends belong to the range.
struct TRange {
    char32_t first, last;
};

bool InRanges(char32_t c, const TRange* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (c >= ranges[i].first && c <= ranges[i].last) return true;
    return false;
}

}  // namespace

bool IsTerminal(TStdStream stream) {
    // Only a console handle has a mode, so a stream redirected to a file or pipe fails here and
    // counts as no terminal.
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
        // The window's edges are inclusive, hence the + 1: Left 0 and Right 119 give 120 columns.
        // The screen buffer itself may be wider than the window.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

int CharacterColumns(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    // The C run-time of Windows has no wcwidth: the wide and the combining ranges of Unicode's
    // East Asian Width and general categories, as a UTF-8 locale's wcwidth has them.
    static const TRange kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},  {0x0610, 0x061A},
                                   {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},  {0x0E47, 0x0E4E},
                                   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},  {0x20D0, 0x20FF},
                                   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
    static const TRange kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
                                   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
                                   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                   {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    // U+0301, a combining accent, ends here with 0; U+4E2D passes on to the wide table and gives
    // 2.
    if (InRanges(c, kZero, std::size(kZero))) return 0;
    if (InRanges(c, kWide, std::size(kWide))) return 2;
    return 1;
}

void detail::RaiseInterrupt() {
    // Set before the read is cancelled, so code woken by the cancelled read already finds
    // Interrupted true.
    gInterrupted.store(true);
    // A read waiting at the console returns, as a read interrupted by SIGINT does.
    ::CancelIoEx(::GetStdHandle(STD_INPUT_HANDLE), nullptr);
}

void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool Interrupted() { return gInterrupted.load(); }

bool ReadMaskedPassword(std::string& password, bool& interrupted, std::size_t maxLength) {
    password.clear();
    interrupted = false;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!IsTerminal(TStdStream::Input)) return false;
    TRawConsole console(input);
    if (!console.Active()) return false;
    // Their sum equals password.size() throughout, which lets Backspace remove exactly one
    // character without decoding UTF-8.
    std::vector<std::size_t> lengths;  // the UTF-8 length of each character typed
    // The first half of a surrogate pair, kept until its second half is read; 0 means none is
    // waiting.
    char16_t pendingHigh = 0;
    for (;;) {
        wchar_t unit = 0;
        DWORD got = 0;
        // A read cancelled by RaiseInterrupt fails here and leaves through the cancelling end of
        // the function.
        if (::ReadConsoleW(input, &unit, 1, &got, nullptr) == 0 || got != 1) break;
        const char16_t c = static_cast<char16_t>(unit);
        if (c == u'\r' || c == u'\n') {
            Show("\n");
            return true;
        }
        // Ctrl-Z (0x1A), the usual end-of-input key on Windows, cancels like Ctrl-D on an empty
        // line; after some text both are ignored as control characters.
        if (c == 0x03 || c == 0x1B || (c == 0x04 && password.empty()) || (c == 0x1A && password.empty())) {
            interrupted = c == 0x03;
            // No control event comes for this key in raw mode, so the flag is set here for the
            // rest of the process.
            if (interrupted) gInterrupted.store(true);
            Show("\n");
            password.clear();
            return false;
        }
        if (c == 0x08 || c == 0x7F) {
            if (!lengths.empty()) {
                // After "a" and "é" the lengths are 1 and 2, so this cuts 3 bytes to 1 and leaves
                // "a".
                password.resize(password.size() - lengths.back());
                lengths.pop_back();
                Show("\b \b");
            }
            continue;
        }
        // ReadConsoleW delivers UTF-16 units, so a character above U+FFFF takes two turns of the
        // loop; nothing is stored or shown after the first.
        if (c >= 0xD800 && c <= 0xDBFF) {
            pendingHigh = c;
            continue;
        }
        char32_t code = c;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            // A second half without a first one stands for no character and is dropped.
            if (pendingHigh == 0) continue;
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (c - 0xDC00);
        }
        // An ordinary character also clears a waiting first half, so it cannot pair with a later
        // unit.
        pendingHigh = 0;
        if (code < 0x20) continue;
        std::string bytes;
        AppendUtf8(bytes, code);
        // A character is taken whole or not at all: with 254 of 255 bytes used, "é" is ignored but
        // "a" still fits.
        if (password.size() + bytes.size() > maxLength) continue;
        password += bytes;
        lengths.push_back(bytes.size());
        Show("*");
    }
    Show("\n");
    password.clear();
    return false;
}

}  // namespace folio
