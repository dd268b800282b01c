// A program started from a file and kept running while the object lives (killed and reaped when
// it goes), its output thrown away: for tests of what a system allows on the file of a program
// being run. POSIX: fork and exec; Windows: CreateProcessW.
#pragma once

#ifdef _WIN32
#include "platform/Win32Support.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Strings.h"

namespace folio::testing {

class RunningProgram {
public:
    RunningProgram(const std::string& path, const std::vector<std::string>& arguments) { Start(path, arguments); }
    ~RunningProgram() { Stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

private:
#ifdef _WIN32
    void Start(const std::string& path, const std::vector<std::string>& arguments) {
        const std::wstring program = detail::WidePath(S(path));
        std::wstring line = L"\"" + program + L"\"";
        for (const std::string& argument : arguments) line += L" \"" + detail::Wide(S(argument)) + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
        PROCESS_INFORMATION process{};
        const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                              nullptr, nullptr, &startup, &process);
        if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
        if (!started) throw std::runtime_error("cannot start " + path);
        ::CloseHandle(process.hThread);
        process_ = process.hProcess;
    }
    void Stop() {
        if (process_ == nullptr) return;
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
        process_ = nullptr;
    }
    HANDLE process_ = nullptr;
#else
    void Start(const std::string& path, const std::vector<std::string>& arguments) {
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start " + path);
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        // The file counts as being run once the child has replaced itself with it.
        const std::filesystem::path running = std::filesystem::canonical(path);
        const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
        for (int waited = 0; waited < 500; ++waited) {
            std::error_code ec;
            if (std::filesystem::read_symlink(exe, ec) == running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stop();
        throw std::runtime_error(path + " did not start");
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
#endif
};

}  // namespace folio::testing
