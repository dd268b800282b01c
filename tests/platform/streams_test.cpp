/*
 * Checks how the streams move bytes, keep their position and report failure, over memory, real
 * files, devices and a pipe. Two layers run through all the tests: Read and Write may move fewer
 * bytes than asked and return the count, while ReadBuffer, WriteBuffer and CopyFrom build on them
 * and raise when the full count cannot be met. A seek to a place before the start raises and
 * leaves the position where it was. Tests that check a file's contents after writing mostly hold
 * the stream in an inner block, so that it is closed before the file is read back. Each test makes
 * its own streams and folder, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "Unprivileged.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;

// Copies the whole contents wherever the position stands, zero bytes included, so results can be
// compared with strings of a given length.
std::string Bytes(const TMemoryStream& m) { return std::string(m.Bytes().begin(), m.Bytes().end()); }

// A stream that hands out at most `step` bytes per call, as a pipe or a socket may.
class TrickleStream : public TStream {
public:
    TrickleStream(std::string data, std::int64_t step) : data_(std::move(data)), step_(step) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        // The smallest of the count asked, the step and what is left. Ten bytes with a step of 3
        // arrive as 3, 3, 3 and 1. At or past the end the remainder is zero or negative, which the
        // next line turns into 0.
        const std::int64_t n = std::min({count, step_, static_cast<std::int64_t>(data_.size()) - pos_});
        if (n <= 0) return 0;
        std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    // Stores nothing and only reports a count: half of what one step allows, rounded down. With a
    // step of 1 that is 1 / 2 = 0, a device that accepts no bytes.
    std::int64_t Write(const void*, std::int64_t count) override { return std::min(count, step_) / 2; }
    // Any offset is taken without a range check, unlike in the streams under test, which raise for
    // a place before the start.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        if (origin == TSeekOrigin::soBeginning) pos_ = offset;
        else if (origin == TSeekOrigin::soCurrent) pos_ += offset;
        else pos_ = static_cast<std::int64_t>(data_.size()) + offset;
        return pos_;
    }

private:
    std::string data_;
    std::int64_t step_;
    std::int64_t pos_ = 0;
};

// --- TStream -----------------------------------------------------------------------------------

TEST(StreamReadBuffer, CollectsShortReadsIntoTheWholeCount) {
    TrickleStream s("abcdefghij", 3);
    char buffer[10];
    // One call has to loop over four short reads to fill the buffer.
    s.ReadBuffer(buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
}

TEST(StreamReadBuffer, RaisesReadErrorWhenTheStreamEndsEarly) {
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    // From position 1 only two of the three bytes asked for are left, so the count cannot be met.
    m.SetPosition(1);
    char buffer[3];
    try {
        m.ReadBuffer(buffer, 3);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), u"Stream read error");
    }
}

TEST(StreamWriteBuffer, RaisesWriteErrorWhenTheDeviceTakesNothing) {
    TrickleStream s("", 1);  // accepts 0 bytes per call
    try {
        // A Write that returns 0 makes no progress, so WriteBuffer has to give up with an
        // exception instead of trying forever.
        s.WriteBuffer("abc", 3);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Stream write error");
    }
}

TEST(StreamCopyFrom, CountZeroCopiesTheWholeSourceFromItsStart) {
    TMemoryStream source, target;
    std::string data(700000, '\0');
    // The values change from byte to byte, wrapping at 256, so dropped or repeated bytes would
    // show in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    source.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    // The position is at the end; count 0 still copies everything.
    EXPECT_EQ(target.CopyFrom(source, 0), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(Bytes(target), data);
}

TEST(StreamCopyFrom, CopiesCountBytesFromThePositionAndRaisesWhenShort) {
    TMemoryStream source, target;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(4);
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    EXPECT_EQ(Bytes(target), "456");
    // The first copy moved the source from 4 to 7. Three bytes remain of the ten asked for, so
    // this copy raises instead of returning a short count.
    EXPECT_THROW(target.CopyFrom(source, 10), EReadError);
}

// --- TMemoryStream -----------------------------------------------------------------------------

TEST(MemoryStream, GrowsOnWriteAndReadsBack) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);
    m.SetPosition(0);
    char buffer[8] = {};
    EXPECT_EQ(m.Read(buffer, 8), 5);  // fewer at the end
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(m.Read(buffer, 8), 0);
}

TEST(MemoryStream, WriteAfterSeekBeyondEndZeroFillsTheGap) {
    TMemoryStream m;
    m.WriteBuffer("ab", 2);
    // The end is at 2, so the new position is 2 + 3 = 5.
    EXPECT_EQ(m.Seek(3, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(m.Size(), 2);  // seeking alone does not grow
    m.WriteBuffer("z", 1);
    // The length is given because the text contains zeros: two old bytes, three for the gap and
    // one new, six in all.
    EXPECT_EQ(Bytes(m), std::string("ab\0\0\0z", 6));
}

TEST(MemoryStream, OverwritesInThePlace) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    // Four back from the end at 6 is position 2, so "XY" replaces "cd" and the size stays 6.
    m.Seek(-4, TSeekOrigin::soEnd);
    m.WriteBuffer("XY", 2);
    EXPECT_EQ(Bytes(m), "abXYef");
    EXPECT_EQ(m.Position(), 4);
    m.Seek(-1, TSeekOrigin::soCurrent);
    EXPECT_EQ(m.Position(), 3);
}

TEST(MemoryStream, ReadAtAPositionBeyondTheEndGivesNothing) {
    TMemoryStream m;
    m.WriteBuffer("ab", 2);
    // A position past the end is allowed; only reading there yields nothing.
    m.SetPosition(100);
    char c;
    EXPECT_EQ(m.Read(&c, 1), 0);
}

TEST(MemoryStream, SeekBeforeTheStartRaisesAndKeepsThePosition) {
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    // 3 - 4 = -1 lies before the start. The position must still be 3 after both refused seeks.
    EXPECT_THROW(m.Seek(-4, TSeekOrigin::soEnd), EStreamError);
    EXPECT_THROW(m.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(m.Position(), 3);
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndCutsThePosition) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    // The position stood at 6, past the new end, so it is pulled back to 3. Growing to 5
    // afterwards does not move it.
    m.SetSize(3);
    EXPECT_EQ(Bytes(m), "abc");
    EXPECT_EQ(m.Position(), 3);
    m.SetSize(5);
    EXPECT_EQ(Bytes(m), std::string("abc\0\0", 5));
    EXPECT_EQ(m.Position(), 3);
    EXPECT_THROW(m.SetSize(-1), EStreamError);
}

TEST(MemoryStream, ImpossibleGrowthIsAWriteErrorNotACrash) {
    TMemoryStream m;
    // Two bytes from here would end at the maximum of the 64-bit type plus 1, which cannot be
    // represented. Write therefore takes nothing and returns 0, which WriteBuffer turns into an
    // exception, and the size stays 0.
    m.SetPosition(std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_EQ(m.Write("ab", 2), 0);
    EXPECT_THROW(m.WriteBuffer("ab", 2), EWriteError);
    EXPECT_EQ(m.Size(), 0);
}

TEST(MemoryStream, ClearEmptiesAndRewinds) {
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    // Clear also resets the position; left at 3, the next write would start behind a gap.
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, SavesToAndLoadsFromFiles) {
    TempDir dir;
    TMemoryStream m;
    // 9 is 4 + 1 + 4: the zero in the middle is data and must survive saving and loading.
    m.WriteBuffer("data\0more", 9);
    m.SaveToFile(dir.FileS("out.bin"));
    EXPECT_EQ(dir.ReadFile("out.bin"), std::string("data\0more", 9));

    TMemoryStream loaded;
    // Old contents show that loading replaces them and does not append. Loading also rewinds to 0,
    // whereas writing leaves the position behind the last byte.
    loaded.WriteBuffer("old", 3);
    loaded.LoadFromFile(dir.FileS("out.bin"));
    EXPECT_EQ(Bytes(loaded), std::string("data\0more", 9));
    EXPECT_EQ(loaded.Position(), 0);
    EXPECT_THROW(loaded.LoadFromFile(dir.FileS("missing.bin")), EFOpenError);
}

TEST(MemoryStream, SaveToStreamWritesEverythingRegardlessOfPosition) {
    TMemoryStream m, target;
    m.WriteBuffer("abc", 3);
    // SaveToStream ignores this position; starting from it would lose the "a".
    m.SetPosition(1);
    m.SaveToStream(target);
    EXPECT_EQ(Bytes(target), "abc");
}

// --- TFileStream -------------------------------------------------------------------------------

TEST(FileStream, CreateMakesANewFileAndTruncatesAnOldOne) {
    TempDir dir;
    dir.WriteFile("a.txt", "old contents");
    {
        // fmCreate empties the old file: without that, "new" would overwrite just the first three
        // bytes and give "new contents".
        TFileStream f(dir.FileS("a.txt"), fmCreate);
        f.WriteBuffer("new", 3);
        EXPECT_EQ(f.Size(), 3);
    }
    EXPECT_EQ(dir.ReadFile("a.txt"), "new");
    { TFileStream f(dir.FileS("b.txt"), fmCreate); }
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.txt")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("b.txt")), 0u);
}

TEST(FileStream, CreateWithSharingBitsStillCreates) {
    TempDir dir;
    // The sharing bits are combined with fmCreate in one number, so the stream must recognise the
    // create mode with other bits set.
    TFileStream f(dir.FileS("c.txt"), fmCreate | fmShareExclusive);
    f.WriteBuffer("x", 1);
    EXPECT_EQ(f.Size(), 1);
}

TEST(FileStream, PathsWithBackslashesReachTheHostForm) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    // For the host a backslash is an ordinary character in a name. Without conversion the file
    // would not land in "sub" but would get a name that contains the backslashes.
    const String path = Utf8ToString(dir.Path()) + u"\\sub\\x.txt";
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("1", 1);
    }
    EXPECT_EQ(dir.ReadFile("sub/x.txt"), "1");
}

TEST(FileStream, OpenReadReadsAndRefusesWrites) {
    TempDir dir;
    dir.WriteFile("r.txt", "abcdef");
    TFileStream f(dir.FileS("r.txt"), fmOpenRead | fmShareDenyNone);
    char buffer[16];
    EXPECT_EQ(f.Read(buffer, 16), 6);  // fewer at the end of the file
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(f.Read(buffer, 16), 0);
    // The stream opens with reading rights only, so the refusal comes at the write and not at the
    // opening.
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(dir.ReadFile("r.txt"), "abcdef");
}

TEST(FileStream, OpenWriteKeepsContentsAndWritesInPlace) {
    TempDir dir;
    dir.WriteFile("w.txt", "abcdef");
    {
        // Unlike fmCreate, fmOpenWrite does not truncate: "ab" and "ef" around the two new bytes
        // remain.
        TFileStream f(dir.FileS("w.txt"), fmOpenWrite | fmShareExclusive);
        f.Seek(2, TSeekOrigin::soBeginning);
        f.WriteBuffer("XY", 2);
        char c;
        EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);  // write-only
    }
    EXPECT_EQ(dir.ReadFile("w.txt"), "abXYef");
}

TEST(FileStream, OpenReadWriteDoesBoth) {
    TempDir dir;
    dir.WriteFile("rw.txt", "12345");
    TFileStream f(dir.FileS("rw.txt"), fmOpenReadWrite | fmShareDenyWrite);
    f.Seek(0, TSeekOrigin::soEnd);
    f.WriteBuffer("67", 2);
    // Reads and writes share one position, which is 7 after the append, so it has to be set back.
    // Reading 4 bytes from 3 crosses from the old contents into the new.
    f.SetPosition(3);
    char buffer[4];
    f.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    f.Flush();
}

TEST(FileStream, MissingFileRaisesOpenErrorWithTheOsReason) {
    TempDir dir;
    const String name = dir.FileS("missing.zip");
    try {
        TFileStream f(name, fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        // The whole text is fixed: the name in the caller's form, then the system's own reason.
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + name + u"\". No such file or directory");
    }
}

TEST(FileStream, CreateInAMissingFolderRaisesCreateError) {
    TempDir dir;
    const String name = dir.FileS("no/such/dir/out.bin");
    try {
        // The missing part is the folder. The stream does not make folders, and a failed creation
        // has its own exception class, apart from EFOpenError.
        TFileStream f(name, fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create file \"" + name + u"\". No such file or directory");
    }
}

TEST(FileStream, FolderCannotBeOpenedAsAFile) {
    TempDir dir;
    try {
        // open(2) accepts a folder for reading, so the system call alone would not stop this; the
        // stream has to refuse it.
        TFileStream f(Utf8ToString(dir.Path()), fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find(u"Is a directory"), String::npos) << U8(e.Message());
    }
}

TEST(FileStream, InvalidAccessNibbleIsRefused) {
    TempDir dir;
    dir.WriteFile("a", "x");
    // The access part of the mode, 3, is none of the read, write and read-write modes. The file
    // exists and is readable, so the mode alone causes the refusal.
    EXPECT_THROW(TFileStream(dir.FileS("a"), 0x0003), EFOpenError);
}

TEST(FileStream, ReadOnlyFileCannotBeOpenedForWriting) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);  // the unprivileged child must reach the file
    dir.WriteFile("ro.txt", "keep");
    ::chmod(dir.File("ro.txt").c_str(), 0444);
    const String name = dir.FileS("ro.txt");
    // Permission bits do not stop root, so the checks run without those rights. The body reports
    // by number instead of by assertion: 1 and 3 mean that an opening succeeded which should not
    // have, 2 and 4 a wrong message, 5 a wrong size.
    const int result = testing_support::RunUnprivileged([&] {
        try {
            TFileStream f(name, fmOpenReadWrite);
            return 1;
        } catch (const EFOpenError& e) {
            if (e.Message() != u"Cannot open file \"" + name + u"\". Permission denied") return 2;
        }
        try {
            // Creating over an existing read-only file must fail before anything is truncated; the
            // last check of the test finds "keep" still in place.
            TFileStream f(name, fmCreate);
            return 3;
        } catch (const EFCreateError& e) {
            if (e.Message() != u"Cannot create file \"" + name + u"\". Permission denied") return 4;
        }
        TFileStream reader(name, fmOpenRead);  // and reading still works
        return reader.Size() == 4 ? testing_support::kCheckPassed : 5;
    });
    // Where rights cannot be dropped the refusals cannot be tested, so the test is skipped and not
    // failed.
    if (result == testing_support::kCannotDropRights) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(result, testing_support::kCheckPassed);
    EXPECT_EQ(dir.ReadFile("ro.txt"), "keep");
}

TEST(FileStream, RunningExecutableCannotBeOpenedForWriting) {
    const String self = GetExecutablePath();
    ASSERT_FALSE(self.empty());
    // Taken first, so that the end of the test can tell whether a refused opening has shortened
    // the program file.
    const auto sizeBefore = std::filesystem::file_size(U8(self));
    try {
        // Linux refuses to open a program that is being executed for writing, with ETXTBSY, whose
        // text is expected below. This holds whatever the file's permissions are.
        TFileStream f(self, fmOpenReadWrite | fmShareDenyWrite);
        FAIL() << "opened the running program for writing";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + self + u"\". Text file busy");
    }
    EXPECT_THROW(TFileStream(self, fmOpenWrite), EFOpenError);
    // Creating would truncate the file, but the opening already fails, now with the exception
    // class for creation.
    EXPECT_THROW(TFileStream(self, fmCreate), EFCreateError);
    EXPECT_EQ(std::filesystem::file_size(U8(self)), sizeBefore);  // not truncated
    // The fallback the archive relies on: reading it works.
    TFileStream reader(self, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(sizeBefore));
}

TEST(FileStream, EmptyFileReadsNothing) {
    TempDir dir;
    dir.WriteFile("empty", "");
    TFileStream f(dir.FileS("empty"), fmOpenRead);
    EXPECT_EQ(f.Size(), 0);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    // The same end of file that Read reports as 0 is an error for ReadBuffer, which owes the
    // caller the full count.
    EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
    f.ReadBuffer(&c, 0);  // nothing asked, nothing raised
}

TEST(FileStream, ReadAskingMoreThanTheFileHoldsReturnsTheWholeFile) {
    TempDir dir;
    // The odd 17 bytes keep the size from being a multiple of a block, so the last piece is a
    // partial one.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    // 251 shares no factor with the powers of two, so the pattern does not line up with blocks of
    // such sizes and a misplaced block shows up.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    dir.WriteFile("big", data);
    TFileStream f(dir.FileS("big"), fmOpenRead);
    // The buffer is 8 MiB larger than the file, so one Read has to stop at the end of the file by
    // itself and return the true count.
    std::vector<char> buffer(data.size() + (8u << 20));
    EXPECT_EQ(f.Read(buffer.data(), static_cast<std::int64_t>(buffer.size())), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
    EXPECT_EQ(f.Read(buffer.data(), static_cast<std::int64_t>(buffer.size())), 0);
}

// A buffer of `size` bytes of address space that costs only `window` bytes of memory: one shared
// window mapped again and again, so a read beyond the kernel's 2 GiB transfer limit can be tested.
class AliasedBuffer {
public:
    // First reserves `size` bytes of address space without access, then lays the same memory file
    // over it piece by piece. The window must be a multiple of the page size, since each fixed
    // mapping has to start on a page boundary. When a step fails, base_ stays or becomes null, and
    // the user has to check data().
    AliasedBuffer(std::size_t size, std::size_t window) : size_(size) {
        const int fd = ::memfd_create("folio-aliased", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(window)) != 0) return;
        // The reservation keeps the whole range free, so the MAP_FIXED mappings below replace only
        // pages that belong to this object.
        void* base = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) {
            base_ = static_cast<char*>(base);
            // With a size of 2 GiB + 16 MiB + 5 and a window of 64 MiB this makes 32 full mappings
            // and a last one for 16 MiB + 5. A byte written at one offset also appears one window
            // further on, so the buffer suits counting bytes and not comparing them.
            for (std::size_t at = 0; at < size && base_ != nullptr; at += window) {
                if (::mmap(base_ + at, std::min(window, size - at), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                           0) == MAP_FAILED) {
                    ::munmap(base_, size_);
                    // Null ends the loop through its condition and keeps the destructor from
                    // unmapping the range a second time.
                    base_ = nullptr;
                }
            }
        }
        ::close(fd);
    }
    ~AliasedBuffer() {
        // One call releases the whole range, however many mappings were laid over it.
        if (base_ != nullptr) ::munmap(base_, size_);
    }
    char* data() const { return base_; }

private:
    char* base_ = nullptr;
    std::size_t size_;
};

TEST(FileStream, ReadBeyondTheKernelTransferLimitReturnsEveryByte) {
    TempDir dir;
    // Linux moves at most 2,147,479,552 bytes in one read. This size is 2,164,260,869, so
    // 16,781,317 bytes remain after the first transfer and Read has to go on.
    const std::int64_t size = (std::int64_t(1) << 31) + (std::int64_t(1) << 24) + 5;  // 2 GiB + 16 MiB + 5
    {
        TFileStream f(dir.FileS("sparse"), fmCreate);
        f.SetSize(size);  // sparse: no disk space is used
    }
    AliasedBuffer buffer(static_cast<std::size_t>(size), std::size_t(64) << 20);
    // Must stop the test here: without a mapping there is nowhere to read to.
    ASSERT_NE(buffer.data(), nullptr);
    TFileStream f(dir.FileS("sparse"), fmOpenRead);
    // More asked than the file holds: one call returns all of it.
    EXPECT_EQ(f.Read(buffer.data(), size + 1000), size);
    // The position has passed the range of a signed 32-bit number and must still be exact.
    EXPECT_EQ(f.Position(), size);
}

TEST(FileStream, ReadOnAPipeRetriesAfterASignalAndCollectsShortReads) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A handler installed without SA_RESTART makes a blocked read return EINTR.
    struct sigaction action {
    }, previous{};
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // The previous handler is kept and restored at the end, as signal handling belongs to the
    // whole process.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    // Opening the descriptor through /proc gives the stream a descriptor of its own for the pipe.
    // The original read end can therefore be closed, but only after this line.
    TFileStream reader(u"/proc/self/fd/" + IntToStr(fds[0]), fmOpenRead);
    ::close(fds[0]);
    // Taken here, in the thread that will read; inside the lambda pthread_self would name the
    // writer.
    const pthread_t readerThread = ::pthread_self();
    std::thread writer([&] {
        // The reader is blocked in read(2) by now, so the signal interrupts it; the assertions
        // below hold however the two threads are scheduled.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(readerThread, SIGUSR1);
        // The pauses let the reader take each piece before the next arrives, so that it meets
        // short reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)!::write(fds[1], "abc", 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)!::write(fds[1], "defg", 4);
        ::close(fds[1]);
    });
    char buffer[16];
    // The result and the error are stored and checked later. An exception or a return before the
    // join would destroy a running std::thread, which ends the program.
    std::int64_t got = -1;
    String error;
    try {
        got = reader.Read(buffer, sizeof buffer);
    } catch (const Exception& e) {
        error = e.Message();
    }
    // The join comes before the old handler is restored, because the writer sends the signal and
    // it must still meet the empty handler.
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(U8(error), "");
    EXPECT_EQ(got, 7);  // every piece, until the writer closed the pipe
    // If the read failed, got is still -1; the lower bound of 0 keeps it from turning into a huge
    // length.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<std::int64_t>(got, 0))), "abcdefg");
}

TEST(FileStream, SeekPastTheEndThenWriteLeavesAZeroGap) {
    TempDir dir;
    {
        TFileStream f(dir.FileS("gap"), fmCreate);
        f.WriteBuffer("a", 1);
        // The seek alone is accepted; the write at 4 makes the size 5, and bytes 1 to 3 read as
        // zero.
        EXPECT_EQ(f.Seek(4, TSeekOrigin::soBeginning), 4);
        f.WriteBuffer("b", 1);
        EXPECT_EQ(f.Size(), 5);
    }
    EXPECT_EQ(dir.ReadFile("gap"), std::string("a\0\0\0b", 5));
}

TEST(FileStream, SeekBeforeTheStartRaisesStreamError) {
    TempDir dir;
    dir.WriteFile("s", "abc");
    TFileStream f(dir.FileS("s"), fmOpenRead);
    // Refused although the file itself is readable. The second seek would end at 3 - 10 = -7, and
    // the position is still 0 after both.
    EXPECT_THROW(f.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_THROW(f.Seek(-10, TSeekOrigin::soEnd), EStreamError);
    EXPECT_EQ(f.Position(), 0);
    EXPECT_EQ(f.Seek(-1, TSeekOrigin::soEnd), 2);
    // 2 plus the largest 64-bit value overflows. This must raise as well and leave the position at
    // 2.
    EXPECT_THROW(f.Seek(std::numeric_limits<std::int64_t>::max(), TSeekOrigin::soCurrent), EStreamError);
    EXPECT_EQ(f.Position(), 2);
}

TEST(FileStream, SetSizeCutsAndExtends) {
    TempDir dir;
    {
        TFileStream f(dir.FileS("t"), fmCreate);
        f.WriteBuffer("abcdef", 6);
        // The position was 6 and is cut to the new end, as in the memory stream. The later growth
        // fills with zeros.
        f.SetSize(2);
        EXPECT_EQ(f.Size(), 2);
        EXPECT_EQ(f.Position(), 2);
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
    }
    EXPECT_EQ(dir.ReadFile("t"), std::string("ab\0\0", 4));
}

TEST(FileStream, SetSizeOnAReadOnlyStreamRaises) {
    TempDir dir;
    dir.WriteFile("t", "abc");
    TFileStream f(dir.FileS("t"), fmOpenRead);
    // Changing the size counts as writing, so a stream opened for reading refuses it and the file
    // keeps its 3 bytes.
    EXPECT_THROW(f.SetSize(1), EStreamError);
    EXPECT_EQ(f.Size(), 3);
}

TEST(FileStream, HandleIsClosedOnExecAndOnDestruction) {
    TempDir dir;
    dir.WriteFile("h", "x");
    // Declared outside the block so that the number can still be asked about once the stream is
    // gone.
    int fd;
    {
        TFileStream f(dir.FileS("h"), fmOpenRead);
        fd = f.Handle();
        ASSERT_GE(fd, 0);
        // With this flag the descriptor is not passed on to a program started by exec.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(f.FileName(), dir.FileS("h"));
    }
    // fcntl gives -1 for a closed descriptor. Nothing may open a file between the end of the block
    // and this line, as the number could be handed out again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(FileStream, FullDeviceGivesAShortWriteAndWriteBufferRaises) {
    TFileStream f(u"/dev/full", fmOpenWrite);  // every write fails with ENOSPC
    // Write reports the failure just through its count of 0; the exception comes from WriteBuffer.
    EXPECT_EQ(f.Write("abc", 3), 0);
    try {
        f.WriteBuffer("abc", 3);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Stream write error");
    }
}

TEST(FileStream, FlushOnACharacterDeviceIsHarmless) {
    TFileStream f(u"/dev/null", fmOpenWrite);
    f.WriteBuffer("abc", 3);
    // There is no disk behind this device to bring up to date, and Flush must still return without
    // raising.
    f.Flush();
}

}  // namespace
}  // namespace folio
