// Opening archives: real tools' archives (Info-ZIP zip, Python's zipfile), archives appended to a
// program with relative and absolute offsets, hand-built odd cases of the directory format, the
// rebuild from local headers, and the failures of opening and loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "ArchiveTestSupport.h"
#include "ToolArchives.h"
#include "archive/ZipArchiver.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/support/RunningProgram.h"

namespace folio {
namespace {

using archive_test::BuildZip;
using archive_test::Built;
using archive_test::Entry;
using archive_test::ExtraBlock;
using archive_test::Put16;
using archive_test::Put32;
using archive_test::Put64;
using archive_test::Set16;
using archive_test::Set32;
using testing::TempDir;

// An archive made by zip or python3 (tests/archive/ToolArchives.h), shared by the tests: for reading.
std::string ToolArchive(const std::string& name) { return archive_test::ToolArchives::Get().File(name); }

// Shared fixture for the opening tests. A test either opens a tool-made archive by path or has its
// bytes written into the temporary directory and opened from there. It then inspects the directory
// manager the open archive exposes, or the native error number when opening is expected to fail.
// The helpers return the open archiver to the test, so it is closed when the test's own pointer
// goes away, before the fixture's directory does.
class Reader : public ::testing::Test {
protected:
    // Opens path the way the viewer does (OpenArchive without a mode).
    std::unique_ptr<TZipArchiver> Open(const String& path, bool openCorrupted = true) {
        auto a = std::make_unique<TZipArchiver>();
        a->Name = u"Archiver";
        a->SetFileName(path);
        // The flag is set before OpenArchive because it decides what opening does with a damaged
        // directory: true lets the reader rebuild the entries from local headers, false makes the
        // same damage raise. Tests of an exact error number for a damaged directory therefore
        // mostly pass false.
        a->SetOpenCorruptedArchives(openCorrupted);
        a->OpenArchive();
        return a;
    }
    std::unique_ptr<TZipArchiver> OpenBytes(const std::string& bytes, bool openCorrupted = true,
                                            const std::string& name = "t.zip") {
        // The default name is the same for each call, so a second call in one test overwrites
        // t.zip. Tests that do this release the earlier archiver first with reset(), so that the
        // file is not rewritten while it is open.
        dir.WriteFile(name, bytes);
        return Open(dir.FileS(name), openCorrupted);
    }
    // Native number of the EZAException raised by opening, -1 when opening succeeds.
    int OpenNative(const std::string& bytes, bool openCorrupted) {
        // The archiver that OpenBytes returns is a temporary, destroyed at the end of the
        // statement, so a successful open is closed again before -1 is returned. An exception of
        // another type is not caught here and fails the test.
        try {
            OpenBytes(bytes, openCorrupted);
        } catch (const EZAException& e) {
            return e.NativeError;
        }
        return -1;
    }

    static std::vector<String> Names(TZipArchiver& a) {
        std::vector<String> names;
        // The names come in directory order, which lets tests compare whole lists or pick one by
        // index. The archive must be open: DirManager() is null after a close, and this code does
        // not check for that.
        const TZADirArray& cdir = a.DirManager()->CDir;
        for (int i = 0; i < cdir.Count(); ++i) names.push_back(cdir.GetItemPtr(i)->Name);
        return names;
    }

    // Every entry that is not a directory has an offset that points at its own local header.
    static void ExpectOffsetsAtLocalHeaders(TZipArchiver& a, const std::string& file) {
        const TZADirArray& cdir = a.DirManager()->CDir;
        for (int i = 0; i < cdir.Count(); ++i) {
            const TDirItem& item = *cdir.GetItemPtr(i);
            // Bit 0x10 marks a folder. Folder entries are left out because their offset need not
            // lead to a header; in the book layout further down it points into the program image.
            if ((item.CentralDir.externalAttr & 0x10) != 0) continue;
            std::uint64_t offset = item.CentralDir.relOffsetLH;
            // All ones in the 32-bit field means that the real offset is in the Zip64 values.
            // Without this step the Zip64 archive, whose second entry records 0xFFFFFFFF, would be
            // checked four gigabytes past its start.
            if (offset == 0xFFFFFFFFu) offset = item.Zip64ExtInfo.relOffsetLH;
            // A local header has 30 fixed bytes, and the name follows them. The bound comes first
            // so that the reads below stay inside the string. A failed ASSERT leaves this helper
            // only; the calling test goes on.
            ASSERT_LT(offset + 30, file.size()) << U8(item.Name);
            EXPECT_EQ(archive_test::Get32(file, offset), 0x04034B50u) << U8(item.Name);
            const std::uint16_t nameLength = archive_test::Get16(file, offset + 26);
            // Raw header bytes are compared with the UTF-8 form of the loaded name, so this helper
            // suits archives whose stored names are ASCII or UTF-8. An OEM name would differ even
            // with a correct offset.
            EXPECT_EQ(file.substr(offset + 30, nameLength), U8(item.Name)) << U8(item.Name);
        }
    }

    TempDir dir;
};

// ---- archives of real tools ----

TEST_F(Reader, InfoZipArchiveLoadsEveryEntryWithOffsetsAtTheLocalHeaders) {
    const std::string plain = ToolArchive("plain.zip");
    auto a = Open(S(plain));
    EXPECT_TRUE(a->Active());
    const std::vector<String> names = Names(*a);
    const std::set<String> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::set<String>{u"config.ini", u"index.html", u"html/", u"html/001/", u"html/001/000.html",
                                     u"html/001/001.html"}));
    EXPECT_EQ(a->DirManager()->StubSize, 0);
    EXPECT_EQ(a->GetFileOpenMode(), 0x22);  // an ordinary writable file: the read/write probe succeeds
    int index = -1;
    // The query is in upper case while the archive holds html/001/001.html, so this also proves
    // that the lookup ignores case. It fills in the index used on the next line.
    EXPECT_TRUE(a->DirManager()->CDir.FileExists(u"HTML/001/001.HTML", index));
    const TDirItem& page = *a->DirManager()->CDir.GetItemPtr(index);
    EXPECT_EQ(page.CentralDir.unCompSize, 20000u);
    EXPECT_EQ(page.CompressionMethod, 8);
    EXPECT_EQ(a->Size(), static_cast<std::int64_t>(testing::ReadText(plain).size()));
    ExpectOffsetsAtLocalHeaders(*a, testing::ReadText(plain));
}

TEST_F(Reader, InfoZipArchiveCommentIsRead) {
    auto a = Open(S(ToolArchive("comment.zip")));
    EXPECT_EQ(a->Comment(), "A comment, kept as bytes");
    EXPECT_EQ(a->DirManager()->CDir.Count(), 1);
    // Closing must also drop the comment, or the text of one archive would still be reported after
    // it is gone.
    a->CloseArchive();
    EXPECT_EQ(a->Comment(), "");
}

TEST_F(Reader, StreamedInfoZipArchiveWithDataDescriptorsLoadsSizesFromTheDirectory) {
    const std::string streamed = ToolArchive("streamed.zip");
    auto a = Open(S(streamed));
    ASSERT_EQ(a->DirManager()->CDir.Count(), 1);
    const TDirItem& item = *a->DirManager()->CDir.GetItemPtr(0);
    EXPECT_EQ(item.Name, u"-");
    // Flag bit 3 says that the sizes and CRC follow the data in a descriptor, because the writer
    // could not seek back to its local header. The directory is written last and has the final
    // values, so 5000 and the CRC must come from there.
    EXPECT_NE(item.CentralDir.genPurposeFlag & 0x08, 0);
    EXPECT_EQ(item.CentralDir.unCompSize, 5000u);
    EXPECT_EQ(item.CentralDir.crc32, archive_test::Crc(std::string(5000, 'd')));
    ExpectOffsetsAtLocalHeaders(*a, testing::ReadText(streamed));
}

