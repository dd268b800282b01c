// The process's standard streams as a command-line tool sees them: whether one is a terminal, its
// width, and reading an answer or a password typed at the terminal. Nothing here is used by the
// viewer, whose questions go through platform/ui.
#pragma once

#include <string>

namespace folio {

enum class TStdStream { Input, Output, Error };

// Whether the stream is connected to a terminal.
bool IsTerminal(TStdStream stream);
// Columns of the terminal on standard error; 80 when it is not a terminal or does not say.
int TerminalColumns();
// Columns that character c takes on a terminal, as wcwidth says in a UTF-8 locale whatever the
// process's own locale: 2 for wide (CJK) characters, 0 for combining marks, 1 otherwise (also for
// characters wcwidth does not know).
int CharacterColumns(char32_t c);

// From now on Ctrl-C (SIGINT) sets a flag instead of ending the process, and a read waiting at
// the terminal returns at once. Call once, early.
void CatchInterrupts();
// Whether Ctrl-C was pressed since CatchInterrupts. Safe to call from any thread.
bool Interrupted();

// Reads one line from standard input (UTF-8), without its line end. False at the end of input
// with nothing read, or when interrupted.
bool ReadInputLine(std::string& line);

// Reads a password typed at the terminal on standard input: echo is off and one "*" is shown on
// standard error for every character (Backspace takes one back). Enter ends the input; Ctrl-C,
// Escape and Ctrl-D on an empty line cancel it, and Ctrl-C also sets interrupted. The terminal
// settings are restored on every way out. Returns false when cancelled or when standard input is
// not a terminal. The text is at most maxLength bytes; further characters are ignored.
bool ReadMaskedPassword(std::string& password, bool& interrupted, std::size_t maxLength = 255);

}  // namespace folio
