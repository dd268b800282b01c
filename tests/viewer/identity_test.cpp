// Who a book is decides where its data lives. A book that copies another book's getguid without
// its author's key gets a folder (and a single-instance name) of its own; a later edition signed
// with the same key keeps the reader's folder; an unsigned book made before books were signed
// still opens, in a folder of its content; a badly signed book and a book whose names differ only
// in letter case are refused as damaged, before anything is written.
#include <fstream>
#include <set>

#include "FolioConfig.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include "tests/viewer/ViewerFixture.h"

namespace folio::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSize = "width=800\r\nheight=600\r\n";
const String kBadSignature =
    u"This book is damaged: its signature does not match its contents. Download the book again.";

class IdentityTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ReadInEnglish();
    }
    // A key file of another author (a fixed seed), for --signing-key.
    std::string OtherAuthorKey() {
        const fs::path key = temp_ / "other-author.key";
        WriteFile(key, "ed25519-seed " + std::string(64, '7') + "\n");
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        return "--signing-key " + Quote(key.string());
    }
    BookSource Source(const std::string& page, const std::string& packOptions = "") {
        BookSource source = SampleSource(Config(kSize));
        source.files["index.html"] = page;
        source.packOptions = packOptions;
        return source;
    }
    // Opens the book, lets its reader leave data in the working folder, and closes it.
    void ReadAndLeave(const fs::path& book, const std::string& readerData) {
        OpenViewer(book);
        ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
        WriteFile(Work() / ".website-data/data/localstorage", readerData);
        CloseViewer();
        Application().DestroyForms();
        Application().ResetTerminated();
        FinalizeUnit1();
    }
    static void FlipByteFromEnd(const fs::path& book, std::int64_t fromEnd) {
        std::fstream file(book, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-fromEnd, std::ios::end);
        char c = 0;
        file.get(c);
        file.seekp(-fromEnd, std::ios::end);
        file.put(static_cast<char>(c ^ 0x01));
    }
};

TEST_F(IdentityTest, AnImpostorWithTheSameGetguidGetsAFolderOfItsOwn) {
    const fs::path victim = MakeBook(Source("<p>victim</p>"), "victim");
    const fs::path victimFolder = Work();
    ReadAndLeave(victim, "my bank PIN is 1234");

    const fs::path impostor = MakeBook(Source("<p>impostor</p>", OtherAuthorKey()), "impostor");
    EXPECT_NE(Work(), victimFolder);
    OpenViewer(impostor);
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_EQ(Unit1State().BookGuid, u"{A1B2}");
    EXPECT_EQ(desk().instancesClaimed.back(), WorkName());
    EXPECT_EQ(ReadFile(Work() / "index.html"), "<p>impostor</p>");
    EXPECT_FALSE(fs::exists(Work() / ".website-data/data/localstorage"));
    // The victim's folder is as its reader left it.
    EXPECT_EQ(ReadFile(victimFolder / ".website-data/data/localstorage"), "my bank PIN is 1234");
    EXPECT_FALSE(fs::exists(victimFolder / "index.html"));
}

TEST_F(IdentityTest, ALaterEditionSignedWithTheSameKeyKeepsTheReadersFolder) {
    const fs::path first = MakeBook(Source("<p>edition 1</p>"), "edition-1");
    const fs::path folder = Work();
    ReadAndLeave(first, "the reader's notes");

    OpenViewer(MakeBook(Source("<p>edition 2</p>"), "edition-2"));
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_EQ(Work(), folder);
    EXPECT_EQ(ReadFile(folder / ".website-data/data/localstorage"), "the reader's notes");
    EXPECT_EQ(ReadFile(folder / "index.html"), "<p>edition 2</p>");
}

TEST_F(IdentityTest, AnUnsignedBookOpensInAFolderOfItsContent) {
    BookSource source = Source("<p>made before signing</p>");
    source.packer = Packer::InfoZip;
    const fs::path unsignedBook = MakeBook(source, "old-book");
    const fs::path folder = Work();
    OpenViewer(unsignedBook);
    ASSERT_TRUE(desk().errors.empty()) << U8(desk().errors.front());
    EXPECT_EQ(ReadFile(folder / "index.html"), "<p>made before signing</p>");
    EXPECT_EQ(folder.filename().string().rfind("{A1B2}-", 0), 0u) << folder;

    // The same pages signed, or the same book with one byte changed: other folders.
    MakeBook(Source("<p>made before signing</p>"), "signed-book");
    EXPECT_NE(Work(), folder);
    FlipByteFromEnd(unsignedBook, 30);  // inside the last directory record's name
    SetBook(unsignedBook);
    EXPECT_NE(Work(), folder);
}

