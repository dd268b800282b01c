/*
 * Turns in-memory book sources into packed books and runs the viewer on them within a scratch
 * folder. MakeBook writes the source to disk, packs it behind a program file and records the
 * book's identity; CreateViewer and OpenViewer record it again for the book they are given.
 * WorkName, Work and Reported compute from that identity, so they answer for the latest book and
 * need one of those calls first. The reader's locale comes from a static map that SetUp clears,
 * not from the process environment.
 */
#include "tests/viewer/ViewerFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FolioConfig.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/support/TestSupport.h"

namespace folio::testing {

namespace fs = std::filesystem;

namespace {

using testing::Quote;

void RunShell(const std::string& command) {
    int rc = std::system(command.c_str());
    // A failed assertion leaves only this function; the test is marked as failed, but the caller
    // carries on with its next statement.
    ASSERT_EQ(rc, 0) << command;
}

}  // namespace

// configLines must bring their own line ends: Config("width=800\r\n") gives getguid={A1B2},
// bgmusic=0, [config] and width=800, each ended by CRLF.
std::string Config(const std::string& configLines, const std::string& musicLine) {
    return "getguid={A1B2}\r\n" + musicLine + "\r\n[config]\r\n" + configLines;
}

BookSource SampleSource(const std::string& configText) {
    BookSource source;
    source.files["config.ini"] = configText;
    source.files["index.html"] =
        "<html><head><link rel=\"stylesheet\" href=\"html/style.css\"></head><body>"
        "<a href=\"html/001/001.html\">一</a> <a href=\"html/001/002.html\">二</a></body></html>";
    source.files["html/001/001.html"] = "<html><body><p>第一章 chapter one</p><img src=\"1.jpg\"></body></html>";
    source.files["html/001/002.html"] = "<html><body><p>第二章 chapter two</p></body></html>";
    source.files["html/001/附录 notes.html"] = "<html><body><p>附录 notes</p></body></html>";
    source.files["html/001/1.jpg"] = "\xFF\xD8\xFF\xE0 not really a picture";
    source.files["html/style.css"] = "body { color: #333; }";
    source.files["html/book.js"] = "document.title = 'x';";
    // A plain text search, so the music file is added wherever "bgmusic=1" occurs in the settings.
    if (configText.find("bgmusic=1") != std::string::npos) source.files["bgmusic.mp3"] = "ID3 not really music";
    return source;
}

std::string EncodePassword(const std::string& clear) {
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < clear.size(); ++i) {
        // The key starts over when the text is longer. Going through unsigned char keeps bytes
        // above 0x7F from being sign-extended, which would give more than the two digits pair has
        // room for. For example, 0x41 with a key byte of 0x0F gives "4E".
        unsigned value = static_cast<unsigned char>(clear[i]) ^ config::kPasswordKey[i % config::kPasswordKey.size()];
        std::snprintf(pair, sizeof pair, "%02X", value);
        hex += pair;
    }
    return hex;
}

void ViewerTest::SetUp() {
    scratch_ = std::make_unique<testing::TempDir>("viewer");
    temp_ = scratch_->Path();
    dataHome_ = temp_ / "data";
    fs::create_directories(dataHome_);
    setenv("HOME", temp_.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    headless::Reset();
    headless::ResetDialogs();
    FinalizeUnit1();
    // The reader's locale is the test's to set: unset, the viewer speaks as it was made to.
    ReaderEnvironment().clear();
    PrepareReaderLanguage(ReaderVariable);
}

std::map<std::string, std::string>& ViewerTest::ReaderEnvironment() {
    static std::map<std::string, std::string> variables;
    return variables;
}

// Null stands for an unset variable, as with getenv. The pointer leads into the map and holds only
// until that entry is changed or removed.
const char* ViewerTest::ReaderVariable(const char* name) {
    auto it = ReaderEnvironment().find(name);
    return it == ReaderEnvironment().end() ? nullptr : it->second.c_str();
}

void ViewerTest::ReadInEnglish() {
    // Replaces the whole map, so variables set earlier are gone. The language is prepared again
    // because SetUp has already done so with no variables set.
    ReaderEnvironment() = {{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}};
    PrepareReaderLanguage(ReaderVariable);
}

void ViewerTest::TearDown() {
    headless::Reset();
    headless::ResetDialogs();
    // From here until the next CreateViewer, form() and browser() have nothing to refer to.
    Form1 = nullptr;
    FinalizeUnit1();
    scratch_.reset();
}

fs::path ViewerTest::MakeBook(const BookSource& source, const std::string& name) {
    const fs::path src = temp_ / ("src-" + name);
    for (const auto& [relative, content] : source.files) WriteFile(src / relative, content);
    const fs::path book = temp_ / name;
    const fs::path program = ToHostPath(GetExecutablePath());
    if (source.packer == Packer::FolioPack) {
        // packOptions goes into the command unquoted, so the shell splits it into separate
        // options; paths within it need their own quoting.
        RunShell(std::string(FOLIO_PACK_BIN) + " -q " + Quote(src) + " -o " + Quote(book) + " --viewer " +
                 Quote(program) + " " + source.packOptions);
    } else {
        // The layout folio-pack writes, made by Info-ZIP: config.ini, index.html, then the rest;
        // "zip -A" turns the offsets into absolute ones after the archive is appended.
        const fs::path zip = temp_ / (name + ".zip");
        std::string members;
        for (const char* first : {"config.ini", "index.html"})
            if (source.files.count(first)) members += std::string(" ") + first;
        // html is a folder and no key of the source map, so the disk is asked instead. Files
        // outside these four names are not packed on this path.
        for (const char* rest : {"html", "bgmusic.mp3"})
            if (fs::exists(src / rest)) members += std::string(" ") + rest;
        // Running inside src makes the stored names relative to it.
        RunShell("cd " + Quote(src) + " && zip -q -r -X -P " + config::kArchivePassword + " " + Quote(zip) + members);
        // copy_file throws if the target exists, so each book in a test needs its own name.
        fs::copy_file(program, book);
        RunShell("cat " + Quote(zip) + " >> " + Quote(book) + " && zip -q -A " + Quote(book));
    }
    SetBook(book);
    return book;
}

void ViewerTest::SetBook(const fs::path& book) {
    try {
        identity_ = IdentifyBook(FromHostPath(book.string()));
    } catch (const EBookDamaged&) {
        // Clearing also keeps the previous book's identity from being used for this one. Other
        // exceptions reach the test.
        identity_ = TBookIdentity{};  // a book the viewer refuses has no folder
    }
}

String ViewerTest::WorkName(const std::string& guid) const { return BookFolderName(identity_, Utf8ToString(guid)); }

fs::path ViewerTest::Work(const std::string& guid) const { return BookRoot() / ToHostPath(WorkName(guid)); }

void ViewerTest::CreateViewer(const fs::path& book) {
    SetBook(book);
    // Must be set before CreateForm, which runs the viewer's start-up code for this book.
    desk().exeName = FromHostPath(book.string());
    Application().CreateForm(Form1);
}

void ViewerTest::OpenViewer(const fs::path& book) {
    CreateViewer(book);
    Application().Run();
}

void ViewerTest::CloseViewer() { headless::SimulateCloseButton(form()); }

// With "html/001/001.html" the result ends in "\html\001\001.html".
String ViewerTest::Reported(const std::string& relative, const std::string& guid) const {
    return ToBackslashes(FromHostPath((Work(guid) / relative).string()));
}

// A file that can't be opened reads as an empty string, so check for existence separately where
// that matters. Binary mode keeps CRLF as it is.
std::string ViewerTest::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ViewerTest::WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace folio::testing
