// The packer's ZIP writer, checked by independent readers (Info-ZIP unzip, 7-Zip, Python's zipfile).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/Streams.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/folio-pack/ZipWriter.h"

namespace folio::pack {
namespace {

using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::WriteText;

constexpr const char* kPassword = "s3cret-Pw";
// 2024-05-17 13:45:38 as a DOS date-time.
constexpr std::uint32_t kTime = (((2024u - 1980) << 9 | 5u << 5 | 17u) << 16) | (13u << 11 | 45u << 5 | 19u);

// The fixed seed makes mt19937 yield the same sequence in every run, so a failure can be
// reproduced. Each draw gives 32 bits, of which the cast keeps the low eight. Such bytes hardly
// shrink under deflate.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Each line ends in the length reached so far, so no two lines are equal although the text
// compresses well. The loop may overshoot, and the final cut gives exactly n bytes; n = 0 gives an
// empty string.
std::string TextLike(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog " + std::to_string(s.size()) + "\n";
    return s.substr(0, n);
}

// Holds content as a stream positioned at its first byte. Writing leaves the position at the end,
// so without the rewind a reader would start where there is nothing left.
class TMemorySource {
public:
    explicit TMemorySource(const std::string& bytes) {
        stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        stream.SetPosition(0);
    }
    TMemoryStream stream;
};

struct TFixture {
    std::string prefix;
    // The order matters: entries are written in it, and the Python checks compare their report
    // with it line by line.
    std::vector<std::pair<std::string, std::string>> files;  // name -> content; name ending in "/" is a folder
};

// Writes fixture to an archive file behind its prefix and returns the path.
std::string WriteArchive(const TempDir& dir, const TFixture& fixture, const std::string& password) {
    // The prefix goes in before the writer is made, so the archive starts at a position other than
    // zero and its recorded offsets have to count the prefix.
    TMemoryStream out;
    out.WriteBuffer(fixture.prefix.data(), static_cast<std::int64_t>(fixture.prefix.size()));
    TZipWriter zip(out, password);
    for (const auto& [name, content] : fixture.files) {
        // Testing for an empty name first keeps back() from being called on an empty string.
        // Content given for a folder name is ignored.
        if (!name.empty() && name.back() == '/') {
            zip.AddFolder(S(name), kTime);
        } else {
            TMemorySource source(content);
            zip.AddFile(S(name), source.stream, kTime);
        }
    }
    // Has to precede the save: ZIP readers find the entries through the directory at the archive's
    // end.
    zip.Finish();
    // The name is fixed, so a second archive in the same dir would take the place of the first.
    const std::string path = dir.File("out.zip");
    out.SaveToFile(S(path));
    return path;
}

// One entry for each kind of input: short text, a folder, an empty file, 200,000 bytes that barely
// compress, text of exactly 65,536 bytes, and a name outside ASCII. Keep index.html second, as a
// test below reads it by index.
TFixture MixedFixture() {
    TFixture f;
    // "ELF" is a literal of its own because E would otherwise be read as another hex digit of
    // \x7F. The prefix is 4 + 5000 + 17 = 5021 bytes and ends in a false local header signature,
    // which a reader scanning for signatures instead of following offsets would stumble on.
    f.prefix =
        "\x7F"
        "ELF" +
        RandomBytes(5000, 1) + "PK\x03\x04 not a header";
    f.files = {{"config.ini", "[config]\r\ngetguid={A}\r\n"},
               {"index.html", TextLike(3000)},
               {"html/", ""},
               {"html/empty.txt", ""},
               {"html/random.bin", RandomBytes(200000, 2)},
               {"html/block.txt", TextLike(64 * 1024)},
               {"html/\xE4\xB9\xA6/\xE9\xA1\xB5.html", "<p>\xE4\xB9\xA6</p>"}};
    return f;
}

// Python reads every entry with the password and prints name, flags, DOS time, whether the recorded
// header offset points at a local header signature in the file, and a checksum of the content.
std::string PythonReport(const TempDir& dir, const std::string& archive, const std::string& password) {
    // An empty password becomes None, so the same script reads unencrypted archives. zipfile
    // checks each entry's CRC while reading, so damaged content ends the script with a non-zero
    // status.
    const std::string script =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "for i in z.infolist():\n"
        "    data = z.read(i, pwd=sys.argv[2].encode() or None)\n"
        "    print(i.filename, hex(i.flag_bits), i.compress_type, i.date_time,\n"
        "          raw[i.header_offset:i.header_offset + 4] == b'PK\\x03\\x04', len(data), zlib.crc32(data))\n";
    WriteText(dir.File("report.py"), script);
    const auto run =
        RunShell(dir, "python3 " + Quote(dir.File("report.py")) + " " + Quote(archive) + " " + Quote(password));
    // ASSERT_EQ can't be used in a function that returns a value. After a failure the partial
    // output is still returned, and the callers' line count check stops them.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(PackZipWriter, EncryptedArchiveBehindAProgramIsReadByPython) {
    TempDir dir;
    const TFixture f = MixedFixture();
    const std::string archive = WriteArchive(dir, f, kPassword);
    const auto lines = tooltest::Lines(PythonReport(dir, archive, kPassword));
    ASSERT_EQ(lines.size(), f.files.size());
    for (std::size_t i = 0; i < f.files.size(); ++i) {
        const auto& [name, content] = f.files[i];
        SCOPED_TRACE(name);
        const bool folder = name.back() == '/';
        // 0x800 marks a UTF-8 name, 0x002 is a deflate level hint and 0x001 means encrypted,
        // together 0x803. A folder is stored without encryption and keeps just 0x800, while the
        // empty file is still deflated and encrypted like the others.
        const std::string flags = folder ? "0x800" : "0x803";
        // DOS time counts seconds in steps of two, so the 19 in kTime comes back as 38.
        const std::string expected =
            name + " " + flags + " " + (folder ? "0" : "8") + " (2024, 5, 17, 13, 45, 38) True " +
            std::to_string(content.size()) + " " +
            std::to_string(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        EXPECT_EQ(lines[i], expected);
    }
}

TEST(PackZipWriter, EncryptedArchiveBehindAProgramPassesUnzipAnd7z) {
    TempDir dir;
    const std::string archive = WriteArchive(dir, MixedFixture(), kPassword);
    const auto unzip = RunShell(dir, "unzip -P " + Quote(kPassword) + " -t " + Quote(archive));
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    // Offsets are absolute, so unzip has no leading bytes to account for.
    EXPECT_EQ(unzip.err, "");
    EXPECT_EQ(unzip.out.find("extra bytes"), std::string::npos) << unzip.out;
    // 7z takes the password joined to -p, without a space.
    const auto sevenZip = RunShell(dir, "7z t -p" + Quote(kPassword) + " " + Quote(archive));
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.out << sevenZip.err;
    EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos) << sevenZip.out;
}

TEST(PackZipWriter, ContentComesBackExactlyThroughUnzip) {
    TempDir dir;
    const TFixture f = MixedFixture();
    const std::string archive = WriteArchive(dir, f, kPassword);
    const auto run =
        RunShell(dir, "unzip -q -P " + Quote(kPassword) + " -d " + Quote(dir.File("x")) + " " + Quote(archive));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& [name, content] : f.files) {
        if (name.back() == '/') continue;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200,000 raw bytes; the
        // name is enough to find the entry.
        EXPECT_TRUE(ReadText(dir.File("x/" + name)) == content) << name;
    }
}

TEST(PackZipWriter, WrongPasswordIsRefusedByUnzip) {
    TempDir dir;
    const std::string archive = WriteArchive(dir, MixedFixture(), kPassword);
    const auto run = RunShell(dir, "unzip -P wrong -t " + Quote(archive));
    EXPECT_NE(run.status, 0);
}

TEST(PackZipWriter, WithoutPasswordEntriesAreDeflatedInTheClear) {
    TempDir dir;
    const TFixture f = MixedFixture();
    const std::string archive = WriteArchive(dir, f, "");
    const auto lines = tooltest::Lines(PythonReport(dir, archive, ""));
    ASSERT_EQ(lines.size(), f.files.size());
    EXPECT_EQ(lines[1].substr(0, 20), "index.html 0x802 8 (");
    const auto unzip = RunShell(dir, "unzip -t " + Quote(archive));
    EXPECT_EQ(unzip.status, 0) << unzip.out;
}

TEST(PackZipWriter, NamesAreStoredAsUtf8) {
    TempDir dir;
    const std::string archive = WriteArchive(dir, MixedFixture(), kPassword);
    // Listing needs no password, since this encryption covers contents and not names. The
    // pipeline's status would be grep's, so the output alone is checked.
    const auto run = RunShell(dir, "7z l -ba -slt " + Quote(archive) + " | grep '^Path = '");
    EXPECT_NE(run.out.find("Path = html/\xE4\xB9\xA6/\xE9\xA1\xB5.html"), std::string::npos) << run.out;
}

// A source that gives other bytes once it has been read and rewound, as a file being edited would.
class TChangingStream : public TStream {
public:
    // Delivers at most what is left of the 100 bytes: a request for 4096 at position 0 gets 100,
    // the next gets 0. Both passes have the same length, so only the content reveals the change.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n = std::min<std::int64_t>(count, kSize - position_);
        if (n <= 0) return 0;
        std::memset(buffer, changed_ ? 'b' : 'a', static_cast<std::size_t>(n));
        position_ += n;
        read_ = true;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // Seeks before the first read, or relative to the end to learn the size, change nothing.
        // Once a read has delivered bytes, a seek from the beginning switches the content from 'a'
        // to 'b' for good.
        if (origin == TSeekOrigin::soBeginning && read_) changed_ = true;
        position_ = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soEnd     ? kSize + offset
                                                       : position_ + offset;
        return position_;
    }

private:
    static constexpr std::int64_t kSize = 100;
    std::int64_t position_ = 0;
    bool read_ = false;
    bool changed_ = false;
};