// Python reads the archive back when it makes it: the oracle agrees on the entry count.
TEST_F(Reader, PythonZip64ArchiveLoadsZip64ValuesAndUtf8NamesAndEntryComments) {
    const std::string zip64 = ToolArchive("zip64.zip");
    auto a = Open(S(zip64));
    const TZADirManager& m = *a->DirManager();
    EXPECT_TRUE(m.FZip64);
    EXPECT_EQ(m.Zip64CentralDirEnd.signature, 0x06064B50u);
    ASSERT_EQ(m.CDir.Count(), 3);
    const TDirItem& first = *m.CDir.GetItemPtr(0);
    EXPECT_TRUE(first.bHugeFile);
    // The 32-bit field keeps its all-ones marker after loading, and the real size of 500 stands
    // beside it in Zip64ExtInfo. Code that needs a size has to look at both, as
    // ExpectOffsetsAtLocalHeaders does for offsets.
    EXPECT_EQ(first.CentralDir.unCompSize, 0xFFFFFFFFu);
    EXPECT_EQ(first.Zip64ExtInfo.uncompSize, 500u);
    const TDirItem& second = *m.CDir.GetItemPtr(1);
    // The literal is split after \x00FC because a hex escape takes in every hex digit that
    // follows, and the "be" of "ber" would be read as part of the number.
    EXPECT_EQ(second.Name,
              u"\x00FC"
              u"ber/\x4E2D\x6587.txt");
    EXPECT_NE(second.CentralDir.genPurposeFlag & 0x0800, 0);
    EXPECT_EQ(second.Comment, "entry comment");
    EXPECT_EQ(second.CentralDir.relOffsetLH, 0xFFFFFFFFu);
    // The second entry lies behind the first one, so its true offset cannot be 0. A zero here
    // would mean that the Zip64 offset was never read.
    EXPECT_GT(second.Zip64ExtInfo.relOffsetLH, 0u);
    EXPECT_EQ(second.Zip64ExtInfo.uncompSize, 5u);
    EXPECT_EQ(m.CDir.GetItemPtr(2)->Name, u"d/");
    ExpectOffsetsAtLocalHeaders(*a, testing::ReadText(zip64));
}

// ---- archives appended to a program ----

class AppendedArchive : public Reader {
protected:
    void SetUp() override {
        // The prefix is this running test program itself, so the header search has to work through
        // a real executable image and not filler bytes.
        program = testing::ReadText(U8(GetExecutablePath()));
        // A failed ASSERT in SetUp keeps the test body from running. The minimum size also
        // guarantees a step well above zero in the test that stamps signatures at every seventh of
        // the program.
        ASSERT_GT(program.size(), 10000u);
        zip = testing::ReadText(ToolArchive("plain.zip"));
    }
    std::string program;
    std::string zip;
};

TEST_F(AppendedArchive, RelativeOffsetsBecomeAbsoluteAndStubSizeIsTheProgramLength) {
    dir.WriteFile("book.bin", program + zip);
    auto a = Open(dir.FileS("book.bin"));
    // The recorded offsets count from the start of the zip, so the reader has to work out how much
    // stands in front and add it. An entry recorded at offset 0 ends up at program.size(), and the
    // check against program + zip fails if that shift is missing or wrong.
    EXPECT_EQ(a->DirManager()->StubSize, static_cast<std::int64_t>(program.size()));
    EXPECT_EQ(a->DirManager()->CDir.Count(), 6);
    ExpectOffsetsAtLocalHeaders(*a, program + zip);
    EXPECT_EQ(a->SpanningMode(), smNone);
}

// The program in front is the host's test program (zip -A is run by the host).
TEST_F(AppendedArchive, AbsoluteOffsetsWrittenByZipAStayAndStubSizeIsTheFirstOffset) {
    const std::string adjusted = ToolArchive("adjusted.bin");
    const std::string fixed = testing::ReadText(adjusted);
    const std::string hostProgram = testing::ReadText(archive_test::ToolArchives::Get().File("program.bin"));
    auto a = Open(S(adjusted));
    const TZADirManager& m = *a->DirManager();
    // These offsets already count from the start of the file. The first one therefore equals the
    // length of the program, and adding the stub to it again would send
    // ExpectOffsetsAtLocalHeaders past the headers.
    EXPECT_EQ(m.StubSize, static_cast<std::int64_t>(m.CDir.GetItemPtr(0)->CentralDir.relOffsetLH));
    EXPECT_EQ(m.StubSize, static_cast<std::int64_t>(hostProgram.size()));
    ExpectOffsetsAtLocalHeaders(*a, fixed);
}

TEST_F(AppendedArchive, ExeNamesInAnyCaseLoadTheSameCatalogueAsThePlainFile) {
    dir.WriteFile("book.zip.bin", program + zip);
    auto plain = Open(dir.FileS("book.zip.bin"));
    for (const char* name : {"book.exe", "BOOK.EXE"}) {
        // On a file system that ignores case both spellings are the same file. The archiver is
        // local to the loop body, so it is closed before the next round writes. The file opened as
        // plain has a different name and can stay open.
        dir.WriteFile(name, program + zip);
        auto a = Open(dir.FileS(name));
        EXPECT_EQ(Names(*a), Names(*plain)) << name;
        EXPECT_EQ(a->DirManager()->StubSize, plain->DirManager()->StubSize);
        ExpectOffsetsAtLocalHeaders(*a, program + zip);
    }
}

TEST_F(AppendedArchive, FirstEntryHeaderFoundPastLookalikeSignaturesInTheProgram) {
    // Local-header signatures inside the program whose fields do not match the first entry.
    std::string stub = program;
    // Four bytes replace four, so the program keeps its length and the expected stub size does not
    // move. For a program of 10,500 bytes the step is 1,500, and signatures land at 100, 1600,
    // 3100 and so on up to 9100, seven in all.
    for (std::size_t at = 100; at + 40 < stub.size(); at += stub.size() / 7) stub.replace(at, 4, "PK\x03\x04");
    dir.WriteFile("book.bin", stub + zip);
    auto a = Open(dir.FileS("book.bin"));
    EXPECT_EQ(a->DirManager()->StubSize, static_cast<std::int64_t>(stub.size()));
    ExpectOffsetsAtLocalHeaders(*a, stub + zip);
}

// A program with the archive appended, running while it is opened: a copy of sleep on POSIX, of
// this test program on Windows (made to loop over no tests).
TEST_F(AppendedArchive, RunningProgramIsOpenedReadOnlyWhenTheReadWriteProbeFails) {
#ifdef _WIN32
    const std::string image = program;
    const std::vector<std::string> arguments{"--gtest_filter=NoTestHasThisName", "--gtest_repeat=-1"};
#else
    const std::string image = testing::ReadText("/bin/sleep");
    const std::vector<std::string> arguments{"30"};
#endif
    ASSERT_FALSE(image.empty());
    dir.WriteFile("running.exe", image + zip);
    // The file was written as plain data, so the owner's execute right has to be added before
    // POSIX will start it.
    std::filesystem::permissions(dir.File("running.exe"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // The program must be running before Open and still be running during it, since that is what
    // makes the read/write probe fail. Thirty seconds of sleep, or endless repeats on Windows,
    // leave enough time.
    testing::RunningProgram running(dir.File("running.exe"), arguments);
    auto a = Open(dir.FileS("running.exe"));
    // An ordinary writable file reports 0x22, as the first Info-ZIP test shows. The different mode
    // here proves that the reader fell back after the failed probe and did not give up.
    EXPECT_EQ(a->GetFileOpenMode(), 0x40);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 6);
}

// ---- hand-built odd cases ----

std::vector<Entry> TwoEntries() {
    Entry a;
    a.name = "first.txt";
    a.data = "first data";
    Entry b;
    b.name = "second.txt";
    b.data = "second";
    return {a, b};
}

TEST_F(Reader, FakeEndSignatureNearTheEndIsSkippedWhenItsFieldsAreImpossible) {
    // The comment holds an end record whose start disk lies beyond its own disk.
    std::string fake;
    // The fake has the full 22 bytes of an end record: signature 4, own disk 0 in 2, start disk 3
    // in 2, then 14 zeros. It lies nearer the end than the real record, so a search from the end
    // meets it first and must go on past it, because disk 3 cannot exist when the last disk is 0.
    Put32(fake, 0x06054B50);
    Put16(fake, 0);
    Put16(fake, 3);
    fake += std::string(14, '\0');
    const Built built = BuildZip(TwoEntries(), "", false, "xx" + fake + "yy");
    auto a = OpenBytes(built.bytes);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->Comment(), "xx" + fake + "yy");
}

