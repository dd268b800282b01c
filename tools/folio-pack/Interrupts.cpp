/*
 * Turns SIGINT and SIGTERM into an exception raised at the next stream read or write. The guard
 * installs a handler that stores the signal number, and the stream wrapper checks that number
 * before passing a call on.
 */
#include "tools/folio-pack/Interrupts.h"

#include <csignal>
#include <cstdlib>
#include <iterator>

namespace folio::pack {

namespace {

// This type can be written safely from a signal handler. It is not reset, so once set each later
// check raises again.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void NoteSignal(int signal) { gSignal = signal; }

constexpr int kCaught[] = {SIGINT, SIGTERM};

}  // namespace

EPackInterrupted::EPackInterrupted(int signal)
    : Exception(signal == SIGTERM ? u"terminated" : u"interrupted"), signal_(signal) {}

TInterruptGuard::TInterruptGuard() {
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        previous_[i] = std::signal(kCaught[i], NoteSignal);
        // Puts the ignored state back, since signal() reports the old handler only by replacing
        // it.
        if (previous_[i] == SIG_IGN) std::signal(kCaught[i], SIG_IGN);
    }
}

TInterruptGuard::~TInterruptGuard() {
    for (std::size_t i = 0; i < std::size(kCaught); ++i)
        if (previous_[i] != SIG_ERR) std::signal(kCaught[i], previous_[i]);
}

void ThrowIfInterrupted() {
    if (const int signal = gSignal; signal != 0) throw EPackInterrupted(signal);
}

void RaiseAgain(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // SIGINT, number 2, gives exit status 130.
    std::_Exit(128 + signal);  // only if the signal is blocked
}

std::int64_t TInterruptibleStream::Read(void* buffer, std::int64_t count) {
    ThrowIfInterrupted();
    return inner_.Read(buffer, count);
}

std::int64_t TInterruptibleStream::Write(const void* buffer, std::int64_t count) {
    ThrowIfInterrupted();
    return inner_.Write(buffer, count);
}

}  // namespace folio::pack
