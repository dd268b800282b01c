// The POSIX entry point: the arguments are already the bytes the tool reads.
#include "platform/ProgramMain.h"

int main(int argc, char** argv) { return FolioMain(argc, argv); }
