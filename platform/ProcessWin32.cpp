// Workers of a command-line tool on Windows. Windows has no fork, so a worker is a new process of
// the running program: its first argument is a private marker followed by the handles of its two
// pipe ends and of its stop signal, which it inherits and nothing else (an explicit handle list).
// The work itself, password included, is the first message on the pipe. Each worker sits in a job
// object of its own that kills it when the job's last handle closes, so no worker outlives the
// parent, however the parent ends. The parent's side (hand out work, answer questions, collect
// reports) and the messages are the same on every system.
#include "platform/Win32Support.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "platform/ProcessSystem.h"

namespace folio {

namespace {

// What a worker ended by the parent reports, as one ended by SIGKILL does on POSIX.
constexpr UINT kStatusKilled = 128 + 9;
constexpr DWORD kPipeBuffer = 1 << 20;
constexpr int kReadChunk = 65536;
// The first argument of a worker. No one types it by accident, and a process started with it
// by hand, without the handles it names, refuses to run.
constexpr const char* kWorkerMarker = "::folio-worker";
constexpr const wchar_t* kWorkerMarkerWide = L"::folio-worker";

}  // namespace

long long detail::WriteSome(int fd, const char* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

namespace {

using detail::TWinHandle;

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

[[noreturn]] void RefuseToStart() { throw Exception(u"Cannot start a worker process"); }

// An anonymous pipe; neither end is inheritable yet.
void MakePipe(TWinHandle& readEnd, TWinHandle& writeEnd) {
    HANDLE r = nullptr, w = nullptr;
    if (::CreatePipe(&r, &w, nullptr, kPipeBuffer) == 0) RefuseToStart();
    readEnd.Reset(r);
    writeEnd.Reset(w);
}

// A run-time descriptor that owns handle from now on.
int DescriptorOf(TWinHandle& handle, int mode) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), mode | _O_BINARY);
    if (fd < 0) RefuseToStart();
    (void)handle.Release();
    return fd;
}

std::wstring ThisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) RefuseToStart();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring HandleArgument(HANDLE handle) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)); }

// A job that kills its processes when its last handle closes.
TWinHandle KillOnCloseJob() {
    TWinHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) RefuseToStart();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0)
        RefuseToStart();
    return job;
}

// Marks the handles inheritable for as long as it lives: a process started meanwhile may inherit
// them, and only one that names them in its handle list does.
class TInheritedWhileStarting {
public:
    explicit TInheritedWhileStarting(std::initializer_list<HANDLE> handles) : handles_(handles) {
        for (HANDLE h : handles_)
            if (::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
                Restore();
                RefuseToStart();
            }
    }
    ~TInheritedWhileStarting() { Restore(); }
    TInheritedWhileStarting(const TInheritedWhileStarting&) = delete;
    TInheritedWhileStarting& operator=(const TInheritedWhileStarting&) = delete;
    HANDLE* List() { return handles_.data(); }
    std::size_t Size() const { return handles_.size(); }

private:
    void Restore() {
        for (HANDLE h : handles_) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    std::vector<HANDLE> handles_;
};

// The attribute list of a process that inherits exactly the handles given and, where the system
// can, starts in the job given (Windows 10 does it as it creates the process, so no moment passes
// in which the worker could outlive its parent).
class TStartAttributes {
public:
    TStartAttributes(HANDLE* handles, std::size_t count, HANDLE* job) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (::InitializeProcThreadAttributeList(list_, 2, 0, &size) == 0) {
            list_ = nullptr;
            RefuseToStart();
        }
        if (::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                        nullptr, nullptr) == 0)
            RefuseToStart();
        // Without it the process is put into its job right after it was created, still suspended.
        (void)::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, job, sizeof(HANDLE), nullptr,
                                          nullptr);
    }
    ~TStartAttributes() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    TStartAttributes(const TStartAttributes&) = delete;
    TStartAttributes& operator=(const TStartAttributes&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Whether the process is in the job, or now put into it.
bool InJob(HANDLE job, HANDLE process) {
    BOOL in = FALSE;
    if (::IsProcessInJob(process, job, &in) != 0 && in != FALSE) return true;
    return ::AssignProcessToJobObject(job, process) != 0;
}

}  // namespace

// The parent's hold on a worker: its process, the job that ends it with the parent, and the
// event that tells it to stop.
struct TWorkerHandles {
    TWinHandle process;
    TWinHandle job;
    TWinHandle stop;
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

std::unique_ptr<TWorkerProcess> TWorkerProcess::Start(TWorkerMain, const std::string& handover) {
    TWinHandle toWorkerRead, toWorkerWrite, toParentRead, toParentWrite;
    MakePipe(toWorkerRead, toWorkerWrite);
    MakePipe(toParentRead, toParentWrite);
    auto handles = std::make_shared<TWorkerHandles>();
    handles->stop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handles->stop) RefuseToStart();
    handles->job = KillOnCloseJob();