TEST_F(Reader, NearestValidEndRecordWins) {
    // An archive whose comment ends with a valid-looking end record of 0 entries: it is nearer to
    // the end and passes every check, so it is the one taken.
    Built built = BuildZip(TwoEntries());
    std::string inner;
    Put32(inner, 0x06054B50);
    inner += std::string(18, '\0');
    // The last two bytes of an archive without a comment are the comment length. They are replaced
    // by 22, the size of inner, so the outer record stays valid as well and the result depends on
    // which record is met first.
    built.bytes.resize(built.bytes.size() - 2);
    Put16(built.bytes, static_cast<std::uint32_t>(inner.size()));
    built.bytes += inner;
    auto a = OpenBytes(built.bytes);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 0);
    // An archive without entries has its stub measured up to its end record. The inner record is
    // the last 22 bytes, so everything before it, the real entries included, counts as stub.
    EXPECT_EQ(a->DirManager()->StubSize, static_cast<std::int64_t>(built.bytes.size() - 22));
}

TEST_F(Reader, HundredByteCommentIsFoundAndAnOverrunningLengthRejectsTheRecord) {
    const std::string comment(100, 'c');
    Built built = BuildZip(TwoEntries(), "", false, comment);
    auto a = OpenBytes(built.bytes);
    EXPECT_EQ(a->DirManager()->ArchiveComment, comment);
    // The fixed part of the record takes 22 bytes and the comment 100, which puts its start 122
    // bytes before the end.
    EXPECT_EQ(built.endRecord, built.bytes.size() - 122);
    a.reset();
    // The comment length is at offset 20 of the end record. Set to 101 with 100 bytes left, it
    // runs one byte past the file. The record is refused, no other is found, and opening without
    // the rebuild fails with 48.
    Set16(built.bytes, built.endRecord + 20, 101);
    EXPECT_EQ(OpenNative(built.bytes, false), 48);
    // With the rebuild allowed the local headers still give both entries.
    auto rebuilt = OpenBytes(built.bytes, true);
    EXPECT_EQ(rebuilt->DirManager()->CDir.Count(), 2);
}

TEST_F(Reader, ArchiveWithoutEntriesHasStubSizeAtItsEndRecord) {
    const Built built = BuildZip({}, std::string(300, 'p'));
    auto a = OpenBytes(built.bytes);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 0);
    // With no first entry to measure from, the 300 bytes of prefix are known from the position of
    // the end record alone. CentralDirOffset is nevertheless expected to be 0 and not 300.
    EXPECT_EQ(a->DirManager()->StubSize, 300);
    EXPECT_EQ(a->DirManager()->CentralDirOffset, 0);
}

// Replaces the current code pages for one scope. The old set is saved before the new one is put in
// place and comes back in the destructor, so a test that stops early at a failed ASSERT does not
// leave its code pages to the tests after it. Declare it before the archivers that depend on it.
class CodePageScope {
public:
    explicit CodePageScope(const TCodePages& pages) : saved_(CurrentCodePages()) { SetCurrentCodePages(pages); }
    ~CodePageScope() { SetCurrentCodePages(saved_); }

private:
    TCodePages saved_;
};

TEST_F(Reader, Utf8FlaggedNameIsDecodedAsUtf8AndAnUnflaggedOemNameIsConverted) {
    // 65001 is the number of the UTF-8 code page. Only the third value differs, so the byte 0x81
    // can become u-umlaut only by way of the OEM conversion.
    CodePageScope pages({65001, 65001, 437});
    Entry utf8;
    utf8.name =
        "\xC3\xBC"
        "ber.txt";
    // Bit 0x0800 declares the name to be UTF-8, and it has to win over the OEM option. Read as
    // code page 437, the two bytes C3 BC would give two characters in place of one.
    utf8.flags = 0x0800;
    Entry oem;
    oem.name = "na\x81me.txt";  // 0x81 is u-umlaut in code page 437
    auto a = OpenBytes(BuildZip({utf8, oem}).bytes);
    EXPECT_EQ(Names(*a), (std::vector<String>{u"\x00FC"
                                              u"ber.txt",
                                              u"na\x00FC"
                                              u"me.txt"}));
    a.reset();
    // Without the OEM option the unflagged name is not OEM-converted; it is not UTF-8 either.
    auto b = std::make_unique<TZipArchiver>();
    b->SetFileName(dir.FileS("t.zip"));
    // The option is changed before OpenArchive because the names are converted while the directory
    // is loaded; each entry then just holds the finished string.
    b->Options().OEMFileNames = false;
    b->OpenArchive();
    EXPECT_EQ(Names(*b)[1], CodePageToString("na\x81me.txt", 65001));
}

TEST_F(Reader, UnicodeNameFieldReplacesTheNameOnlyWithTheNucxSignature) {
    // Builds the contents of a 0x554E block: a four-byte signature, the name length as a 32-bit
    // count of UTF-16 units, then the units. The length is a parameter of its own so that it can
    // disagree with what is really there.
    auto field = [](const char* sig, const std::u16string& name, int length) {
        std::string data(sig, 4);
        Put32(data, static_cast<std::uint32_t>(length));
        for (char16_t c : name) Put16(data, c);
        return ExtraBlock(0x554E, data);
    };
    Entry good;
    good.name = "plain1";
    // The count of 5 is right: one Cyrillic letter, the dot and "txt". This is the well-formed
    // case the other three are measured against.
    good.centralExtra = field("NUCX", u"\x0416.txt", 5);
    Entry wrong;
    wrong.name = "plain2";
    wrong.centralExtra = field("NUCY", u"other", 5);
    Entry cut;
    cut.name = "plain3";
    cut.centralExtra = field("NUCX", u"ab", 9);  // claims 9 code units, holds 2
    Entry negative;
    negative.name = "plain4";
    // A length of -4 is stored as 0xFFFFFFFC. It must not be taken as a huge count; the signature
    // matches, so the name is still replaced, by an empty one.
    negative.centralExtra = field("NUCX", u"", -4);
    // The rebuild is off, so a directory refused over one of these blocks raises here. With it on,
    // names taken from the local headers could stand in for the result and hide the reason.
    auto a = OpenBytes(BuildZip({good, wrong, cut, negative}).bytes, false);
    const TZADirArray& cdir = a->DirManager()->CDir;
    EXPECT_EQ(cdir.GetItemPtr(0)->Name, u"\x0416.txt");
    EXPECT_EQ(cdir.GetItemPtr(1)->Name, u"plain2");
    // A block whose signature does not match is no name, but it is not dropped either: it stays in
    // the list of extra fields under its ID.
    ASSERT_EQ(cdir.GetItemPtr(1)->ExtraFields.size(), 1u);
    EXPECT_EQ(cdir.GetItemPtr(1)->ExtraFields[0].headerID, 0x554E);
    EXPECT_EQ(cdir.GetItemPtr(2)->Name, u"ab");
    EXPECT_EQ(cdir.GetItemPtr(3)->Name, u"");
    int index = -1;
    // The lookup has to know the entry under the name from the Unicode field. It would fail if
    // names were registered for searching before the field replaced "plain1".
    EXPECT_TRUE(a->DirManager()->CDir.FileExists(u"\x0416.TXT", index));
    EXPECT_EQ(index, 0);
}

