// What the tool tests share beside the shared helpers (tests/support): running a command line
// through the shell with its output and exit status captured, and splitting output into lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace folio::tooltest {

using testing::Quote;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

struct TRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs command with sh, stdin from /dev/null unless the command redirects it; captures both
// outputs in files of scratch.
inline TRun RunShell(const TempDir& scratch, const std::string& command) {
    static int counter = 0;
    const std::string base = scratch.File(".run" + std::to_string(++counter));
    const std::string line = "( " + command + " ) </dev/null >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") +
                             "; echo $? >" + Quote(base + ".rc");
    TRun run;
    if (std::system(line.c_str()) != 0) return run;
    run.status = std::stoi(ReadText(base + ".rc"));
    run.out = ReadText(base + ".out");
    run.err = ReadText(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    std::filesystem::remove(base + ".rc");
    return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace folio::tooltest
