// TFileStream on POSIX descriptors.
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/StreamsSystem.h"

namespace folio {

// ---------------------------------------------------------------------------------------------
// TFileStream

namespace {

// The largest transfer one read(2)/write(2) call makes on Linux.
constexpr std::int64_t kMaxTransfer = 0x7FFFF000;

// Device and inode of the program this process runs, read once (the link keeps naming the file
// that was started even when its path is replaced later). {0, 0} when /proc is not there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

const FileIdentity& RunningExecutable() {
    static const FileIdentity identity = [] {
        struct stat st;
        FileIdentity id;
        if (::stat("/proc/self/exe", &st) == 0) id = {st.st_dev, st.st_ino};
        return id;
    }();
    return identity;
}

// A file being run cannot be opened for writing (ETXTBSY), and callers rely on that; not every
// kernel refuses it, so the check is made here too.
bool IsRunningExecutable(const struct stat& st) {
    const FileIdentity& self = RunningExecutable();
    return self.inode != 0 && st.st_dev == self.device && st.st_ino == self.inode;
}

// open(2) flags for a file-mode word; -1 for an access nibble that names no access.
int OpenFlagsFor(std::uint16_t mode) {
    if ((mode & fmCreate) == fmCreate) return O_CLOEXEC | O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x000F) {
        case fmOpenRead: return O_CLOEXEC | O_RDONLY;
        case fmOpenWrite: return O_CLOEXEC | O_WRONLY;
        case fmOpenReadWrite: return O_CLOEXEC | O_RDWR;
        default: return -1;
    }
}

// Why an opened descriptor may not be used as this stream, or 0.
int RefusalFor(int fd, bool writing) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (writing && IsRunningExecutable(st)) return ETXTBSY;
    return 0;
}

}  // namespace

TFileStream::TFileStream(const String& fileName, std::uint16_t mode) : fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    const int flags = OpenFlagsFor(mode);
    if (flags < 0) detail::RaiseOpen(false, fileName, EINVAL);
    const std::string host = ToHostPath(fileName);
    if (create) {
        // Checked before open, because O_TRUNC would already have cut the running program.
        struct stat existing;
        if (::stat(host.c_str(), &existing) == 0 && IsRunningExecutable(existing))
            detail::RaiseOpen(true, fileName, ETXTBSY);
    }
    do {
        fd_ = ::open(host.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) detail::RaiseOpen(create, fileName, errno);
    if (const int refusal = RefusalFor(fd_, (flags & O_ACCMODE) != O_RDONLY); refusal != 0) {
        ::close(fd_);
        fd_ = -1;
        detail::RaiseOpen(create, fileName, refusal);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd_, out + total, static_cast<std::size_t>(std::min(count - total, kMaxTransfer)));
        if (got < 0) {
            if (errno == EINTR) continue;
            if (total > 0) break;  // report what was read; the error comes back on the next call
            throw EReadError(SysErrorMessage(errno));
        }
        if (got == 0) break;  // end of file
        total += got;
    }
    return total;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < count) {
        const ssize_t put = ::write(fd_, in + total, static_cast<std::size_t>(std::min(count - total, kMaxTransfer)));
        if (put < 0) {
            if (errno == EINTR) continue;
            // A full device gives a short count; the caller decides (WriteBuffer raises).
            if (total > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            throw EWriteError(SysErrorMessage(errno));
        }
        if (put == 0) break;
        total += put;
    }
    return total;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = detail::SeekWhence(origin);
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (result < 0) throw EStreamError(SysErrorMessage(errno));
    return result;
}

std::int64_t TFileStream::Size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw EStreamError(SysErrorMessage(errno));
    if (S_ISREG(st.st_mode)) return st.st_size;
    return TStream::Size();  // a device: ask by seeking
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw EStreamError(SysErrorMessage(EINVAL));
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(newSize));
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw EStreamError(SysErrorMessage(errno));
    if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        // EINVAL/EROFS: a pipe or a device that has nothing to flush.
        throw EWriteError(SysErrorMessage(errno));
    }
}

}  // namespace folio