TEST_F(Reader, ExtraBlockLongerThanTheFieldIsCutAndLeftOverBytesAreSkipped) {
    Entry e;
    e.name = "x";
    std::string extra = ExtraBlock(0x1234, "abcd");
    // Little-endian, these bytes read as ID 0x8899 and size 0x000A. The explicit length of 6 is
    // needed because the zero byte would otherwise end the string early.
    extra += std::string(
        "\x99\x88\x0A\x00"
        "zz",
        6);  // a block claiming 10 bytes with only 2 left
    Entry f;
    f.name = "y";
    f.centralExtra = ExtraBlock(0x4444, "q") + "\x01\x02\x03";  // 3 left-over bytes
    e.centralExtra = extra;
    auto a = OpenBytes(BuildZip({e, f}).bytes, false);
    const TDirItem& first = *a->DirManager()->CDir.GetItemPtr(0);
    ASSERT_EQ(first.ExtraFields.size(), 2u);
    EXPECT_EQ(first.ExtraFields[0].pData, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(first.ExtraFields[1].headerID, 0x8899);
    // The stored size is cut from the claimed 10 to the 2 bytes that are there, so dataSize and
    // pData agree and a caller can rely on either.
    EXPECT_EQ(first.ExtraFields[1].dataSize, 2);
    EXPECT_EQ(first.ExtraFields[1].pData, (std::vector<std::uint8_t>{'z', 'z'}));
    const TDirItem& second = *a->DirManager()->CDir.GetItemPtr(1);
    // A block needs four bytes for its ID and size, so the three left over cannot start one. They
    // are passed over without an error, and the entry keeps its one real block.
    ASSERT_EQ(second.ExtraFields.size(), 1u);
    EXPECT_EQ(second.Name, u"y");
}

TEST_F(Reader, ShortZip64BlockYieldsOnlyTheValuesThatFitWholly) {
    Entry e;
    e.name = "big";
    e.data = "12345";
    // Both 32-bit sizes are all ones, so the reader looks for two eight-byte values in the Zip64
    // block. The block has the first one whole and only the beginning of the second.
    e.centralUncompSize = 0xFFFFFFFF;
    e.centralCompSize = 0xFFFFFFFF;
    std::string data;
    Put64(data, 5);
    data += "\x05\x00\x00";  // three bytes of the compressed size
    e.centralExtra = ExtraBlock(0x0001, data);
    auto a = OpenBytes(BuildZip({e}).bytes, true);
    const TDirItem& item = *a->DirManager()->CDir.GetItemPtr(0);
    EXPECT_TRUE(item.bHugeFile);
    EXPECT_EQ(item.Zip64ExtInfo.uncompSize, 5u);
    // The partial value starts with the byte 05 but must not be read as 5. The field stays at 0,
    // which shows that a value is taken whole or not at all.
    EXPECT_EQ(item.Zip64ExtInfo.compSize, 0u);
}

TEST_F(Reader, AesFieldSetsTheAlgorithmAndTheRealMethod) {
    Entry e;
    e.name = "secret";
    e.flags = 1;
    // Method 99 only says that the entry is AES encrypted. The real method is in the extra field,
    // whose 7 bytes are: version 2, the letters AE, strength 3 for 256 bits, and method 8 for
    // deflate.
    e.method = 99;
    e.centralExtra = ExtraBlock(0x9901, std::string("\x02\x00"
                                                    "AE\x03\x08\x00",
                                                    7));
    Entry old = e;
    old.name = "strong";
    old.version = 0x4114;  // from this version on the field is not interpreted
    auto a = OpenBytes(BuildZip({e, old}).bytes, false);
    const TDirItem& item = *a->DirManager()->CDir.GetItemPtr(0);
    EXPECT_EQ(item.ZAEncryptionAlgorithm, caAES_256);
    EXPECT_EQ(item.CompressionMethod, 8);
    // The directory field keeps the stored 99 while CompressionMethod has the resolved 8. Code
    // that unpacks an entry has to use the latter.
    EXPECT_EQ(item.CentralDir.compMethod, 99);
    const TDirItem& strong = *a->DirManager()->CDir.GetItemPtr(1);
    // Without the field the entry is merely encrypted by its flag bit, so it is reported as
    // classic encryption and its method stays at the unresolved 99.
    EXPECT_EQ(strong.ZAEncryptionAlgorithm, caPkzipClassic);
    EXPECT_EQ(strong.CompressionMethod, 99);
}

TEST_F(Reader, EmptyNameFollowedByAnotherEntryFailsWith59AndTheRebuildLeavesItOut) {
    Entry empty;
    empty.name = "";
    empty.data = "x";
    Entry next;
    next.name = "next";
    const std::string bytes = BuildZip({empty, next}).bytes;
    EXPECT_EQ(OpenNative(bytes, false), 59);
    // A header without a name is no entry a caller could ask for; it does not spoil the rest.
    auto a = OpenBytes(bytes, true);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 1);
    EXPECT_EQ(a->DirManager()->CDir.GetItemPtr(0)->Name, u"next");
}

TEST_F(Reader, DestroyedDirectoryOfAnInfoZipArchiveIsRebuiltFromLocalHeaders) {
    std::string bytes = testing::ReadText(ToolArchive("plain.zip"));
    // The first central record marks the start of the directory. Everything from there on is
    // zeroed at unchanged length, so the local headers and the entry data in front stay intact for
    // the rebuild.
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The directory and the end record are overwritten.
    bytes.replace(central, bytes.size() - central, std::string(bytes.size() - central, '\0'));
    EXPECT_EQ(OpenNative(bytes, false), 48);
    auto a = OpenBytes(bytes, true);
    const TZADirManager& m = *a->DirManager();
    EXPECT_EQ(m.CDir.Count(), 6);
    int index = -1;
    ASSERT_TRUE(a->DirManager()->CDir.FileExists(u"html/001/001.html", index));
    EXPECT_EQ(m.CDir.GetItemPtr(index)->CentralDir.unCompSize, 20000u);
    ASSERT_TRUE(a->DirManager()->CDir.FileExists(u"html/", index));
    EXPECT_EQ(m.CDir.GetItemPtr(index)->CentralDir.externalAttr, 0x10u);
    // No directory exists in the file after a rebuild, so its offset is expected at the end of the
    // stream, behind all data.
    EXPECT_EQ(m.CentralDirOffset, static_cast<std::int64_t>(bytes.size()));
    ExpectOffsetsAtLocalHeaders(*a, bytes);
}

TEST_F(Reader, RebuildTakesSizesAndCrcFromTheDataDescriptor) {
    const std::string data = "described data";
    std::string bytes;
    // A local header written field by field: signature, version 20, flags with bit 3 set, method
    // 0, time and date, CRC and two sizes as zeros, name length 3, extra length 0. That is 30
    // bytes, and the order matters because the reader finds the fields by position.
    Put32(bytes, 0x04034B50);
    Put16(bytes, 20);
    Put16(bytes, 0x0008);
    Put16(bytes, 0);
    Put32(bytes, 0);
    bytes += std::string(12, '\0');  // CRC and sizes follow in the descriptor
    Put16(bytes, 3);
    Put16(bytes, 0);
    bytes += "d.t" + data;
    // The header gives a size of 0, so the end of the 14 data bytes is known only from this
    // descriptor. It has a signature, the CRC, the compressed size and the unpacked size, the last
    // two equal because the data are stored.
    Put32(bytes, 0x08074B50);
    Put32(bytes, archive_test::Crc(data));
    Put32(bytes, static_cast<std::uint32_t>(data.size()));
    Put32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes += std::string(40, ' ');
    auto a = OpenBytes(bytes, true);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 1);
    const TDirItem& item = *a->DirManager()->CDir.GetItemPtr(0);
    EXPECT_EQ(item.Name, u"d.t");
    EXPECT_EQ(item.CentralDir.crc32, archive_test::Crc(data));
    EXPECT_EQ(item.CentralDir.compSize, data.size());
    EXPECT_EQ(item.CentralDir.unCompSize, data.size());
    // A rebuild has no attributes to read, as local headers do not record them. Entries with data
    // get 0x20, while folders get 0x10.
    EXPECT_EQ(item.CentralDir.externalAttr, 0x20u);
}

