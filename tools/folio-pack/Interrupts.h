// Ctrl-C (SIGINT) and SIGTERM while a book is being written. The handlers only note the signal;
// the packer's streams look at the note before every read and write and raise EPackInterrupted,
// so the temporary book is deleted by its owner on the way out like after any other failure. The
// caller then ends the process by the same signal (RaiseAgain), so whoever started it sees how it
// ended. SIGKILL cannot be caught, and leaves the temporary file behind.
#pragma once

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace folio::pack {

class EPackInterrupted : public Exception {
public:
    explicit EPackInterrupted(int signal);
    int Signal() const { return signal_; }

private:
    int signal_;
};

// Catches SIGINT and SIGTERM while it lives (a signal that was ignored when it was made, as in a
// background job of a shell, stays ignored) and puts the earlier handlers back when it goes.
class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
    void (*previous_[2])(int) = {};
};

// Raises EPackInterrupted when a caught signal has arrived.
void ThrowIfInterrupted();

// Ends the process by signal with its default action.
[[noreturn]] void RaiseAgain(int signal);

// A stream that raises EPackInterrupted before each read and write once a signal has arrived, and
// otherwise passes everything to inner.
class TInterruptibleStream : public TStream {
public:
    explicit TInterruptibleStream(TStream& inner) : inner_(inner) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    std::int64_t Size() override { return inner_.Size(); }

private:
    TStream& inner_;
};

}  // namespace folio::pack