TEST(PackZipWriter, SourceThatChangesWhileBeingPackedIsRefused) {
    TMemoryStream out;
    TZipWriter zip(out, kPassword);
    TChangingStream source;
    // The refusal relies on AddFile going back to the start after a first read; in a single pass
    // this source would look unchanged.
    EXPECT_THROW(zip.AddFile(u"a.txt", source, kTime), EZipWriteError);
}

// A source that claims more than 4 GiB; its bytes are never read.
class THugeStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { throw EReadError(u"read"); }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // Seeking to the end reports 4294967296, one more than a 32-bit size field can hold. No
        // position is kept; other seeks just return their offset.
        return origin == TSeekOrigin::soEnd ? (std::int64_t{1} << 32) + offset : offset;
    }
};

TEST(PackZipWriter, EntryOver4GiBIsRefusedBeforeReadingIt) {
    TMemoryStream out;
    TZipWriter zip(out, kPassword);
    THugeStream source;
    EXPECT_THROW(zip.AddFile(u"big.bin", source, kTime), EZipWriteError);
}

TEST(PackZipWriter, NoEntryAfterFinish) {
    TMemoryStream out;
    TZipWriter zip(out, "");
    zip.Finish();
    // Finish works on an archive without entries. Adding afterwards is reported as a misuse of the
    // writer, with EArgumentError rather than EZipWriteError.
    EXPECT_THROW(zip.AddFolder(u"a/", kTime), EArgumentError);
}

}  // namespace
}  // namespace folio::pack
