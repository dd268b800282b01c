// The part of the stream module that is the same on every system: TStream and TMemoryStream, and
// what TFileStream's system parts (StreamsPosix.cpp, StreamsWin32.cpp) share.
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/StreamsSystem.h"

namespace folio {

// ---------------------------------------------------------------------------------------------
// What the system parts share

void detail::RaiseOpen(bool create, const String& fileName, int error) {
    // Both texts take the name first and the reason second, so one argument list serves either.
    const String message = Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
                                  {fileName, SysErrorMessage(error)});
    if (create) throw EFCreateError(message);
    throw EFOpenError(message);
}

int detail::SeekWhence(TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: return SEEK_SET;
        case TSeekOrigin::soCurrent: return SEEK_CUR;
        case TSeekOrigin::soEnd: return SEEK_END;
    }
    // Reached only by a value outside the enumeration.
    return SEEK_SET;
}

// ---------------------------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
    // Measures by seeking to the end, then puts the position back, so callers see no movement.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t /*newSize*/) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count < 0) throw EReadError(u"Stream read error");
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t got = Read(out, count);
        // A short read just continues the loop, but zero means the stream ended early and would
        // otherwise loop forever. Bytes read before the failure stay in the buffer, and the
        // position has moved past them.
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
        // Zero is how Write reports a full device; what was written before it stays written.
        if (put <= 0) throw EWriteError(u"Stream write error");
        in += put;
        count -= put;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // Zero means the whole source, so an empty source ends up with a count of 0 and copies
    // nothing.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::int64_t kChunk = std::int64_t{256} * 1024;
    // Small copies get a small buffer. The lower bound keeps a negative count from becoming a huge
    // size_t; the loop then does not run and 0 is returned.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(std::max<std::int64_t>(count, 0), kChunk)));
    std::int64_t copied = 0;
    while (copied < count) {
        // 600 KiB goes across as 256, 256 and 88 KiB. ReadBuffer raises if the source runs out
        // before count is reached.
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
    // Seek allows a position beyond the end, where the subtraction below would go negative.
    if (count <= 0 || position_ >= size) return 0;
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    // Tested by subtraction, because adding first could overflow the signed sum.
    if (count > std::numeric_limits<std::int64_t>::max() - position_) return 0;
    const std::int64_t end = position_ + count;
    // Grows only when the write passes the end; overwriting in the middle leaves the size alone.
    if (end > Size()) {
        try {
            data_.resize(static_cast<std::size_t>(end));  // a gap after a seek is zero-filled
        } catch (const std::bad_alloc&) {
            return 0;  // out of memory is the memory stream's "device full"
        } catch (const std::length_error&) {
            return 0;
        }
    }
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
    // Seeking -4 from the end of a 10-byte stream gives 6. An overflowing or negative target
    // raises before position_ is touched, so the old position survives.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError(u"Invalid stream position");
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
    // Cutting the stream pulls the position back to the new end, so a later write does not leave a
    // gap.
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear() alone keeps the capacity; this asks the vector to give the memory back.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
    // Opened before anything is changed, so a failed open leaves the current contents as they
    // were.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const std::int64_t size = file.Size();
    // The vector must have its full length first, because ReadBuffer writes straight into its
    // storage. If that read fails, the stream keeps the new size.
    SetSize(size);
    position_ = 0;
    file.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToFile(const String& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// Writes everything from the first byte, whatever position_ is, and leaves position_ alone. The
// data goes in at the destination's current position.
void TMemoryStream::SaveToStream(TStream& destination) { destination.WriteBuffer(data_.data(), Size()); }

}  // namespace folio
