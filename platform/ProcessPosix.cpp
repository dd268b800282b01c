/*
 * Runs each worker as a forked child, joined to the parent by a socket pair whose one descriptor
 * per side serves both directions. Fill moves bytes from the socket into the channel's buffer,
 * where whole messages are recognised by their length; WaitForMessages polls several channels and
 * fills those that have something to read. Wait reaps the child once and keeps its status for
 * later calls, and the destructor relies on it too.
 */
#include "platform/Process.h"
#include "platform/ProcessSystem.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {

long long detail::WriteSome(int fd, const char* data, std::size_t size) {
    for (;;) {
        // A worker that is gone must not end the parent with SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

namespace {

void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

TMessageChannel::~TMessageChannel() {
    CloseDescriptor(readFd_);
    // Both numbers are the same for a socket pair; a second close could hit an unrelated
    // descriptor that had reused the number.
    if (writeFd_ != readFd_) CloseDescriptor(writeFd_);
}

bool TMessageChannel::Fill(bool block) {
    if (ended_) return false;
    if (!block) {
        pollfd p{readFd_, POLLIN, 0};
        // Nothing to read yet is not the end of the channel, hence true with the buffer unchanged.
        if (::poll(&p, 1, 0) <= 0) return true;
    }
    char chunk[65536];
    for (;;) {
        // One successful read per call, which may bring part of a message or several. A message of
        // 100000 bytes needs at least two, so Receive keeps calling.
        const ssize_t n = ::read(readFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::unique_ptr<TWorkerProcess> TWorkerProcess::Start(TWorkerMain main, const std::string& handover) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw Exception(u"Cannot start a worker process");
    // Text still buffered at the fork would be copied into the child and printed twice, since the
    // child flushes its streams as well.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw Exception(u"Cannot start a worker process");
    }
    if (pid == 0) {
        // A worker ends with its parent, even a parent killed outright: nobody waits for what it
        // would go on writing. (The signal comes when the forking thread ends; the tool forks from
        // its only thread.) A parent gone before the request took effect is seen by getppid.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(detail::kStatusUncaught);
        ::close(ends[0]);
        int status = detail::kStatusUncaught;
        {
            TMessageChannel channel(ends[1], ends[1]);
            status = detail::RunWorkerMain(main, channel, handover);
        }
        // _exit doesn't flush stdio, so the worker's own output has to be written out here.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(ends[1]);
    // The parent has just closed its copy of the child's end; while it held one, reading ends[0]
    // would not reach the end when the worker exits.
    return std::unique_ptr<TWorkerProcess>(
        new TWorkerProcess(pid, std::make_unique<TMessageChannel>(ends[0], ends[0])));
}

TWorkerProcess::~TWorkerProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child, which would otherwise stay behind as a zombie.
        Wait();
    }
}

void TWorkerProcess::Interrupt() {
    // Once the child is reaped, the system may give its pid to another process, which must not get
    // the signal.
    if (!reaped_) ::kill(pid_, SIGINT);
}

int TWorkerProcess::Wait() {
    if (reaped_) return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            raw = 0;
            break;
        }
    }
    reaped_ = true;
    // A worker ended by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 0;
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
    // Messages already in a buffer must be found first: poll sees only the sockets and could wait
    // although one is ready.
    collect();
    if (!ready.empty()) return ready;
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i]->closed_) continue;
        fds.push_back(pollfd{channels[i]->readFd_, POLLIN, 0});
        // Closed channels are left out of fds, so positions shift: with channel 0 closed, fds[0]
        // belongs to channel 1.
        owners.push_back(i);
    }
    if (fds.empty()) return ready;
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return ready;
    for (std::size_t k = 0; k < fds.size(); ++k)
        if (fds[k].revents != 0) channels[owners[k]]->Fill(false);
    // A message that has arrived only in part is not ready, so the result can be empty before the
    // timeout has passed.
    collect();
    return ready;
}

// Workers are forked here: no process starts as one.
std::optional<int> RunIfStartedAsWorker(int, char**, TWorkerMain) { return std::nullopt; }

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because a process may be limited to fewer processors than are
    // online.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace folio
