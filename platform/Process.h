// Worker processes of a command-line tool: forked copies of the running process (on Windows,
// which has no fork, new processes of the same program), each joined to the parent by a channel of
// whole messages. The parent hands out work and answers questions; a worker reports what it did.
// Nothing here is used by the viewer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folio {

struct TWorkerHandles;

// One end of a two-way message channel. Messages arrive whole and in order. Not thread-safe.
class TMessageChannel {
public:
    TMessageChannel(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
    ~TMessageChannel();
    TMessageChannel(const TMessageChannel&) = delete;
    TMessageChannel& operator=(const TMessageChannel&) = delete;

    // Sends one message; false when the other end is gone.
    bool Send(const std::string& message);
    // Waits for the next message; false when the other end closed the channel (or is gone).
    bool Receive(std::string& message);
    // Whether a message (or the end of the channel) can be received without waiting.
    bool Ready() const { return !closed_ && buffered_.size() >= 4 && buffered_.size() >= 4 + PendingLength(); }
    bool Closed() const { return closed_; }
    int ReadDescriptor() const { return readFd_; }

private:
    friend std::vector<std::size_t> WaitForMessages(const std::vector<TMessageChannel*>&, int);
    std::size_t PendingLength() const;
    // Reads what the pipe holds into the buffer (waiting when block); false at its end.
    bool Fill(bool block);

    int readFd_;
    int writeFd_;
    std::string buffered_;
    bool closed_ = false;
    bool ended_ = false;  // the pipe reached its end; what is buffered may still be read
};

// What a worker runs: its end of the channel and the hand-over the parent gave Start (the work,
// as text). Returns the worker's exit status.
using TWorkerMain = int (*)(TMessageChannel& channel, const std::string& handover);

// A worker. On POSIX it is a forked child that calls main and leaves with _exit(status) when main
// returns, so nothing of the parent's state is torn down twice. On Windows it is a new process of
// the running program, started with a private first argument that names the pipes it inherits
// (and nothing else); its entry point hands the run to RunIfStartedAsWorker, which calls main, and
// the hand-over travels on the pipe, never on the command line. An exception leaving main ends
// the worker with status 70. The destructor kills a worker still running and waits for it; a
// worker also ends when the parent does, whatever way the parent goes (on Linux when the thread
// that started it ends: start workers from a thread that outlives them).
class TWorkerProcess {
public:
    // Flushes the standard streams, then starts the worker. Raises Exception when the system refuses.
    static std::unique_ptr<TWorkerProcess> Start(TWorkerMain main, const std::string& handover);
    ~TWorkerProcess();
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    TMessageChannel& Channel() { return *channel_; }
    // Stops the worker as Ctrl-C at the terminal does (POSIX: SIGINT; Windows: the worker's
    // Interrupted() turns true).
    void Interrupt();
    // Waits for the child to end; its exit status, or 128 + the signal that ended it.
    int Wait();

private:
    TWorkerProcess(int pid, std::unique_ptr<TMessageChannel> channel) : pid_(pid), channel_(std::move(channel)) {}
    int pid_;
    bool reaped_ = false;
    int status_ = 0;
    std::unique_ptr<TMessageChannel> channel_;
    std::shared_ptr<TWorkerHandles> handles_;  // Windows: the process, its job and its stop signal
};

// The first thing a program that starts workers does in its entry point: when this process was
// started as a worker (Windows), runs main on the channel to its parent and returns its exit
// status; otherwise (any other command line, and always on POSIX, where workers are forked)
// returns nothing and the program goes on as usual.
std::optional<int> RunIfStartedAsWorker(int argc, char** argv, TWorkerMain main);

// Waits until at least one channel has a message ready or has ended, or timeoutMs passed (-1:
// no limit; returns early with nothing when a signal arrives). Returns the indexes of those
// channels. Closed channels are not waited for.
std::vector<std::size_t> WaitForMessages(const std::vector<TMessageChannel*>& channels, int timeoutMs);

// Processors this process may run on (at least 1).
int ProcessorCount();

}  // namespace folio
