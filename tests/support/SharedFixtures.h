// Fixtures made once per test run. Under ctest every test runs in a process of its own, so a
// fixture that a peer tool takes a second to make would be made again in each of them. A shared
// folder lives in the build tree (FOLIO_FIXTURE_STORE): the first process that needs a fixture
// makes it there and the others use it as it is. The ctest step fixture_store_reset empties the
// store at the start of every run, and a run of a test executable of its own (without ctest)
// uses a folder named after that executable's build, so fixtures never outlive the code that
// made them. What is in a shared folder is for reading: a test that changes a fixture copies it
// into its own TempDir first.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace folio::testing {

class SharedFixtures {
public:
    // The folder name of the store (made when missing).
    explicit SharedFixtures(const std::string& name) : path_(StoreOfThisBuild() + "/" + name) {
        std::filesystem::create_directories(path_);
    }
    ~SharedFixtures() {
        if (lockFd_ >= 0) ::close(lockFd_);
    }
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
        if (std::filesystem::exists(done)) return;
        std::filesystem::remove_all(File(name));
        make();
        WriteMarker(done);
    }

private:
    // Holds the folder's lock; nested holds (a fixture made from another) share it.
    class Lock {
    public:
        explicit Lock(SharedFixtures& owner) : owner_(owner) {
            if (owner_.depth_++ > 0) return;
            if (owner_.lockFd_ < 0)
                owner_.lockFd_ = ::open((owner_.path_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (owner_.lockFd_ < 0 || ::flock(owner_.lockFd_, LOCK_EX) != 0) {
                --owner_.depth_;
                throw std::runtime_error("cannot lock the fixture folder " + owner_.path_);
            }
        }
        ~Lock() {
            if (--owner_.depth_ == 0) ::flock(owner_.lockFd_, LOCK_UN);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        SharedFixtures& owner_;
    };

    static void WriteMarker(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write " + path);
        ::close(fd);
    }

    // FOLIO_FIXTURE_STORE/<executable>-<its modification time>.
    static std::string StoreOfThisBuild() {
        namespace fs = std::filesystem;
        const fs::path self = fs::read_symlink("/proc/self/exe");
        const auto stamp = fs::last_write_time(self).time_since_epoch().count();
        return std::string(FOLIO_FIXTURE_STORE) + "/" + self.filename().string() + "-" + std::to_string(stamp);
    }

    std::string path_;
    int lockFd_ = -1;
    int depth_ = 0;
};

}  // namespace folio::testing
