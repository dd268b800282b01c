// TFileStream on the C run-time descriptors of Windows (binary mode, not inherited by child
// processes), opened by wide path.
#include "platform/Win32Support.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/StreamsSystem.h"

namespace folio {

namespace {

// The largest transfer one _read/_write call takes.
constexpr std::int64_t kMaxTransfer = 0x40000000;

// _wsopen flags for a file-mode word; -1 for an access nibble that names no access.
int OpenFlagsFor(std::uint16_t mode) {
    constexpr int kAlways = _O_BINARY | _O_NOINHERIT;
    if ((mode & fmCreate) == fmCreate) return kAlways | _O_RDWR | _O_CREAT | _O_TRUNC;
    switch (mode & 0x000F) {
        case fmOpenRead: return kAlways | _O_RDONLY;
        case fmOpenWrite: return kAlways | _O_WRONLY;
        case fmOpenReadWrite: return kAlways | _O_RDWR;
        default: return -1;
    }
}

// A program being run cannot be opened for writing; Windows refuses it with a sharing
// violation, reported as on every system.
bool IsRunningExecutable(const String& fileName) { return SameFile(fileName, GetExecutablePath()); }

}  // namespace

TFileStream::TFileStream(const String& fileName, std::uint16_t mode) : fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    const int flags = OpenFlagsFor(mode);
    if (flags < 0) detail::RaiseOpen(false, fileName, EINVAL);
    const bool writing = (flags & (_O_WRONLY | _O_RDWR)) != 0;
    if (DirectoryExists(fileName)) detail::RaiseOpen(create, fileName, EISDIR);
    if (writing && IsRunningExecutable(fileName)) detail::RaiseOpen(create, fileName, ETXTBSY);
    // Sharing is advisory on the other systems; here nothing is denied either.
    const errno_t error =
        ::_wsopen_s(&fd_, detail::WidePath(fileName).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0 || fd_ < 0) {
        fd_ = -1;
        detail::RaiseOpen(create, fileName, error != 0 ? error : EIO);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::_close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < count) {
        const int got = ::_read(fd_, out + total, static_cast<unsigned>(std::min(count - total, kMaxTransfer)));
        if (got < 0) {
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
        const int put = ::_write(fd_, in + total, static_cast<unsigned>(std::min(count - total, kMaxTransfer)));
        if (put < 0) {
            // A full device gives a short count; the caller decides (WriteBuffer raises).
            if (total > 0 || errno == ENOSPC || errno == EFBIG) break;
            throw EWriteError(SysErrorMessage(errno));
        }
        if (put == 0) break;
        total += put;
    }
    return total;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = detail::SeekWhence(origin);
    const __int64 result = ::_lseeki64(fd_, offset, whence);
    if (result < 0) throw EStreamError(SysErrorMessage(errno));
    return result;
}

std::int64_t TFileStream::Size() {
    const __int64 size = ::_filelengthi64(fd_);
    if (size >= 0) return size;
    return TStream::Size();  // a device: ask by seeking
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw EStreamError(SysErrorMessage(EINVAL));
    if (const errno_t error = ::_chsize_s(fd_, newSize); error != 0) throw EStreamError(SysErrorMessage(error));
    if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
    // A console or a pipe has nothing to flush (EBADF from _commit).
    if (::_commit(fd_) != 0 && errno != EBADF && errno != EINVAL) throw EWriteError(SysErrorMessage(errno));
}

}  // namespace folio
