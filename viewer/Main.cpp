// The program entry of the book viewer: the reader's language, the test that the program carries
// a whole book, then the application, taskbar button, the "Auric" style, the main window and the
// message loop. Of the command line only --help and --version mean anything; everything else is
// ignored, as a book is started by a double click as often as from a terminal.
#include <cstdio>
#include <cstring>

#include "folio/Version.h"
#include "platform/FileSystem.h"
#include "platform/gtk/GtkPrompts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/SimpleDialogs.h"
#include "platform/ui/Themes.h"
#include "viewer/BookArchiver.h"
#include "viewer/ReaderTexts.h"
#include "viewer/Unit1.h"

namespace {

constexpr int kBookFailed = 1;

void PrintHelp() {
    std::printf(
        "Usage: BOOK [--help | --version]\n"
        "\n"
        "This program is a book: the viewer of Folio books (folio) with one book appended to it.\n"
        "Run it without arguments to read the book in a window of its own. The pages are unpacked\n"
        "into the book's working folder below the local data folder ($XDG_DATA_HOME, else\n"
        "~/.local/share) as the reader opens them.\n"
        "\n"
        "      --help     show this help and end\n"
        "      --version  show the viewer's version and end\n"
        "\n"
        "Its texts follow the reader's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else the\n"
        "book's own. Books are made with folio-pack.\n");
}

// A command-line word that answers by itself; true when the program should end here.
bool AnsweredFromCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("folio %s, the viewer of Folio books\n", FOLIO_VERSION_STRING);
            return true;
        }
    }
    return false;
}

// Says why the book cannot be read: on standard error, and in a box where there is a display.
int RefuseToStart(const char* englishReason, const folio::String& readerText) {
    using namespace folio;
    std::fprintf(stderr, "folio: %s\n", englishReason);
    try {
        Application().Initialize();
    } catch (const std::exception&) {
        return kBookFailed;  // no display: standard error has said it
    }
    ShowMessage(readerText);
    return kBookFailed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace folio;
    if (AnsweredFromCommandLine(argc, argv)) return 0;
    PrepareReaderLanguage();
    switch (InspectBookFile(GetExecutablePath())) {
        case TBookFileEnd::NoBook: return RefuseToStart("this program carries no book", NoBookText());
        case TBookFileEnd::EndMissing:
            return RefuseToStart("this book is incomplete: its end is missing", BookEndMissingText());
        case TBookFileEnd::Whole: break;
    }

    int exitCode = 0;
    bool desktopReady = false;
    try {
        Application().Initialize();
        desktopReady = true;
        SetPrompts(gtk::Prompts());
        Application().MainFormOnTaskBar = true;
        TStyleManager::TrySetStyle(u"Auric");
        Application().CreateForm(Form1);
        // A book whose settings could not be taken has said why (once) and shows nothing: it ends
        // instead of leaving an empty window. A copy that handed over to a running one ends too.
        if (Unit1State().BookGuid.empty() && !Application().Terminated()) {
            exitCode = kBookFailed;
        } else {
            Application().Run();
        }
    } catch (const std::exception& error) {
        // The last-resort report: an error that escaped the window's start-up ends the program.
        // The error box says it on standard error too.
        if (desktopReady) Application().ShowException(error);
        else std::fprintf(stderr, "folio: %s\n", error.what());
        exitCode = kBookFailed;
    }
    Application().DestroyForms();
    Form1 = nullptr;
    FinalizeUnit1();
    return exitCode;
}
