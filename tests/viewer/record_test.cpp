// Later starts of a book: the record of what the viewer wrote lets a start trust a file it wrote
// and nobody changed since, without reading it; a file changed in any way is still checked by its
// bytes and replaced when it is not its entry's.
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/headless/HeadlessDialogs.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/WorkingFolder.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";
constexpr std::size_t kPictureSize = 4 << 20;

class RecordTest : public ViewerTest {
protected:
    // A book with one large picture beside the sample's files (its bytes do not deflate).
    BookSource SourceWithPicture() const {
        BookSource source = SampleSource(Config(kSize));
        const Bytes noise = SampleNoise(kPictureSize, 41);
        source.files["html/big.jpg"] = std::string(noise.begin(), noise.end());
        return source;
    }

    // The reader closes the book and starts it again.
    void Restart(const fs::path& book) {
        CloseViewer();
        headless::Reset();
        headless::ResetDialogs();
        Form1 = nullptr;
        FinalizeUnit1();
        OpenViewer(book);
    }

    // Bytes this process has read through read(2) and its kind so far (/proc/self/io, rchar).
    static std::uint64_t BytesRead() {
        std::ifstream io("/proc/self/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return 0;
    }

    fs::path Record() const { return Work() / U8(TWrittenRecord::kFileName); }
};

TEST_F(RecordTest, LaterStartReadsNoFileTheViewerWroteUnchanged) {
    const fs::path book = MakeBook(SourceWithPicture());
    OpenViewer(book);
    ASSERT_TRUE(fs::is_regular_file(Record()));
    // Without the record the start reads every file once to check it (besides what every start
    // reads of the book itself).
    fs::remove(Record());
    std::uint64_t before = BytesRead();
    Restart(book);
    const std::uint64_t withoutRecord = BytesRead() - before;
    // That start checked them and recorded them: the next one trusts them.
    before = BytesRead();
    Restart(book);
    const std::uint64_t withRecord = BytesRead() - before;
    // The picture is not read again; the record itself (a line per file) is read instead.
    EXPECT_GE(withoutRecord + 4096, withRecord + kPictureSize);
    EXPECT_EQ(ReadFile(Work() / "html/big.jpg"), SourceWithPicture().files.at("html/big.jpg"));
    EXPECT_TRUE(desk().errors.empty());
}

// Its size and last-write time put back, a file changed in place still differs from the record
// (its change time moved), so its bytes are checked and the entry's written again.
TEST_F(RecordTest, FileChangedInPlaceWithItsTimePutBackIsReplaced) {
    const BookSource source = SourceWithPicture();
    const fs::path book = MakeBook(source);
    OpenViewer(book);
    for (const char* name : {"html/book.js", "html/style.css"}) {
        const fs::path path = Work() / name;
        const auto written = fs::last_write_time(path);
        WriteFile(path, std::string(source.files.at(name).size(), 'x'));
        fs::last_write_time(path, written);
    }
    Restart(book);
    for (const char* name : {"html/book.js", "html/style.css"})
        EXPECT_EQ(ReadFile(Work() / name), source.files.at(name)) << name;
}

TEST_F(RecordTest, FilePlantedAtARecordedNameIsReplaced) {
    const BookSource source = SourceWithPicture();
    const fs::path book = MakeBook(source);
    OpenViewer(book);
    fs::remove(Work() / "html/style.css");
    WriteFile(Work() / "html/style.css", "planted after the first start");
    Restart(book);
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), source.files.at("html/style.css"));
}

// The record names the entry a file held: a new edition's entry of the same name and size is
// not vouched for by what the old edition wrote.
TEST_F(RecordTest, NewEditionReplacesWhatTheRecordSaysTheOldOneWrote) {
    BookSource source = SourceWithPicture();
    OpenViewer(MakeBook(source, "first"));
    std::string& style = source.files.at("html/style.css");
    for (char& c : style)
        if (c == ';') c = ',';
    ASSERT_NE(style, SourceWithPicture().files.at("html/style.css"));
    Restart(MakeBook(source, "second"));
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), style);
}

// A damaged record costs reading the files again, nothing else.
TEST_F(RecordTest, UnreadableRecordMakesTheStartCheckEveryFile) {
    const BookSource source = SourceWithPicture();
    const fs::path book = MakeBook(source);
    OpenViewer(book);
    WriteFile(Work() / "html/style.css", std::string(source.files.at("html/style.css").size(), 'y'));
    std::string record = ReadFile(Record());
    for (char& c : record)
        if (c >= '0' && c <= '9') c = 'z';
    WriteFile(Record(), record);
    Restart(book);
    EXPECT_EQ(ReadFile(Work() / "html/style.css"), source.files.at("html/style.css"));
    EXPECT_TRUE(desk().errors.empty());
}

TEST_F(RecordTest, PageUnpackedOnTheWayIsRecordedToo) {
    const fs::path book = MakeBook(SourceWithPicture());
    OpenViewer(book);
    headless::SimulateLink(browser(), Reported("html/001/001.html"));
    EXPECT_NE(ReadFile(Record()).find("html\\001\\001.html"), std::string::npos);
}

}  // namespace
}  // namespace folio::testing
