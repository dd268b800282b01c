// What the tool tests share beside the shared helpers (tests/support): running a command line
// with its output and exit status captured, and splitting output into lines. On POSIX the command
// line goes through sh. Windows has no sh: there the line is split into words as sh would split
// it and the program is started directly (see RunShell).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <map>
#include <optional>
#include <thread>
#include <utility>
#endif

#include "tests/support/TestSupport.h"
#ifdef _WIN32
#include "platform/Win32Support.h"
#endif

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

#ifndef _WIN32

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

// Runs command with input on its standard input through a pipe, as `cat FILE | command` gives it.
inline TRun RunPiped(const TempDir& scratch, const std::string& input, const std::string& command) {
    static int counter = 0;
    const std::string file = scratch.File(".input" + std::to_string(++counter));
    WriteText(file, input);
    TRun run = RunShell(scratch, "cat " + Quote(file) + " | " + command);
    std::filesystem::remove(file);
    return run;
}

#else

// The words of a command line as sh splits them: blanks separate, '...' keeps everything, "..."
// and a backslash keep the next character; an unquoted && is a word of its own. No expansion, no
// redirection, no pipes: a line that needs them gives ok = false.
struct TWords {
    std::vector<std::string> words;
    bool ok = true;
};

inline TWords SplitWords(const std::string& line) {
    TWords result;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) result.words.push_back(word), word.clear(), inWord = false;
        } else if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) return {{}, false};
            word += line.substr(i + 1, end - i - 1), i = end, inWord = true;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
                    ++i;
                word += line[i];
            }
            if (i == line.size()) return {{}, false};
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i], inWord = true;
        } else if (c == '&' && i + 1 < line.size() && line[i + 1] == '&' && !inWord) {
            result.words.push_back("&&"), ++i;
        } else if (std::string("<>|&;()$`*?").find(c) != std::string::npos) {
            return {{}, false};
        } else {
            word += c, inWord = true;
        }
    }
    if (inWord) result.words.push_back(word);
    return result;
}

inline std::wstring WideOf(const std::string& utf8) { return detail::Wide(Utf8ToString(utf8)); }

// One argument as the C run-time of the child splits its command line back into arguments.
inline std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// NAME=VALUE pairs for a child's environment.
using TAssignments = std::vector<std::pair<std::string, std::string> >;

// Environment names compare without regard to letter case, as Windows sorts its block.
struct TNameOrder {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    }
};

// This process's environment with the assignments laid over it, as CreateProcessW takes it
// (sorted, each entry ended by a NUL, the block by one more).
inline std::wstring EnvironmentWith(const TAssignments& assignments) {
    std::map<std::wstring, std::wstring, TNameOrder> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\x" names begin with "="
            if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : assignments) variables[WideOf(name)] = WideOf(value);
    std::wstring out;
    for (const auto& [name, value] : variables) out += name + L"=" + value + L'\0';
    return out + L'\0';
}

// An inheritable handle on a file of scratch, for a child's standard stream.
inline HANDLE InheritableFile(const std::string& path, bool forWriting) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return ::CreateFileW(WideOf(path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs a program with its arguments (UTF-8) and NAME=VALUE assignments added to its environment;
// standard input is a pipe that carries input, or the null device without it. Captures both
// outputs in files of scratch. Status -1 when the program could not be started.
inline TRun RunProgram(const TempDir& scratch, const std::vector<std::string>& argv,
                       const TAssignments& assignments = {}, const std::optional<std::string>& input = std::nullopt,
                       const std::string& folder = "") {
    static int counter = 0;
    const std::string base = scratch.File(".run" + std::to_string(++counter));
    TRun run;
    if (argv.empty()) return run;
    std::wstring commandLine;
    for (const auto& argument : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(WideOf(argument));
    std::wstring environment = EnvironmentWith(assignments);
    const std::wstring program = std::filesystem::absolute(std::filesystem::path(WideOf(argv[0]))).wstring();
    const std::wstring cwd = folder.empty() ? std::wstring() : WideOf(folder);
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE feed = INVALID_HANDLE_VALUE;
    if (input) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        if (::CreatePipe(&in, &feed, &inherit, 0)) ::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = InheritableFile("NUL", false);
    }
    HANDLE out = InheritableFile(base + ".out", true);
    HANDLE err = InheritableFile(base + ".err", true);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                          folder.empty() ? nullptr : cwd.c_str(), &startup, &process);
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    // The pipe is fed while the program runs; closing it ends the program's input.
    std::thread feeder([&] {
        if (feed == INVALID_HANDLE_VALUE) return;
        for (std::size_t done = 0; started && done < input->size();) {
            DWORD put = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input->size() - done, 1 << 20));
            if (!::WriteFile(feed, input->data() + done, chunk, &put, nullptr)) break;
            done += put;
        }
        ::CloseHandle(feed);
    });
    if (started) {
        ::CloseHandle(process.hThread);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hProcess);
        run.status = static_cast<int>(code);
        run.out = ReadText(base + ".out");
        run.err = ReadText(base + ".err");
    } else {
        run.err = "cannot start " + argv[0] + "\n";
    }
    feeder.join();
    std::error_code ec;
    std::filesystem::remove(base + ".out", ec);
    std::filesystem::remove(base + ".err", ec);
    return run;
}

// The command line split as sh splits it (SplitWords), a leading "cd FOLDER &&" the folder it
// runs in, leading NAME=VALUE words set in the environment, the first other word the program; stdin is input through a pipe, or the null
// device. A line that needs sh (pipes, redirections, expansions) is not run: status -1, and the
// err says so.
inline TRun RunCommandLine(const TempDir& scratch, const std::string& command,
                           const std::optional<std::string>& input) {
    const TWords split = SplitWords(command);
    if (!split.ok) return {-1, "", "RunShell: this line needs sh, which Windows lacks: " + command + "\n"};
    TAssignments assignments;
    std::size_t first = 0;
    std::string folder;
    if (split.words.size() > 3 && split.words[0] == "cd" && split.words[2] == "&&") folder = split.words[1], first = 3;
    if (std::find(split.words.begin() + first, split.words.end(), "&&") != split.words.end())
        return {-1, "", "RunShell: this line needs sh, which Windows lacks: " + command + "\n"};
    for (; first < split.words.size(); ++first) {
        const std::string& word = split.words[first];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0 ||
            word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") < equals)
            break;
        assignments.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    return RunProgram(scratch, std::vector<std::string>(split.words.begin() + first, split.words.end()), assignments,
                      input, folder);
}

inline TRun RunShell(const TempDir& scratch, const std::string& command) {
    return RunCommandLine(scratch, command, std::nullopt);
}

inline TRun RunPiped(const TempDir& scratch, const std::string& input, const std::string& command) {
    return RunCommandLine(scratch, command, input);
}

#endif

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace folio::tooltest
