/*
 * Answers questions about the standard streams through POSIX calls and reads a password byte by
 * byte. One atomic flag ties the parts together: the SIGINT handler and the password loop set it,
 * ReadByte and Interrupted look at it. ReadMaskedPassword holds a TRawTerminal until it returns,
 * so the saved settings come back on each way out. SIGINT reaches the flag only after
 * CatchInterrupts has installed the handler.
 */
#include "platform/Console.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace folio {

namespace {

std::atomic<bool> gInterrupted{false};

void OnInterruptSignal(int) { gInterrupted.store(true); }

int DescriptorOf(TStdStream stream) {
    switch (stream) {
        case TStdStream::Input: return STDIN_FILENO;
        case TStdStream::Output: return STDOUT_FILENO;
        case TStdStream::Error: return STDERR_FILENO;
    }
    return -1;
}

// Puts the terminal into character mode without echo and restores the saved settings when it
// goes out of scope.
class TRawTerminal {
public:
    explicit TRawTerminal(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios raw = saved_;
        // Without ISIG, Ctrl-C arrives as the byte 0x03 instead of raising SIGINT; without ICANON,
        // bytes come before Enter and Backspace is left to the reading loop.
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSAFLUSH also drops input typed but not yet read. If the change fails, active_ stays
        // false and the destructor restores nothing.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
    }
    ~TRawTerminal() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    TRawTerminal(const TRawTerminal&) = delete;
    TRawTerminal& operator=(const TRawTerminal&) = delete;
    bool Active() const { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

bool ReadByte(int fd, unsigned char& byte) {
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return true;
        // A signal other than the caught interrupt only restarts the read; once the flag is set,
        // the read ends as it does at end of input.
        if (n < 0 && errno == EINTR && !gInterrupted.load()) continue;
        return false;
    }
}

void Show(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace

bool IsTerminal(TStdStream stream) { return ::isatty(DescriptorOf(stream)) == 1; }

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int CharacterColumns(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    // The C locale knows no widths beyond ASCII; C.UTF-8 is always there on glibc.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return 1;
    // uselocale affects the calling thread alone, so other threads keep their locale during the
    // lookup.
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(previous);
    return width < 0 ? 1 : width;
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read at the terminal returns with EINTR
    ::sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return gInterrupted.load(); }

bool ReadMaskedPassword(std::string& password, bool& interrupted, std::size_t maxLength) {
    password.clear();
    interrupted = false;
    if (!IsTerminal(TStdStream::Input)) return false;
    TRawTerminal terminal(STDIN_FILENO);
    if (!terminal.Active()) return false;
    for (unsigned char c = 0;;) {
        if (!ReadByte(STDIN_FILENO, c)) break;
        if (c == '\r' || c == '\n') {
            Show("\n");
            return true;
        }
        // Ctrl-D after some text does not cancel: it falls through to the control-character test
        // below and is ignored.
        if (c == 0x03 || c == 0x1B || (c == 0x04 && password.empty())) {
            interrupted = c == 0x03;
            // The handler does not run for this key while ISIG is off, so the flag is set here.
            if (interrupted) gInterrupted.store(true);
            Show("\n");
            password.clear();
            return false;
        }
        if (c == 0x7F || c == 0x08) {
            // Take back one character: its UTF-8 continuation bytes and its lead byte.
            while (!password.empty() && (static_cast<unsigned char>(password.back()) & 0xC0) == 0x80)
                password.pop_back();
            // The lead byte is left now: for "é" (C3 A9) the loop removed A9, this removes C3, and
            // one star is wiped.
            if (!password.empty()) {
                password.pop_back();
                Show("\b \b");
            }
            continue;
        }
        if (c < 0x20 || password.size() >= maxLength) continue;
        password += static_cast<char>(c);
        // Only a byte that starts a character shows a star, so the two bytes of "é" give one.
        if ((c & 0xC0) != 0x80) Show("*");
    }
    // Reached when no more bytes can be read; a partly typed password is not handed back.
    Show("\n");
    password.clear();
    return false;
}

}  // namespace folio