TEST_F(Reader, RebuildSkipsImplausibleHeadersAndMarksEmptyEntriesAsDirectories) {
    Built built = BuildZip({archive_test::MakeEntry("dir/", ""), archive_test::MakeEntry("f.txt", "data")});
    std::string bytes = built.bytes.substr(0, built.centralStart);
    // A third header whose compressed size exceeds the stream.
    std::string bogus;
    Put32(bogus, 0x04034B50);
    // The signature and 14 zeros fill the first 18 bytes, which puts the next value at the
    // compressed size. Eight more zeros complete the 30-byte header, so only its size makes it
    // implausible.
    bogus += std::string(14, '\0');
    Put32(bogus, 0x7FFFFFFF);
    bogus += std::string(8, '\0');
    bytes += bogus + std::string(10, '\0');
    auto a = OpenBytes(bytes, true);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->DirManager()->CDir.GetItemPtr(0)->CentralDir.externalAttr, 0x10u);
    EXPECT_EQ(a->DirManager()->CDir.GetItemPtr(1)->CentralDir.relOffsetLH, built.localOffsets[1]);
}

TEST_F(Reader, FileWithoutAnyLocalHeaderFailsWith35AndWithoutTheRebuildWith48) {
    EXPECT_EQ(OpenNative(std::string(5000, 'n'), true), 35);
    EXPECT_EQ(OpenNative(std::string(5000, 'n'), false), 48);
    // An empty file behaves like one without headers: the search for an end record and the scan
    // for local headers both come back with nothing, and the error is 35.
    EXPECT_EQ(OpenNative(std::string(), true), 35);
}

TEST_F(Reader, Zip64LocatorWithoutItsRecordFailsWith40) {
    Built built = BuildZip(TwoEntries());
    std::string locator;
    Put32(locator, 0x07064B50);
    Put32(locator, 0);
    Put64(locator, 3);  // points into entry data
    Put32(locator, 1);
    // The 20-byte locator goes directly in front of the end record, where a Zip64 reader looks for
    // it. Its offset of 3 leads to bytes that do not begin with a Zip64 record's signature.
    std::string bytes = built.bytes.substr(0, built.endRecord) + locator + built.bytes.substr(built.endRecord);
    // The rebuild is allowed here and both local headers are intact, yet the error is still 40: a
    // locator that leads nowhere stops the opening before any rebuild.
    EXPECT_EQ(OpenNative(bytes, true), 40);
    // An offset beyond the file is no record either.
    Set32(bytes, built.endRecord + 8, 0xFFFFFF00);
    Set32(bytes, built.endRecord + 12, 0x7FFFFFFF);
    EXPECT_EQ(OpenNative(bytes, false), 40);
}

TEST_F(Reader, CompressedSizesBeyondTheStreamFailWith57WithoutTheRebuild) {
    Entry e;
    e.name = "x";
    e.data = "abc";
    e.centralCompSize = 100000;
    const std::string bytes = BuildZip({e}).bytes;
    EXPECT_EQ(OpenNative(bytes, false), 57);
    auto a = OpenBytes(bytes, true);  // the check is skipped
    EXPECT_EQ(a->DirManager()->CDir.Count(), 1);
}

TEST_F(Reader, EntryCountBeyondWhatTheStreamHoldsIsADamagedDirectory) {
    Built built = BuildZip(TwoEntries());
    // Offsets 8 and 10 are the entry count on this disk and in total, and both are changed so that
    // they agree. At 46 bytes or more per record, 60,000 entries would need at least 2,760,000
    // bytes, far more than this file has.
    Set16(built.bytes, built.endRecord + 8, 60000);
    Set16(built.bytes, built.endRecord + 10, 60000);
    EXPECT_EQ(OpenNative(built.bytes, false), 57);
    auto a = OpenBytes(built.bytes, true);  // rebuilt from the local headers instead
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
}

TEST_F(Reader, Zip64CountOfTrillionsIsADamagedDirectory) {
    std::string bytes = testing::ReadText(ToolArchive("zip64-one.zip"));
    const std::size_t record = bytes.rfind("PK\x06\x06");
    ASSERT_NE(record, std::string::npos);
    // The total count is the eight bytes at offset 32 of the Zip64 end record, low half first. A
    // high half of 0x10000 gives 2^48 entries, and the reader has to refuse that before it sets
    // aside memory for them.
    Set32(bytes, record + 32, 0);
    Set32(bytes, record + 36, 0x10000);  // 2^48 entries
    EXPECT_EQ(OpenNative(bytes, false), 57);
    Set32(bytes, record + 36, 0);
    // Bytes 40 to 47 are the size of the directory, so this sets its high half and adds 2^40
    // bytes. The count has just been cleared, which leaves the size as the reason for the error.
    Set32(bytes, record + 44, 0x100);  // directory larger than the file
    EXPECT_EQ(OpenNative(bytes, false), 57);
}

TEST_F(Reader, DirectoryRecordRunningPastTheStreamIsDamagedOrRebuilt) {
    Built built = BuildZip(TwoEntries());
    // A name longer than what follows in the stream.
    Set16(built.bytes, built.centralStart + 46 + 10 + 28, 40000);
    // Damage to a central record leaves the local headers as they were. That is why the same bytes
    // fail with 57 here and load both entries below.
    EXPECT_EQ(OpenNative(built.bytes, false), 57);
    auto a = OpenBytes(built.bytes, true);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
}

// ---- overlapping entry data ----

// Four stored entries of 100 bytes, written in file order; each case points directory records at
// other entries' data (by the entry whose local header it names, plus a shift into that data)
// and says which records are refused as overlapping.
struct OverlapCase {
    const char* label;
    std::vector<std::pair<int, int>> records;  // (local entry, shift into its data) per record
    // One flag per item of records, in the same order. The test compares the whole vector, so a
    // wrong number of loaded entries fails as well.
    std::vector<bool> overlapping;
};

class OverlapMarks : public ::testing::TestWithParam<OverlapCase> {
protected:
    TempDir dir;
};

TEST_P(OverlapMarks, OnlyRecordsWhoseDataOverlapAnotherAreRefusedInAnyDirectoryOrder) {
    std::vector<Entry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back(archive_test::MakeEntry("e" + std::to_string(i), std::string(100, 'a' + i)));
    const std::vector<std::pair<int, int>>& records = GetParam().records;
    std::vector<Entry> central;
    for (const auto& [local, shift] : records) {
        Entry e = entries[static_cast<std::size_t>(local)];
        e.centralOffset = 0;  // set below, once the layout is known
        central.push_back(e);
    }
    // The archive is built twice because the offsets for the directory are known only after a
    // first layout. This pass supplies the local headers and data that end up in the file; the
    // second one below supplies just its central records.
    const Built layout = BuildZip(entries);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto [local, shift] = records[r];
        central[r].centralOffset =
            layout.localOffsets[static_cast<std::size_t>(local)] + static_cast<std::uint32_t>(shift);
    }
    // The local headers and data of the layout, then a directory of the chosen records.
    std::string bytes = layout.bytes.substr(0, layout.centralStart);
    // Its local part is thrown away. The records cut from between centralStart and endRecord still
    // fit, because their offsets were set from the first layout.
    const Built directory = BuildZip(central);
    const std::string records_part =
        directory.bytes.substr(directory.centralStart, directory.endRecord - directory.centralStart);
    bytes += records_part;
    Put32(bytes, 0x06054B50);
    Put16(bytes, 0);
    Put16(bytes, 0);
    Put16(bytes, static_cast<std::uint32_t>(records.size()));
    Put16(bytes, static_cast<std::uint32_t>(records.size()));
    Put32(bytes, static_cast<std::uint32_t>(records_part.size()));
    // The directory is attached where the first layout's own directory began, so that position is
    // the offset to record, and not the one from the second build.
    Put32(bytes, layout.centralStart);
    Put16(bytes, 0);
    dir.WriteFile("t.zip", bytes);
    TZipArchiver a;
    a.SetFileName(dir.FileS("t.zip"));
    a.OpenArchive();
    // Overlap does not make the opening fail. It is a defect of single entries, asked for by index
    // afterwards, so the other entries remain usable.
    std::vector<bool> refused;
    for (int i = 0; i < a.DirManager()->CDir.Count(); ++i)
        refused.push_back(a.DirManager()->EntryDefect(i) == TZAErrorDetail::Overlap);
    EXPECT_EQ(refused, GetParam().overlapping);
}

