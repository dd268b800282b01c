// Fixtures made once per test run. Under ctest every test runs in a process of its own, so a
// fixture that a peer tool takes a second to make would be made again in each of them. A shared
// folder lives in the build tree (FOLIO_FIXTURE_STORE): the first process that needs a fixture
// makes it there and the others use it as it is. The ctest step fixture_store_reset empties the
// store at the start of every run, and a run of a test executable of its own (without ctest)
// uses a folder named after that executable's build, so fixtures never outlive the code that
// made them. What is in a shared folder is for reading: a test that changes a fixture copies it
// into its own TempDir first.
//
// The host store. The Windows build's tests run under Wine, where zip, 7z and python3 cannot be
// run (Wine starts a Unix program but neither waits for it nor reports its status). So the host
// makes those fixtures first: the environment variable FOLIO_FIXTURE_STORE names a store folder
// that outlives one ctest run, with one folder per test executable named after it alone
// (test_archive, whichever system built it). scripts/test-windows-units empties that folder,
// runs the Linux build's tests of each suite with it set (they make every fixture they use), then
// runs the Windows build's tests with the same setting: they find the fixtures made, and a fixture
// that MakeWithHostTools finds missing there fails the test with a message saying so, instead of
// trying the tool. Fixtures of MakeOnce (no host tool) that the host did not make are made there.
#pragma once

#ifdef _WIN32
#include "platform/Win32Support.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace folio::testing {

class SharedFixtures {
public:
    // The folder name of the store (made when missing).
    explicit SharedFixtures(const std::string& name) : path_(StoreOfThisBuild() + "/" + name) {
        std::filesystem::create_directories(Native(path_));
    }
    ~SharedFixtures() { Unlock(true); }
    SharedFixtures(const SharedFixtures&) = delete;
    SharedFixtures& operator=(const SharedFixtures&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Runs make, which writes File(name) (and may read fixtures made before it), unless a process
    // of this run has done so already. Processes wait for each other while one of them makes a
    // fixture; a make that fails leaves nothing behind that counts as made.
    void MakeOnce(const std::string& name, const std::function<void()>& make) {
        Lock lock(*this);
        const std::string done = File(name) + ".made";
        if (std::filesystem::exists(Native(done))) return;
        std::filesystem::remove_all(Native(File(name)));
        make();
        WriteMarker(done);
    }

    // The same for a fixture that make writes with a host tool (zip, 7z, python3, openssl): on
    // Windows it must be in the host store already, else the test fails saying which fixture the
    // host lacks.
    void MakeWithHostTools(const std::string& name, const std::function<void()>& make) {
#ifdef _WIN32
        Lock lock(*this);
        if (!std::filesystem::exists(Native(File(name) + ".made")))
            throw std::runtime_error(
                "fixture " + File(name) + " is made with a host tool (zip, 7z, python3, openssl), which the Windows " +
                "build cannot run, and the host did not make it: " +
                (HostStore().empty()
                     ? "FOLIO_FIXTURE_STORE is not set (it names the store the Linux tests filled)"
                     : "the Linux tests of this executable must run first with this FOLIO_FIXTURE_STORE") +
                " (scripts/test-windows-units does both)");
        (void)make;
#else
        MakeOnce(name, make);
#endif
    }

private:
    // Holds the folder's lock; nested holds (a fixture made from another) share it.
    class Lock {
    public:
        explicit Lock(SharedFixtures& owner) : owner_(owner) {
            if (owner_.depth_++ > 0) return;
            if (!owner_.LockFolder()) {
                --owner_.depth_;
                throw std::runtime_error("cannot lock the fixture folder " + owner_.path_);
            }
        }
        ~Lock() {
            if (--owner_.depth_ == 0) owner_.Unlock(false);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        SharedFixtures& owner_;
    };

#ifdef _WIN32
    bool LockFolder() {
        if (lock_ == INVALID_HANDLE_VALUE) {
            const std::wstring file = Native(path_ + "/.lock").wstring();
            lock_ = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (lock_ == INVALID_HANDLE_VALUE) return false;
        }
        OVERLAPPED whole{};
        return ::LockFileEx(lock_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    }
    void Unlock(bool close) {
        if (lock_ == INVALID_HANDLE_VALUE) return;
        if (!close) {
            OVERLAPPED whole{};
            ::UnlockFileEx(lock_, 0, MAXDWORD, MAXDWORD, &whole);
            return;
        }
        ::CloseHandle(lock_);
        lock_ = INVALID_HANDLE_VALUE;
    }
    HANDLE lock_ = INVALID_HANDLE_VALUE;
#else
    bool LockFolder() {
        if (lockFd_ < 0) lockFd_ = ::open((path_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX) == 0;
    }
    void Unlock(bool close) {
        if (lockFd_ < 0) return;
        if (!close) {
            ::flock(lockFd_, LOCK_UN);
            return;
        }
        ::close(lockFd_);
        lockFd_ = -1;
    }
    int lockFd_ = -1;
#endif

    static void WriteMarker(const std::string& path) {
        std::ofstream marker(Native(path), std::ios::binary | std::ios::trunc);
        if (!marker) throw std::runtime_error("cannot write " + path);
    }

    // A UTF-8 path as the system's (UTF-16 on Windows), and back.
    static std::filesystem::path Native(const std::string& utf8) { return std::filesystem::path(S(utf8)); }
    static std::string Utf8(const std::filesystem::path& path) { return U8(path.generic_u16string()); }

    // $FOLIO_FIXTURE_STORE/<executable's name> when the variable is set (the host store; whoever
    // sets it empties it), else FOLIO_FIXTURE_STORE/<executable>-<its modification time>.
    static std::string StoreOfThisBuild() {
        namespace fs = std::filesystem;
        const fs::path self(GetExecutablePath());
        const std::string given = HostStore();
        if (!given.empty()) return given + "/" + Utf8(self.stem());
        const auto stamp = fs::last_write_time(self).time_since_epoch().count();
        return std::string(FOLIO_FIXTURE_STORE) + "/" + Utf8(self.filename()) + "-" + std::to_string(stamp);
    }

    static std::string HostStore() {
#ifdef _WIN32
        const wchar_t* value = ::_wgetenv(L"FOLIO_FIXTURE_STORE");
        return value != nullptr ? Utf8(std::filesystem::path(value)) : std::string();
#else
        const char* value = std::getenv("FOLIO_FIXTURE_STORE");
        return value != nullptr ? std::string(value) : std::string();
#endif
    }

    std::string path_;
    int depth_ = 0;
};

}  // namespace folio::testing
