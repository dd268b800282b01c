// The part of the console module that is the same on every system: reading a line of input.
#include <cstdio>

#include "platform/Console.h"

namespace folio {

bool ReadInputLine(std::string& line) {
    line.clear();
    bool any = false;
    for (int c; !Interrupted() && (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any && !Interrupted();
}

}  // namespace folio