// In the {1, 80} cases the record points 80 bytes past entry 1's header. The header and two-letter
// name take 32 of those, so it starts inside the 100 data bytes. Entry 2 is not listed there, so
// just the two records on entry 1 are refused. The shuffled layouts show that the result follows
// the position in the file and not the order in the directory.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OverlapMarks,
    ::testing::Values(
        OverlapCase{"FileOrder", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {false, false, false, false}},
        OverlapCase{"Reversed", {{3, 0}, {2, 0}, {1, 0}, {0, 0}}, {false, false, false, false}},
        OverlapCase{"Shuffled", {{2, 0}, {0, 0}, {3, 0}, {1, 0}}, {false, false, false, false}},
        // A record starting 50 bytes into entry 1's data overlaps entry 1 and reaches into entry 2.
        OverlapCase{"StartsInsideInFileOrder", {{0, 0}, {1, 0}, {1, 80}, {3, 0}}, {false, true, true, false}},
        OverlapCase{"StartsInsideOutOfOrder", {{3, 0}, {1, 80}, {0, 0}, {1, 0}}, {false, true, false, true}},
        OverlapCase{"SameDataTwice", {{0, 0}, {2, 0}, {2, 0}}, {false, true, true}},
        OverlapCase{"SameDataTwiceOutOfOrder", {{2, 0}, {0, 0}, {2, 0}}, {true, false, true}}),
    [](const ::testing::TestParamInfo<OverlapCase>& testInfo) { return testInfo.param.label; });

// ---- opening and closing ----

TEST_F(Reader, OpenArchiveNativesForBlankAndMissingNames) {
    TZipArchiver a;
    a.Name = u"Archiver";
    // The path ends with a separator and so has no file name. Without a mode this gives 9, and
    // with an explicit mode 10, so callers can tell the two kinds of call apart.
    a.SetFileName(dir.FileS("sub/"));
    try {
        a.OpenArchive();
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 9);
    }
    try {
        a.OpenArchive(0x40);
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 10);
    }
    a.SetFileName(dir.FileS("missing.zip"));
    try {
        a.OpenArchive(0x40);
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 12);
        // The full text is pinned down: the component's Name as prefix, the quoted path, and the
        // native number padded to five digits. Without a Name set above, the prefix could not be
        // checked.
        EXPECT_EQ(e.Message(), u"Archiver: File \"" + dir.FileS("missing.zip") + u"\" not found - Native error: 00012");
    }
    // Without a mode a missing file would be created; this component creates none.
    try {
        a.OpenArchive();
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 12);
    }
    EXPECT_FALSE(FileExists(dir.FileS("missing.zip")));
}

TEST_F(Reader, CreateModeOnAnExistingFileIsRefusedAndLeavesItUntouched) {
    const std::string bytes = BuildZip(TwoEntries()).bytes;
    dir.WriteFile("keep.zip", bytes);
    TZipArchiver a;
    a.SetFileName(dir.FileS("keep.zip"));
    EXPECT_THROW(a.OpenArchive(fmCreate), EZAException);
    // An exception alone would not be enough: a create mode could truncate the file before it
    // raises. Comparing the bytes shows that the refusal comes first.
    EXPECT_EQ(dir.ReadFile("keep.zip"), bytes);
}

TEST_F(Reader, FailedCheckBeforeTheCloseLeavesTheOpenArchiveOpen) {
    auto a = OpenBytes(BuildZip(TwoEntries()).bytes);
    // A new file name does not close the archive that is open. OpenArchive then finds the file
    // missing before it closes anything, and so the two entries of the first archive can still be
    // read.
    a->SetFileName(dir.FileS("missing.zip"));
    EXPECT_THROW(a->OpenArchive(0x40), EZAException);
    EXPECT_TRUE(a->Active());
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
}

TEST_F(Reader, OpeningAgainClosesTheFirstArchiveAndRaisesAfterOpenEachTime) {
    dir.WriteFile("one.zip", BuildZip(TwoEntries()).bytes);
    dir.WriteFile("two.zip", BuildZip({archive_test::MakeEntry("only", "1")}).bytes);
    TZipArchiver a;
    int opened = 0;
    a.AfterOpen = [&](TComponent* sender) {
        EXPECT_EQ(sender, &a);
        ++opened;
    };
    a.SetFileName(dir.FileS("one.zip"));
    // SetActive(true) opens just as OpenArchive does and raises AfterOpen too, which is why the
    // count reaches 2 after the second open.
    a.SetActive(true);
    EXPECT_TRUE(a.Active());
    a.SetFileName(dir.FileS("two.zip"));
    a.OpenArchive(0x40);
    EXPECT_EQ(a.GetFileOpenMode(), 0x40);
    EXPECT_EQ(a.DirManager()->CDir.Count(), 1);
    EXPECT_EQ(opened, 2);
    a.SetActive(false);
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(a.DirManager(), nullptr);
    EXPECT_EQ(a.CompressedStream(), nullptr);
    // Closing a closed archive must do nothing, and it must stay so when repeated.
    a.CloseArchive();
    a.CloseArchive();
}

TEST_F(Reader, FailedOpenLeavesTheComponentClosedAndTheNextOpenWorks) {
    dir.WriteFile("bad.zip", std::string(100, 'z'));
    dir.WriteFile("good.zip", BuildZip(TwoEntries()).bytes);
    TZipArchiver a;
    a.SetPassword("secret");
    a.SetFileName(dir.FileS("bad.zip"));
    // The failure has to undo the half-finished opening, so that Active() is false and the same
    // object can open another file. The password belongs to the component and not to the archive,
    // so it outlives the failure.
    EXPECT_THROW(a.OpenArchive(), EZAException);
    EXPECT_FALSE(a.Active());
    a.SetFileName(dir.FileS("good.zip"));
    a.OpenArchive();
    EXPECT_TRUE(a.Active());
    EXPECT_EQ(a.Password(), "secret");
}

TEST_F(Reader, SpanningModeCannotChangeWhileOpen) {
    auto a = OpenBytes(BuildZip(TwoEntries()).bytes);
    try {
        a->SetSpanningMode(smSplitting);
        FAIL();
    } catch (const EZAException&) {
        // This handler stands first so that an EZAException cannot be accepted by the more general
        // handler below it.
        FAIL() << "the platform's general exception is expected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Cannot set spanning mode on open archive");
    }
    EXPECT_EQ(a->SpanningMode(), smNone);
}

