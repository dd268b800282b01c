// The Windows entry point: the arguments arrive as UTF-16 (wmain, so any name can be given) and
// reach the tool as UTF-8; the standard streams carry bytes unchanged (no "\n" to "\r\n", no
// end at a Ctrl-Z byte), and the console shows UTF-8.
#include "platform/Win32Support.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ProgramMain.h"

int wmain(int argc, wchar_t** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(folio::StringToUtf8(folio::detail::FromWide(argv[i], ::wcslen(argv[i]))));
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return FolioMain(argc, pointers.data());
}