    std::wstring commandLine = L"\"" + ThisProgram() + L"\" " + kWorkerMarkerWide + L" " +
                               HandleArgument(toWorkerRead.Get()) + L" " + HandleArgument(toParentWrite.Get()) + L" " +
                               HandleArgument(handles->stop.Get());
    std::fflush(stdout);
    std::fflush(stderr);
    PROCESS_INFORMATION started{};
    {
        TInheritedWhileStarting inherited({toWorkerRead.Get(), toParentWrite.Get(), handles->stop.Get()});
        HANDLE job = handles->job.Get();
        TStartAttributes attributes(inherited.List(), inherited.Size(), &job);
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = attributes.Get();
        // Suspended until it is in its job, so that not even its first instruction runs outside it.
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                             EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr, &startup.StartupInfo,
                             &started) == 0)
            RefuseToStart();
    }
    handles->process.Reset(started.hProcess);
    TWinHandle thread(started.hThread);
    if (!InJob(handles->job.Get(), started.hProcess)) {
        ::TerminateProcess(started.hProcess, kStatusKilled);
        ::WaitForSingleObject(started.hProcess, INFINITE);
        RefuseToStart();
    }
    ::ResumeThread(thread.Get());
    // The worker's ends are its own now: with these closed, the parent sees the pipe end when it goes.
    toWorkerRead.Reset(INVALID_HANDLE_VALUE);
    toParentWrite.Reset(INVALID_HANDLE_VALUE);
    const int readFd = DescriptorOf(toParentRead, _O_RDONLY);
    int writeFd = -1;
    try {
        writeFd = DescriptorOf(toWorkerWrite, _O_WRONLY);
    } catch (...) {
        CloseDescriptor(readFd);
        throw;
    }
    auto process =
        std::unique_ptr<TWorkerProcess>(new TWorkerProcess(0, std::make_unique<TMessageChannel>(readFd, writeFd)));
    process->handles_ = std::move(handles);
    // A worker that is gone already has closed its end; the parent learns that from the channel.
    (void)process->Channel().Send(handover);
    return process;
}

TWorkerProcess::~TWorkerProcess() {
    if (!reaped_) {
        if (handles_) ::TerminateProcess(handles_->process.Get(), kStatusKilled);
        Wait();
    }
}

void TWorkerProcess::Interrupt() {
    if (!reaped_ && handles_) ::SetEvent(handles_->stop.Get());
}

int TWorkerProcess::Wait() {
    if (reaped_) return status_;
    DWORD code = detail::kStatusUncaught;
    if (handles_ && ::WaitForSingleObject(handles_->process.Get(), INFINITE) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(handles_->process.Get(), &code);
    reaped_ = true;
    status_ = static_cast<int>(code);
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

namespace {

// The handles a worker's command line names, if they are what a parent gave it.
struct TWorkerArguments {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE stop = nullptr;
};

bool ParseHandle(const char* text, HANDLE& handle) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) return false;
    handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    return true;
}

bool ParseWorkerArguments(char** argv, TWorkerArguments& arguments) {
    if (!ParseHandle(argv[2], arguments.input) || !ParseHandle(argv[3], arguments.output) ||
        !ParseHandle(argv[4], arguments.stop))
        return false;
    return ::GetFileType(arguments.input) == FILE_TYPE_PIPE && ::GetFileType(arguments.output) == FILE_TYPE_PIPE &&
           ::WaitForSingleObject(arguments.stop, 0) != WAIT_FAILED;
}

void CALLBACK OnStopSignalled(void*, BOOLEAN) { detail::RaiseInterrupt(); }

// Turns Interrupted() true when the parent signals stop, for as long as it lives.
class TStopWatch {
public:
    explicit TStopWatch(HANDLE stop) : stop_(stop) {
        if (::RegisterWaitForSingleObject(&wait_, stop_.Get(), OnStopSignalled, nullptr, INFINITE,
                                          WT_EXECUTEONLYONCE) == 0)
            wait_ = nullptr;
    }
    ~TStopWatch() {
        // Waits for a callback under way, so that it never sees a closed handle.
        if (wait_ != nullptr) ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    }
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

private:
    TWinHandle stop_;
    HANDLE wait_ = nullptr;
};

}  // namespace

std::optional<int> RunIfStartedAsWorker(int argc, char** argv, TWorkerMain main) {
    if (argc != 5 || std::strcmp(argv[1], kWorkerMarker) != 0) return std::nullopt;
    TWorkerArguments arguments;
    if (!ParseWorkerArguments(argv, arguments)) {
        std::fputs("this command line is for a worker process, which only the program itself starts\n", stderr);
        return detail::kStatusUncaught;
    }
    CatchInterrupts();
    TStopWatch stopWatch(arguments.stop);
    int status = detail::kStatusUncaught;
    {
        TWinHandle input(arguments.input), output(arguments.output);
        const int readFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(input.Get()), _O_RDONLY | _O_BINARY);
        if (readFd < 0) return detail::kStatusUncaught;
        (void)input.Release();
        const int writeFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(output.Get()), _O_WRONLY | _O_BINARY);
        if (writeFd < 0) {
            CloseDescriptor(readFd);
            return detail::kStatusUncaught;
        }
        (void)output.Release();
        TMessageChannel channel(readFd, writeFd);
        std::string handover;
        if (channel.Receive(handover)) status = detail::RunWorkerMain(main, channel, handover);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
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
