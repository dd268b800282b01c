// Worker processes of a command-line tool: forked copies of the running process (on Windows,
// which has no fork, threads of it), each joined to the parent by a channel of whole messages. The parent hands out work and answers questions; a
// worker reports what it did. Nothing here is used by the viewer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace folio {

struct TWorkerThread;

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

// A forked worker. The child runs body with its end of the channel and leaves with _exit(status)
// when body returns, so nothing of the parent's state is torn down twice; an exception leaving
// body ends the child with status 70. The destructor kills a child still running and reaps it.
class TWorkerProcess {
public:
    // Flushes the standard streams, then forks. Raises Exception when the system refuses.
    static std::unique_ptr<TWorkerProcess> Start(const std::function<int(TMessageChannel&)>& body);
    ~TWorkerProcess();
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    TMessageChannel& Channel() { return *channel_; }
    // Sends SIGINT, as Ctrl-C at the terminal does.
    void Interrupt();
    // Waits for the child to end; its exit status, or 128 + the signal that ended it.
    int Wait();

private:
    TWorkerProcess(int pid, std::unique_ptr<TMessageChannel> channel) : pid_(pid), channel_(std::move(channel)) {}
    int pid_;
    bool reaped_ = false;
    int status_ = 0;
    std::unique_ptr<TMessageChannel> channel_;
    std::shared_ptr<TWorkerThread> thread_;  // Windows: the thread that runs the worker
};

// Waits until at least one channel has a message ready or has ended, or timeoutMs passed (-1:
// no limit; returns early with nothing when a signal arrives). Returns the indexes of those
// channels. Closed channels are not waited for.
std::vector<std::size_t> WaitForMessages(const std::vector<TMessageChannel*>& channels, int timeoutMs);

// Processors this process may run on (at least 1).
int ProcessorCount();

}  // namespace folio
