/*
 * Moves bytes between callers, memory and files through a few primitives: Read and Write report
 * how much they managed, and the shared ReadBuffer, WriteBuffer and CopyFrom loop over them and
 * turn a shortfall into an exception. The memory stream keeps its own position beside a vector,
 * while the file stream holds only a descriptor and leaves the position to the kernel. Opening by
 * name goes in steps: the mode word becomes open flags, a create is compared with the running
 * program before anything is truncated, and the opened descriptor is examined before the stream
 * can be used.
 */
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

namespace folio {

// ---------------------------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
    // The size is found by seeking to the end, so the position is saved first and put back
    // afterwards. A stream that cannot seek needs its own Size.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t /*newSize*/) {
    throw EStreamError(u"Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count < 0) throw EReadError(u"Stream read error");
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t got = Read(out, count);
        // Zero is an error here because the caller asked for an exact amount. Bytes read before
        // the failure stay in the buffer, and the position stays advanced.
        if (got <= 0) throw EReadError(u"Stream read error");
        out += got;
        count -= got;
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0) throw EWriteError(u"Stream write error");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t put = Write(in, count);
        // Write may return 0 without raising, as on a full device; raising here also keeps the
        // loop from running forever.
        if (put <= 0) throw EWriteError(u"Stream write error");
        in += put;
        count -= put;
    }
}

// Copies in chunks of at most 256 KiB, so 600 KiB goes as 256, 256 and 88. A source that ends
// early raises from ReadBuffer, with the earlier chunks already written. A negative count copies
// nothing and returns 0.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        // The source is rewound before it is measured, so that the count matches what is left to
        // read. The destination keeps its own position.
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::int64_t kChunk = std::int64_t{256} * 1024;
    // The lower bound of 0 keeps a negative count from turning into a huge unsigned size; small
    // copies get a buffer no larger than they need.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(std::max<std::int64_t>(count, 0), kChunk)));
    std::int64_t copied = 0;
    while (copied < count) {
        const std::int64_t n = std::min(kChunk, count - copied);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        copied += n;
    }
    return copied;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t size = Size();
    // The position may lie beyond the end after a seek, so this test must come before the
    // subtraction below, which would otherwise give a negative length.
    if (count <= 0 || position_ >= size) return 0;
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    // Comparing by subtraction avoids signed overflow in position_ + count; position_ is never
    // negative, so the subtraction itself cannot overflow.
    if (count > std::numeric_limits<std::int64_t>::max() - position_) return 0;
    const std::int64_t end = position_ + count;
    if (end > Size()) {
        try {
            data_.resize(static_cast<std::size_t>(end));  // a gap after a seek is zero-filled
        } catch (const std::bad_alloc&) {
            return 0;  // out of memory is the memory stream's "device full"
        } catch (const std::length_error&) {
            return 0;
        }
    }
    // Reached only once the vector is large enough, so a failed growth leaves both data and
    // position as they were. Growth may move the storage, which makes pointers from an earlier
    // Memory() call invalid.
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning: base = 0; break;
        case TSeekOrigin::soCurrent: base = position_; break;
        case TSeekOrigin::soEnd: base = Size(); break;
    }
    std::int64_t target;
    // The target is checked before position_ changes, so a refused seek leaves the position alone.
    // With 10 bytes held, soEnd with -4 gives 6, and with -11 it raises.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw EStreamError(u"Invalid stream position");
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw EStreamError(u"Invalid stream size");
    try {
        data_.resize(static_cast<std::size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EStreamError(u"Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EStreamError(u"Out of memory while expanding memory stream");
    }
    // Cutting pulls the position back to the new end; growing leaves it in place, and the added
    // bytes are zero.
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // Clearing a vector keeps its capacity, so the memory is asked for back separately.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
    // The file is opened before the contents are touched, so a failed open leaves this stream
    // unchanged.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const std::int64_t size = file.Size();
    // ReadBuffer writes straight into the vector's storage, so the vector must have its full size
    // first.
    SetSize(size);
    position_ = 0;
    file.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToFile(const String& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryStream::SaveToStream(TStream& destination) {
    // Writes everything from the first byte, whatever position_ is, and leaves position_
    // unchanged.
    destination.WriteBuffer(data_.data(), Size());
}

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
        // When stat fails the inode stays 0, which IsRunningExecutable takes as "matches nothing".
        if (::stat("/proc/self/exe", &st) == 0) id = {st.st_dev, st.st_ino};
        return id;
    }();
    return identity;
}

// A file being run cannot be opened for writing (ETXTBSY), and callers rely on that; not every
// kernel refuses it, so the check is made here too.
bool IsRunningExecutable(const struct stat& st) {
    const FileIdentity& self = RunningExecutable();
    // Device and inode together identify the file itself, so another hard link to the program is
    // recognised as well as its usual path.
    return self.inode != 0 && st.st_dev == self.device && st.st_ino == self.inode;
}

String OpenMessage(bool create, const String& fileName, int error) {
    return Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
                  {fileName, SysErrorMessage(error)});
}

