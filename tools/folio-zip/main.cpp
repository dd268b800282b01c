// folio-zip: list, test, extract and cat ZIP archives, books and self-extracting files.
#include <cstdio>

#include "folio/Version.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "platform/ProgramMain.h"
#include "platform/ui/Dialogs.h"
#include "tools/folio-zip/CommandLine.h"
#include "tools/folio-zip/Text.h"
#include "tools/folio-zip/ZipTool.h"

int FolioMain(int argc, char** argv) {
    using namespace folio::zip;
    // A worker of --jobs that folio-zip started (where there is no fork) does its share only.
    if (const auto status = folio::RunIfStartedAsWorker(argc, argv, &RunWorker)) return *status;
    TCommandLine commandLine;
    try {
        commandLine = ParseCommandLine(argc, argv);
    } catch (const EUsageError& e) {
        std::fprintf(stderr, "folio-zip: %s\nTry 'folio-zip --help'.\n", Printable(e.what()).c_str());
        return kExitUsage;
    }
    if (commandLine.help) {
        std::fputs(UsageText(), stdout);
        return kExitOk;
    }
    if (commandLine.version) {
        std::printf("folio-zip %s\n", FOLIO_VERSION_STRING);
        return kExitOk;
    }
    folio::CatchInterrupts();
    // The tool answers the archiver's events itself; what is left (volume and disk questions) is
    // asked at the terminal.
    folio::SetPrompts(folio::ConsolePrompts());
    try {
        return RunCommand(commandLine);
    } catch (const folio::Exception& e) {
        std::fprintf(stderr, "folio-zip: %s\n", Printable(commandLine.archive + ": " + Reason(e)).c_str());
        return kExitDamagedArchive;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folio-zip: %s\n", Printable(commandLine.archive + ": " + e.what()).c_str());
        return kExitDamagedArchive;
    }
}
