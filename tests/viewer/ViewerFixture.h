// Test support for the viewer's handlers: books made at test time (by folio-pack, or by Info-ZIP
// zip appended to a program file for settings folio-pack refuses), a fresh HOME per test, and the
// viewer run on the headless desktop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/Strings.h"
#include "platform/headless/Headless.h"
#include "tests/support/TestSupport.h"
#include "viewer/BookIdentity.h"
#include "viewer/ReaderTexts.h"
#include "viewer/Unit1.h"

namespace folio::testing {

enum class Packer { FolioPack, InfoZip };

// The source of a book: relative path ("html/001/001.html") -> content.
struct BookSource {
    std::map<std::string, std::string> files;
    Packer packer = Packer::FolioPack;
    std::string packOptions;  // more options for folio-pack ("--signing-key FILE")
};

// A small book: config.ini from the given lines, a start page, two chapters, a picture, a style
// sheet, a script and, when music is on, bgmusic.mp3.
BookSource SampleSource(const std::string& configText);
// The usual settings: folder {A1B2}, the given music line, the [config] lines after it.
std::string Config(const std::string& configLines, const std::string& musicLine = "bgmusic=0");

// The access-password text as folio-pack stores it: hex pairs of each character XOR the key.
std::string EncodePassword(const std::string& clear);

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The reader's locale variables (LANGUAGE, LC_ALL, ...) as the viewer sees them; set them, then
    // call PrepareReaderLanguage(ReaderVariable) before the window is made.
    static std::map<std::string, std::string>& ReaderEnvironment();
    static const char* ReaderVariable(const char* name);
    // The reader's locale asks for English (LANGUAGE=en in a UTF-8 locale), for tests that check
    // the English words.
    static void ReadInEnglish();

    // Writes the source and packs it; returns the book's path.
    std::filesystem::path MakeBook(const BookSource& source, const std::string& name = "book");
    // Creates the main window for the book (FormCreate runs) without showing it.
    void CreateViewer(const std::filesystem::path& book);
    // Creates and shows it (FormShow runs), as the program does.
    void OpenViewer(const std::filesystem::path& book);
    // The user closes the window.
    void CloseViewer();

    TForm1& form() { return *Form1; }
    TWebBrowser& browser() { return *Form1->WebBrowser1; }
    headless::BrowserState& browserState() { return headless::StateOf(browser()); }
    headless::Desktop& desk() { return headless::desktop(); }

    // The book root, and the working folder the viewer gives the latest book made or opened when
    // its getguid is guid, as host paths.
    std::filesystem::path BookRoot() const { return dataHome_ / "book"; }
    std::filesystem::path Work(const std::string& guid = "{A1B2}") const;
    // That folder's name, which is also the book's single-instance name.
    String WorkName(const std::string& guid = "{A1B2}") const;
    // A path of the working folder in the form the browser control reports it ("\...\x.html").
    String Reported(const std::string& relative, const std::string& guid = "{A1B2}") const;

    static std::string ReadFile(const std::filesystem::path& path);
    static void WriteFile(const std::filesystem::path& path, const std::string& content);

    std::unique_ptr<testing::TempDir> scratch_;
    std::filesystem::path temp_;  // scratch_'s folder
    std::filesystem::path dataHome_;
    // The latest book made or opened, read when it was made or opened.
    void SetBook(const std::filesystem::path& book);
    TBookIdentity identity_;
};

}  // namespace folio::testing