// The error code arrives by value, so calls made while the message is built cannot change the
// reason reported, even if they alter errno.
[[noreturn]] void RaiseOpen(bool create, const String& fileName, int error) {
    if (create) throw EFCreateError(OpenMessage(true, fileName, error));
    throw EFOpenError(OpenMessage(false, fileName, error));
}

// open(2) flags for a file-mode word; -1 for an access nibble that names no access.
int OpenFlagsFor(std::uint16_t mode) {
    // All the fmCreate bits must be set; a word with only some of them is judged by its access
    // nibble. Creating ignores that nibble and opens for both reading and writing.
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
    // Linux lets a directory be opened for reading, so a folder can get past open and is caught
    // here.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (writing && IsRunningExecutable(st)) return ETXTBSY;
    return 0;
}

}  // namespace

TFileStream::TFileStream(const String& fileName, std::uint16_t mode) : fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    const int flags = OpenFlagsFor(mode);
    if (flags < 0) RaiseOpen(false, fileName, EINVAL);
    const std::string host = ToHostPath(fileName);
    if (create) {
        // Checked before open, because O_TRUNC would already have cut the running program.
        struct stat existing;
        // A failing stat usually means there is no file yet; open then creates it or reports the
        // real reason.
        if (::stat(host.c_str(), &existing) == 0 && IsRunningExecutable(existing))
            RaiseOpen(true, fileName, ETXTBSY);
    }
    do {
        fd_ = ::open(host.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) RaiseOpen(create, fileName, errno);
    // The descriptor is examined, not the path, so the answer is about the file actually opened.
    // It must be closed here because a constructor that throws does not get its destructor run.
    if (const int refusal = RefusalFor(fd_, (flags & O_ACCMODE) != O_RDONLY); refusal != 0) {
        ::close(fd_);
        fd_ = -1;
        RaiseOpen(create, fileName, refusal);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < count) {
        // Each call is capped at what the kernel transfers at once, and the loop continues from
        // total until count is reached or the file ends.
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
    int whence = SEEK_SET;
    switch (origin) {
        case TSeekOrigin::soBeginning: whence = SEEK_SET; break;
        case TSeekOrigin::soCurrent: whence = SEEK_CUR; break;
        case TSeekOrigin::soEnd: whence = SEEK_END; break;
    }
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (result < 0) throw EStreamError(SysErrorMessage(errno));
    return result;
}

std::int64_t TFileStream::Size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw EStreamError(SysErrorMessage(errno));
    // st_size describes the contents only for a regular file.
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
    // ftruncate does not move the file offset, so a position past the new end is pulled back, as
    // the memory stream does.
    if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        // EINVAL/EROFS: a pipe or a device that has nothing to flush.
        throw EWriteError(SysErrorMessage(errno));
    }
}

}  // namespace folio