// A signature that does not verify: a byte of the archive changed, or of the signature itself.
class BadlySignedBook : public IdentityTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(BadlySignedBook, IsRefusedAsDamagedBeforeAnythingIsWritten) {
    const fs::path book = MakeBook(Source("<p>signed</p>"));
    FlipByteFromEnd(book, GetParam());
    OpenViewer(book);
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], kBadSignature);
    EXPECT_TRUE(Unit1State().BookGuid.empty());
    EXPECT_TRUE(desk().instancesClaimed.empty());
    EXPECT_TRUE(browserState().requested.empty());
    EXPECT_TRUE(!fs::exists(BookRoot()) || fs::is_empty(BookRoot()));
}

INSTANTIATE_TEST_SUITE_P(Where, BadlySignedBook,
                         ::testing::Values(std::int64_t{400},   // the central directory, before the comment
                                           std::int64_t{100}),  // a digit of the signature
                         [](const auto& testInfo) {
                             return testInfo.param == 400 ? std::string("InTheDirectory")
                                                          : std::string("InTheSignature");
                         });

// Where neither the reader's locale nor the book names a language, the refusal is in the viewer's
// own language.
TEST_F(IdentityTest, ABadSignatureIsSaidInChineseWhenNothingNamesALanguage) {
    ReaderEnvironment().clear();
    PrepareReaderLanguage(ReaderVariable);
    const fs::path book = MakeBook(Source("<p>signed</p>"));
    FlipByteFromEnd(book, 100);  // a digit of the signature
    OpenViewer(book);
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"本书已损坏：其签名与内容不符。请重新下载本书。");
}

struct TTwinCase {
    const char* name;
    const char* first;
    const char* second;
};

class CaseTwins : public IdentityTest, public ::testing::WithParamInterface<TTwinCase> {};

// Info-ZIP packs both names (in byte order here), as a hostile author would; the viewer's name
// lookup would take one and folio-zip cat the other.
TEST_P(CaseTwins, AreRefusedAsDamaged) {
    const TTwinCase& twins = GetParam();
    const fs::path src = temp_ / "twins";
    WriteFile(src / "config.ini", Config(kSize));
    WriteFile(src / "index.html", "<p>start</p>");
    WriteFile(src / twins.first, Config("name=Shown\r\n" + kSize));
    WriteFile(src / twins.second, Config("name=Hidden\r\n" + kSize));
    std::string members;
    for (const std::string& name : std::set<std::string>{"config.ini", "index.html", twins.first, twins.second})
        members += " " + Quote(name);
    const fs::path zip = temp_ / "twins.zip";
    const fs::path book = temp_ / "twins-book";
    fs::copy_file(ToHostPath(GetExecutablePath()), book);
    ASSERT_EQ(std::system(("cd " + Quote(src.string()) + " && zip -q -X -P " + config::kArchivePassword + " " +
                           Quote(zip.string()) + members + " && cat " + Quote(zip.string()) + " >> " +
                           Quote(book.string()) + " && zip -q -A " + Quote(book.string()))
                              .c_str()),
              0);
    OpenViewer(book);
    ASSERT_EQ(desk().errors.size(), 1u);
    EXPECT_EQ(desk().errors[0], u"This book is damaged: it holds two entries named \"" + Utf8ToString(twins.first) +
                                    u"\" and \"" + Utf8ToString(twins.second) + u"\".");
    EXPECT_TRUE(Unit1State().BookGuid.empty());
    EXPECT_EQ(form().Caption(), u"ZORLI");
    EXPECT_TRUE(!fs::exists(BookRoot()) || fs::is_empty(BookRoot()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTwins,
                         ::testing::Values(TTwinCase{"Settings", "CONFIG.INI", "config.ini"},
                                           TTwinCase{"Pages", "HTML/page.html", "html/Page.html"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio::testing