TEST_F(Reader, DirectoryOnAnEarlierDiskAsksForItAndACancelFailsWith45) {
    Built built = BuildZip(TwoEntries());
    // Offset 4 of the end record is the number of its own disk, counted from 0. The disk on which
    // the directory starts, at offset 6, stays 0, so the reader must ask for another volume before
    // it can load anything.
    Set16(built.bytes, built.endRecord + 4, 2);  // the last of three disks; the directory is on the first
    headless::ResetDialogs();
    EXPECT_EQ(OpenNative(built.bytes, true), 45);
    // The prompts are fetched before the second reset, and the first reset makes sure that none
    // from an earlier test are counted.
    const auto prompts = headless::ShownPrompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].Text, u"Please insert the first disk");
    EXPECT_EQ(prompts[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}));
    headless::ResetDialogs();
}

TEST_F(Reader, VolumeRequestHandlerSeesTheProposedNameAndCanCancel) {
    Built built = BuildZip(TwoEntries());
    Set16(built.bytes, built.endRecord + 4, 2);
    dir.WriteFile("t.zip", built.bytes);
    TZipArchiver a;
    a.SetFileName(dir.FileS("t.zip"));
    String proposed;
    a.OnRequestFirstVolume = [&](TComponent*, String& name, bool& cancel) {
        proposed = name;
        // Setting cancel in the handler has the same result as cancelling the dialog, error 45.
        // The name passed in is the path of the opened file, which a handler may replace since it
        // gets a reference.
        cancel = true;
    };
    try {
        a.OpenArchive();
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 45);
    }
    EXPECT_EQ(proposed, dir.FileS("t.zip"));
    EXPECT_FALSE(a.Active());
}

TEST_F(Reader, FileThatIsTheLastDiskWithTheWholeDirectoryOpensAsSpanned) {
    Built built = BuildZip(TwoEntries());
    Set16(built.bytes, built.endRecord + 4, 2);
    // Both disk numbers are 2 now, so the directory is on the very disk that was opened. Nothing
    // has to be asked for, and the nonzero disk number alone makes the archive count as spanned.
    Set16(built.bytes, built.endRecord + 6, 2);
    headless::ResetDialogs();
    auto a = OpenBytes(built.bytes, true);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->SpanningMode(), smSpanning);
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

TEST_F(Reader, FileCountLeavesOutDirectoriesAndRestoresRecurse) {
    auto a = Open(S(ToolArchive("plain.zip")));
    // Recurse is switched off to show that FileCount still counts the files in subfolders and
    // leaves the caller's setting as it was.
    a->Options().Recurse = false;
    EXPECT_EQ(a->DirManager()->CDir.Count(), 6);
    EXPECT_EQ(a->FileCount(), 4);  // html/ and html/001/ are folders
    EXPECT_FALSE(a->Options().Recurse);
    a->CloseArchive();
    EXPECT_THROW(a->FileCount(), EZAException);
}

TEST_F(Reader, NameOfTheLongestRecordableLengthLoads) {
    Entry e;
    // The name length is a 16-bit field, so 65535 is its limit. With its 46 fixed bytes the record
    // takes 65,581 bytes, more than one 64 KiB chunk, and the second entry shows that reading goes
    // on at the right place behind it.
    e.name = std::string(65535, 'n');
    e.data = "d";
    auto a = OpenBytes(BuildZip({e, archive_test::MakeEntry("after", "x")}).bytes, false);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->DirManager()->CDir.GetItemPtr(0)->Name, String(65535, u'n'));
    int index = -1;
    EXPECT_TRUE(a->DirManager()->CDir.FileExists(u"after", index));
    EXPECT_EQ(index, 1);
}

TEST_F(Reader, ManyEntriesLoadInDirectoryOrderAndAreFoundByName) {
    std::vector<Entry> entries;
    for (int i = 0; i < 6000; ++i)
        entries.push_back(archive_test::MakeEntry("d" + std::to_string(i % 7) + "/F" + std::to_string(i), ""));
    auto a = OpenBytes(BuildZip(entries).bytes, false);
    const TZADirArray& cdir = a->DirManager()->CDir;
    ASSERT_EQ(cdir.Count(), 6000);
    // A step of 599 tests eleven entries from 0 to 5990 in changing folders. Entry 599 is stored
    // as d4/F599, since 599 % 7 is 4, and looked up as D4/f599, so the case differs in both parts.
    for (int i = 0; i < 6000; i += 599) {
        int index = -1;
        ASSERT_TRUE(a->DirManager()->CDir.FileExists(
            Utf8ToString("D" + std::to_string(i % 7) + "/f" + std::to_string(i)), index));
        EXPECT_EQ(index, i);
    }
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

TEST_F(Reader, DamagedDirectoryOfASpannedArchiveIsNotRebuilt44) {
    Built built = BuildZip(TwoEntries());
    Set16(built.bytes, built.endRecord + 4, 2);  // the last disk, holding the whole directory
    Set16(built.bytes, built.endRecord + 6, 2);
    // The name length is at offset 28 of a central record. 60,000 bytes do not follow in this
    // small file, so the record counts as damaged.
    Set16(built.bytes, built.centralStart + 28, 60000);  // the first record's name runs past the end
    headless::ResetDialogs();
    // A rebuild scans the local headers of one file, and this archive says that it has several
    // volumes. The damage is therefore reported as 44 even with the rebuild allowed, and as the
    // usual 57 without it.
    EXPECT_EQ(OpenNative(built.bytes, true), 44);
    EXPECT_EQ(OpenNative(built.bytes, false), 57);
}

// A memory stream that counts the reads made of it.
class CountingStream : public TMemoryStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
        ++reads;
        return TMemoryStream::Read(buffer, count);
    }
    int reads = 0;
};

TEST(DirManager, DirectoryIsReadInLargeChunksNotRecordByRecord) {
    std::vector<Entry> entries;
    for (int i = 0; i < 20000; ++i)
        entries.push_back(archive_test::MakeEntry("folder/entry" + std::to_string(i) + ".html", "x"));
    const Built built = BuildZip(entries);
    CountingStream stream;
    stream.WriteBuffer(built.bytes.data(), static_cast<std::int64_t>(built.bytes.size()));
    // The manager is given the stream directly, with no archiver behind it. It is declared after
    // the stream and so is destroyed first, which keeps the stream alive for as long as the
    // manager could use it.
    TZADirManager manager(&stream, false, nullptr);
    // The count restarts after construction, so the limit below covers the reads of LoadDir alone.
    stream.reads = 0;
    manager.LoadDir();
    EXPECT_EQ(manager.CDir.Count(), 20000);
    EXPECT_EQ(manager.CentralDirOffset, built.centralStart);
    // About 1.2 MB of directory: 64 KiB chunks take some twenty reads; one read per record or per
    // field would take 20,000 or more.
    EXPECT_LT(stream.reads, 60);
}

TEST(DirManager, LocalHeaderScanReadsInChunks) {
    std::vector<Entry> entries;
    for (int i = 0; i < 5000; ++i) entries.push_back(archive_test::MakeEntry("e" + std::to_string(i), "data"));
    const Built built = BuildZip(entries);
    CountingStream stream;
    // Cutting at centralStart removes both the directory and the end record, which leaves the scan
    // of local headers as the one way to find the entries.
    const std::string noDirectory = built.bytes.substr(0, built.centralStart);
    stream.WriteBuffer(noDirectory.data(), static_cast<std::int64_t>(noDirectory.size()));
    TZADirManager manager(&stream, false, nullptr);  // no archiver: the rebuild is allowed
    stream.reads = 0;
    manager.LoadDir();
    EXPECT_EQ(manager.CDir.Count(), 5000);
    // The entries take roughly 190 KB, a few chunks of 64 KiB. One read per header would already
    // make 5,000, so the limit separates the two ways clearly without fixing the exact number.
    EXPECT_LT(stream.reads, 60);
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

// The volumes, copied under the upper-case spelling of their numbers.
TEST_F(Reader, SplitArchiveOfInfoZipIsRecognisedByItsVolumeNames) {
    // The volumes are copied because the tool archives are shared and must not be changed. The
    // copies end in .Z01 and .Z02, so finding them depends on a search that accepts either case.
    const std::string split = ToolArchive("split");
    for (const char* n : {"01", "02"})
        dir.WriteFile(std::string("split.Z") + n, testing::ReadText(split + "/split.z" + n));
    dir.WriteFile("split.zip", testing::ReadText(split + "/split.zip"));
    auto a = Open(dir.FileS("split.zip"));
    EXPECT_EQ(a->SpanningMode(), smSplitting);
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->DirManager()->StubSize, 0);  // several volumes
    // Disks count from 0: .Z01 is disk 0, .Z02 is disk 1, and the .zip that holds the end record
    // is disk 2.
    EXPECT_EQ(a->DirManager()->CentralDirEnd.diskNumber, 2);
}

