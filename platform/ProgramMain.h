// The entry of a command-line tool. The tool defines FolioMain; the platform's own entry point
// (folio_main: main on POSIX, wmain on Windows) sets up the standard streams and calls it with
// the arguments in UTF-8 on every system.
#pragma once

int FolioMain(int argc, char** argv);
