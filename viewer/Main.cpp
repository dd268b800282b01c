// The program entry of the book viewer: application, taskbar button, the "Auric" style, the main
// window, the message loop. Command-line arguments are ignored.
#include <cstdio>

#include "platform/gtk/GtkPrompts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Themes.h"
#include "viewer/Unit1.h"

int main() {
    using namespace folio;
    int exitCode = 0;
    bool desktopReady = false;
    try {
        Application().Initialize();
        desktopReady = true;
        SetPrompts(gtk::Prompts());
        Application().MainFormOnTaskBar = true;
        TStyleManager::TrySetStyle(u"Auric");
        Application().CreateForm(Form1);
        Application().Run();
    } catch (const std::exception& error) {
        // The last-resort report: an error that escaped the window's start-up ends the program.
        std::fprintf(stderr, "folio: %s\n", error.what());
        if (desktopReady) Application().ShowException(error);
        exitCode = 1;
    }
    Application().DestroyForms();
    Form1 = nullptr;
    FinalizeUnit1();
    return exitCode;
}