// Writes bytes to a path given as text (the system's wide form on Windows), folders on the way.
void WriteAt(const String& path, const std::string& bytes) {
    // Building the path from the UTF-16 string leaves the conversion to the file system library,
    // so no code page is involved and characters outside ASCII survive on either platform.
    const std::filesystem::path file(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The state after the write also covers a failed open, so one check is enough for both. A
    // failure leaves this helper but not the calling test.
    ASSERT_TRUE(out.good()) << U8(path);
}

// A folder and archive names in letters outside ASCII (Latin, CJK, and one beyond the BMP, a
// surrogate pair in UTF-16): the archive, its split volumes and its entries are found by them.
TEST_F(Reader, ArchiveAndVolumesUnderNamesOutsideAsciiOpenAndRead) {
    const String folder = dir.PathS() + u"/caf\u00e9 \u4e2d\u6587 \U0001F4D6";
    const std::string split = ToolArchive("split");
    for (const char* ext : {"z01", "z02", "zip"})
        WriteAt(folder + u"/b\u00f6k." + S(ext), testing::ReadText(split + "/split." + ext));
    auto a = Open(folder + u"/b\u00f6k.zip");
    EXPECT_EQ(a->SpanningMode(), smSplitting);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 2);
    TMemoryStream out;
    // Reading an entry goes further than loading the directory: the data have to be fetched from
    // the volumes, whose names are derived from the non-ASCII name of the .zip.
    a->ExtractToStream(u"r2.bin", out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size())), "small");

    const String single = folder + u"/\u00c5ngstr\u00f6m \u2603.exe";
    // The expected text below is the same narrow literal, so the comparison holds whatever
    // encoding the compiler gives the accented letter.
    WriteAt(single, BuildZip({archive_test::MakeEntry("page.html", "<p>\u00e9</p>")}).bytes);
    auto b = Open(single);
    ASSERT_EQ(b->DirManager()->CDir.Count(), 1);
    TMemoryStream page;
    b->ExtractToStream(u"page.html", page);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.Memory()), static_cast<std::size_t>(page.Size())),
              "<p>\u00e9</p>");
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

// The book's layout: the archive after a program image, a folder entry whose offset points into the
// program, and the first file entry config.ini.
std::vector<Entry> BookEntries() {
    Entry config = archive_test::MakeEntry("config.ini", "[config]\r\nname=x\r\n");
    Entry index = archive_test::MakeEntry("index.html", "<html></html>");
    Entry folder = archive_test::MakeEntry("html/", "");
    folder.externalAttr = 0x10;
    folder.centralOffset = 100;  // inside the program image
    Entry page = archive_test::MakeEntry("html/000.html", "<p>1</p>");
    // The order is relied on by the tests below: indexes 0, 1 and 3 are files, whose offsets are
    // checked against the layout, and index 2 is the folder.
    return {config, index, folder, page};
}

TEST_F(Reader, BookLayoutWithAbsoluteOffsetsLoadsWithoutChangingAnyOffset) {
    const std::string program(5000, '\x90');
    const Built built = BuildZip(BookEntries(), program, true);
    auto a = OpenBytes(built.bytes, true, "book.exe");
    const TZADirManager& m = *a->DirManager();
    // The first file's header is where its recorded offset says, at 5000, so the stub is 5000
    // bytes long and nothing is shifted. The folder's offset of 100 lies inside the stub and must
    // not be taken for the start of the archive.
    EXPECT_EQ(m.StubSize, 5000);
    EXPECT_EQ(m.CentralDirOffset, built.centralStart);
    EXPECT_EQ(a->SpanningMode(), smNone);
    for (int i : {0, 1, 3}) EXPECT_EQ(m.CDir.GetItemPtr(i)->CentralDir.relOffsetLH, built.localOffsets[i]);
    EXPECT_EQ(m.CDir.GetItemPtr(2)->CentralDir.relOffsetLH, 100u);
}

TEST_F(Reader, BookLayoutWithRelativeOffsetsGetsFileOffsetsRebasedAndFolderOffsetsKept) {
    const std::string program(5000, '\x90');
    const Built built = BuildZip(BookEntries(), program, false);
    auto a = OpenBytes(built.bytes, true, "book.exe");
    const TZADirManager& m = *a->DirManager();
    EXPECT_EQ(m.StubSize, 5000);
    // config.ini is recorded at 0 and must come out at 5000, and the other files move up by the
    // same amount. The folder stays at 100 and does not become 5100.
    for (int i : {0, 1, 3}) EXPECT_EQ(m.CDir.GetItemPtr(i)->CentralDir.relOffsetLH, built.localOffsets[i]);
    EXPECT_EQ(m.CDir.GetItemPtr(2)->CentralDir.relOffsetLH, 100u);
    // The same archive as a plain file loads the same names with the same absolute offsets.
    const Built plain = BuildZip(BookEntries());
    auto b = OpenBytes(plain.bytes, true, "book.zip");
    // The prefix must have no effect on the catalogue: the names and their order match, and just
    // the offsets differ by the length of the program.
    EXPECT_EQ(Names(*b), Names(*a));
    EXPECT_EQ(b->DirManager()->StubSize, 0);
    EXPECT_EQ(b->DirManager()->CDir.GetItemPtr(3)->CentralDir.relOffsetLH, plain.localOffsets[3]);
}

TEST_F(Reader, FirstEntryHeaderThatCannotBeFoundLeavesStubSizeZeroAndOffsetsAlone) {
    Built built = BuildZip(BookEntries(), std::string(3000, 'p'), false);
    // Damage the first local header's signature: the search from offset 0 finds no matching
    // header for the first entry (the others do not match its fields).
    built.bytes[built.localOffsets[0]] = 'X';
    auto a = OpenBytes(built.bytes, true);
    EXPECT_EQ(a->DirManager()->StubSize, 0);
    // The recorded offset counts from the start of the zip, 3000 less than the position in the
    // file. It is expected unchanged, because without the first header there is no known length to
    // add. The opening itself still succeeds.
    EXPECT_EQ(a->DirManager()->CDir.GetItemPtr(1)->CentralDir.relOffsetLH, built.localOffsets[1] - 3000);
}

}  // namespace
}  // namespace folio

namespace folio {
namespace {

TEST_F(Reader, ProgramWithoutAnArchiveOpensTheSplitLastPartBesideIt) {
    dir.WriteFile("book.exe", std::string(4000, '\x7f'));
    // The upper-case extension checks that the neighbour is found whatever the case of its ending.
    dir.WriteFile("book.ZIP", BuildZip(TwoEntries()).bytes);
    auto a = Open(dir.FileS("book.exe"));
    EXPECT_EQ(a->DirManager()->CDir.Count(), 2);
    EXPECT_EQ(a->SpanningMode(), smNone);
    // The size tells which file is open: it must be that of book.ZIP and not the 4000 bytes of the
    // program whose name was given.
    EXPECT_EQ(a->Size(), static_cast<std::int64_t>(dir.ReadFile("book.ZIP").size()));
}

}  // namespace
}  // namespace folio
