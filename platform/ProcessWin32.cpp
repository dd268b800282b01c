// Workers of a command-line tool on Windows. Windows has no fork, so a worker cannot start as a
// copy of the running process; here it runs body on a thread of its own, joined to the parent by
// a pair of anonymous pipes that carry the same whole messages as on POSIX. The parent's side
// (hand out work, answer questions, collect reports) is the same on every system.
#include "platform/Win32Support.h"

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "platform/ProcessSystem.h"

namespace folio {

namespace {

constexpr int kStatusUncaught = 70;
constexpr int kReadChunk = 65536;

}  // namespace

bool detail::WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const int n = ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

void CloseDescriptor(int fd) {
    if (fd >= 0) ::_close(fd);
}

// Bytes waiting in the pipe behind fd, or -1 when its other end is gone.
long long PipeBytesWaiting(int fd) {
    DWORD available = 0;
    if (::PeekNamedPipe(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), nullptr, 0, nullptr, &available, nullptr) == 0)
        return -1;
    return available;
}

// One anonymous pipe as two run-time descriptors.
bool MakePipe(int& readFd, int& writeFd) {
    int fds[2];
    if (::_pipe(fds, 1 << 20, _O_BINARY | _O_NOINHERIT) != 0) return false;
    readFd = fds[0];
    writeFd = fds[1];
    return true;
}

}  // namespace

// The worker's state shared with its thread.
struct TWorkerThread {
    std::thread thread;
    int status = kStatusUncaught;
};

TMessageChannel::~TMessageChannel() {
    CloseDescriptor(readFd_);
    if (writeFd_ != readFd_) CloseDescriptor(writeFd_);
}

bool TMessageChannel::Fill(bool block) {
    if (ended_) return false;
    if (!block && PipeBytesWaiting(readFd_) == 0) return true;
    char chunk[kReadChunk];
    const int n = ::_read(readFd_, chunk, sizeof chunk);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::unique_ptr<TWorkerProcess> TWorkerProcess::Start(const std::function<int(TMessageChannel&)>& body) {
    int toWorkerRead = -1, toWorkerWrite = -1, toParentRead = -1, toParentWrite = -1;
    if (!MakePipe(toWorkerRead, toWorkerWrite)) throw Exception(u"Cannot start a worker process");
    if (!MakePipe(toParentRead, toParentWrite)) {
        CloseDescriptor(toWorkerRead);
        CloseDescriptor(toWorkerWrite);
        throw Exception(u"Cannot start a worker process");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    auto worker = std::make_shared<TWorkerThread>();
    try {
        worker->thread = std::thread([worker, body, toWorkerRead, toParentWrite]() {
            int status = kStatusUncaught;
            {
                TMessageChannel channel(toWorkerRead, toParentWrite);
                try {
                    status = body(channel);
                } catch (...) {
                    status = kStatusUncaught;
                }
            }
            worker->status = status;
        });
    } catch (const std::system_error&) {
        for (const int fd : {toWorkerRead, toWorkerWrite, toParentRead, toParentWrite}) CloseDescriptor(fd);
        throw Exception(u"Cannot start a worker process");
    }
    auto process = std::unique_ptr<TWorkerProcess>(
        new TWorkerProcess(0, std::make_unique<TMessageChannel>(toParentRead, toWorkerWrite)));
    process->thread_ = std::move(worker);
    return process;
}

TWorkerProcess::~TWorkerProcess() {
    if (!reaped_) {
        // Closing the parent's ends lets a worker waiting for an answer see the channel end.
        channel_.reset();
        Wait();
    }
}

void TWorkerProcess::Interrupt() {
    // Ctrl-C reaches the whole process: the worker's thread sees the same interrupted flag.
}

int TWorkerProcess::Wait() {
    if (reaped_) return status_;
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
    reaped_ = true;
    status_ = thread_ ? thread_->status : 0;
    return status_;
}

std::vector<std::size_t> WaitForMessages(const std::vector<TMessageChannel*>& channels, int timeoutMs) {
    std::vector<std::size_t> ready;
    auto collect = [&]() {
        ready.clear();
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const TMessageChannel& c = *channels[i];
            if (!c.closed_ && (c.ended_ || c.Ready())) ready.push_back(i);
        }
    };
    // Anonymous pipes cannot be waited on together: look at each in turn, a little longer
    // between looks while nothing comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int pause = 1;
    for (;;) {
        bool open = false;
        for (TMessageChannel* c : channels) {
            if (c->closed_ || c->ended_) continue;
            open = true;
            if (PipeBytesWaiting(c->readFd_) != 0) c->Fill(true);  // data, or the end of the pipe
        }
        collect();
        if (!ready.empty() || !open) return ready;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return ready;
        ::Sleep(static_cast<DWORD>(pause));
        pause = std::min(pause * 2, 16);
    }
}

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return static_cast<int>(__builtin_popcountll(process));
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace folio
