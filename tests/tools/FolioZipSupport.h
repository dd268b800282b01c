// What the folio-zip tests share: the fixture archives (made once per test run by Info-ZIP zip,
// 7z, Python's zipfile and folio-pack), the test class that runs folio-zip, the tree of an output
// folder, and a driver that runs folio-zip on a pseudo-terminal and answers its prompts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SharedFixtures.h"
#include "tests/tools/ToolTestSupport.h"

namespace folio::ziptest {

using tooltest::Lines;
using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunPiped;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;
using tooltest::WriteText;
namespace fs = std::filesystem;

inline std::string Noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return s;
}

inline std::string Text(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(s.size()) + " of a text that compresses well\n";
    return s.substr(0, n);
}

inline const std::map<std::string, std::string>& SourceFiles() {
    static const std::map<std::string, std::string> files = {
        {"readme.txt", Text(2000)},
        {"empty.txt", ""},
        {"docs/guide.html", Text(30000)},
        {"docs/img/photo.jpg", Noise(150000, 3)},
        {"data/big.bin", Noise(3 * 1024 * 1024 + 17, 4)},
        {"data/\xE4\xB9\xA6.txt", "\xE4\xB9\xA6\n"},
    };
    return files;
}

// Every fixture archive, made once per test run into the store of tests/support/SharedFixtures.h
// (on Windows the host has made those of zip, 7z and python3 before the tests run).
struct TFixtures {
    TFixtures() {
        dir.MakeOnce("src", [&] {
            for (const auto& [name, bytes] : SourceFiles()) WriteText(dir.File("src/" + name), bytes);
        });
        const std::string cd = "cd " + Quote(dir.File("src")) + " && ";
        HostMade("deflated.zip", [&] { Must(cd + "zip -q -r -X " + Quote(dir.File("deflated.zip")) + " ."); });
        HostMade("stored.zip", [&] { Must(cd + "zip -q -r -X -0 " + Quote(dir.File("stored.zip")) + " ."); });
        dir.MakeOnce("refuses.py", [&] {
            WriteText(dir.File("refuses.py"),
                      "import sys, zipfile\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "for info in z.infolist():\n"
                      "    for pw in sys.argv[2:]:\n"
                      "        if info.flag_bits & 1:\n"
                      "            try:\n"
                      "                z.open(info, pwd=pw.encode()).close()\n"
                      "            except RuntimeError:\n"
                      "                continue\n"
                      "            sys.exit(1)\n");
        });
        HostMade("encrypted.zip", [&] {
            MakeEncrypted(cd + "zip -q -r -X -P secret " + Quote(dir.File("encrypted.zip")) + " .", "encrypted.zip");
        });
        HostMade("mixed.zip", [&] {
            MakeEncrypted(cd + "zip -q -X -P secret " + Quote(dir.File("mixed.zip")) + " readme.txt && zip -q -X " +
                              Quote(dir.File("mixed.zip")) + " empty.txt docs/guide.html",
                          "mixed.zip");
        });
        HostMade("aes256.zip", [&] {
            Must(cd + "7z a -tzip -mem=AES256 -psecret -bd -bso0 " + Quote(dir.File("aes256.zip")) + " .");
        });
        HostMade("sfx.exe", [&] {
            WriteText(dir.File("stub.bin"),
                      "\x7F"
                      "ELF" +
                          Noise(40000, 5));
            Must("cat " + Quote(dir.File("stub.bin")) + " " + Quote(dir.File("deflated.zip")) + " > " +
                 Quote(dir.File("sfx.exe")) + " && zip -q -A " + Quote(dir.File("sfx.exe")));
        });
        Python("unsafe.zip",
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.writestr('ok.txt', 'fine\\n')\n"
               "    z.writestr('../evil.txt', 'outside\\n')\n"
               "    z.writestr('a/../../evil2.txt', 'outside\\n')\n");
        // One byte of the big entry's data flipped: the CRC-32 check must catch it.
        dir.MakeOnce("damaged.zip", [&] {
            std::string damaged = ReadText(dir.File("deflated.zip"));
            const auto at = damaged.find("data/big.bin");
            damaged[at + 12 + 30 + 5000] ^= 0x55;
            WriteText(dir.File("damaged.zip"), damaged);
        });
        // Many small files and one name stored twice (the later entry wins), for --jobs.
        Python("duplicates.zip",
               "import sys, zipfile, warnings\n"
               "warnings.simplefilter('ignore')\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.writestr('same.txt', 'first\\n')\n"
               "    for i in range(60):\n"
               "        z.writestr('f%d/n%d.txt' % (i % 7, i), 'file %d\\n' % i * (i + 1))\n"
               "    z.writestr('same.txt', 'second\\n')\n");
        // A book made by our own packer (on Windows, by the host's packer when the host ran first).
        dir.MakeOnce("book", [&] {
            WriteText(dir.File("book-src/config.ini"), "[config]\r\ngetguid={B00C}\r\nwidth=640\r\nheight=480\r\n");
            WriteText(dir.File("book-src/index.html"), "<a href=\"html/a.html\">a</a>");
            WriteText(dir.File("book-src/html/a.html"), Text(5000));
            const TRun packed =
                RunShell(scratch, Quote(FOLIO_PACK_BIN) + " -q " + Quote(dir.File("book-src")) + " -o " +
                                      Quote(dir.File("book")) + " --viewer " + Quote(FOLIO_VIEWER_STUB));
            if (packed.status != 0) Fail("folio-pack: " + packed.err);
            // The Windows packer names a book for Windows .exe.
            if (fs::exists(dir.File("book.exe"))) fs::rename(dir.File("book.exe"), dir.File("book"));
        });
    }
    // The PKWARE header checks one byte, so a wrong password passes it for one entry in 256 and then
    // fails on the data instead. The tests' wrong passwords must be refused as wrong, so an archive
    // whose random header bytes let one of them through is made again.
    void MakeEncrypted(const std::string& recipe, const std::string& archive) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::filesystem::remove(dir.File(archive));
            Must(recipe);
            if (std::system(
                    ("python3 " + Quote(dir.File("refuses.py")) + " " + Quote(dir.File(archive)) + " wrong nope")
                        .c_str()) == 0)
                return;
        }
        Fail("fixture " + archive + ": a wrong password kept passing the header check");
    }
    void HostMade(const std::string& name, const std::function<void()>& make) { dir.MakeWithHostTools(name, make); }
    // The archive name of the store that a Python script writes (it gets the path as sys.argv[1]).
    void Python(const std::string& name, const std::string& script) {
        HostMade(name, [&] {
            WriteText(dir.File(name) + ".py", script);
            Must("python3 " + Quote(dir.File(name) + ".py") + " " + Quote(dir.File(name)));
        });
    }
    static void Must(const std::string& command) {
        if (std::system(command.c_str()) != 0) Fail("fixture command failed: " + command);
    }
    [[noreturn]] static void Fail(const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::abort();
    }
    testing::SharedFixtures dir{"folio-zip"};
    TempDir scratch{"fixtures"};
};

// Made at the first use.
inline TFixtures& Fixtures() {
    static TFixtures fixtures;
    return fixtures;
}

inline std::string Archive(const std::string& name) { return Fixtures().dir.File(name); }

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// An archive a test makes with host tools (its own recipe, or an oracle's output: a folder unzip
// extracted, a listing Python printed), made once per run into the store by make, which writes
// the path it is given; on Windows the host has made it. Its path in the store.
inline std::string HostMade(const std::string& name, const std::function<void(const std::string&)>& make) {
    Fixtures().dir.MakeWithHostTools(name, [&] { make(Fixtures().dir.File(name)); });
    return Fixtures().dir.File(name);
}

// The archive a Python script writes (it gets the path as sys.argv[1]), made once per run.
inline std::string PythonMade(const std::string& name, const std::string& script) {
    Fixtures().Python(name, script);
    return Fixtures().dir.File(name);
}

// Info-ZIP stores data/书.txt here as UTF-8 bytes without the UTF-8 mark. Windows reads a name
// without the mark in its OEM and ANSI code pages (437 and 1252 under Wine's default locale),
// which have no 书: the name reads "data/??ª.txt", which a Windows file name cannot hold, so an
// extract of the whole archive there writes every file but that one, says so, and exits with 1.
inline const std::string kUnmarkedName = "data/\xE4\xB9\xA6.txt";
inline constexpr bool kUnmarkedNameRefused = kWindows;

// The exit status of a whole extract of an Info-ZIP fixture that otherwise ends with status.
inline int WholeExtractStatus(int status = 0) { return kUnmarkedNameRefused ? 1 : status; }

// What a whole extract of the Info-ZIP fixture archive says of the unmarked name ("" but on Windows).
inline std::string UnmarkedNameRefusal(const std::string& archive) {
    if (!kUnmarkedNameRefused) return "";
    return "folio-zip: " + archive +
           ": data/??\xC2\xAA.txt: refused: the name cannot be a file name on this system (a reserved device name "
           "such as CON or NUL, a trailing dot or space, a control character or one of \"*:<>?|)\n";
}

class FolioZip : public ::testing::Test {
protected:
    TRun Zip(const std::string& args) const { return RunShell(work, Quote(FOLIO_ZIP_BIN) + " " + args); }
    TempDir work;
};

// Every regular file below root, with its content; names are UTF-8 with "/" on every system.
inline std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    const fs::path top(S(root));
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[U8(fs::relative(e.path(), top).generic_u16string())] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The tree a whole extract of an Info-ZIP fixture of the source files gives on this system.
inline std::map<std::string, std::string> ExtractedSource() {
    auto files = Tree(Fixtures().dir.File("src"));
    if (kUnmarkedNameRefused) files.erase(kUnmarkedName);
    return files;
}

// One exchange with folio-zip on the terminal: wait for the text, then type the answer. A password
// prompt switches the terminal to character mode after it is shown, and a switch flushes what was
// typed before it: with afterModeSwitch the answer waits until that switch is made.
struct TTalk {
    std::string want;
    std::string send;
    bool afterModeSwitch = false;
};

// Runs folio-zip on a pseudo-terminal of columns x 24, answering prompts as talk says. Returns
// everything the terminal showed (each awaited text marked <like this>) and folio-zip's exit
// status; 99 when an awaited text never came, 98 when folio-zip did not end within a minute.
inline TRun OnTerminal(const TempDir& work, const std::string& args, const std::vector<TTalk>& talk, int columns = 80) {
    WriteText(work.File("drive.py"),
              "import fcntl, os, pty, select, signal, struct, sys, termios, time\n"
              "columns = int(sys.argv[1])\n"
              "rest = sys.argv[2:]\n"
              "pairs = rest[:rest.index('--')]\n"
              "argv = rest[rest.index('--') + 1:]\n"
              "pid, fd = pty.fork()\n"
              // The child sizes its terminal before it runs folio-zip: sized from the parent's side, a
              // quick run on a loaded machine could draw every line before the size arrived.
              "if pid == 0:\n"
              "    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 24, columns, 0, 0))\n"
              "    os.execv(argv[0], argv)\n"
              "deadline = time.time() + 60\n"
              "seen = b''\n"
              "def give_up(status):\n"
              "    os.kill(pid, signal.SIGKILL)\n"
              "    os.waitpid(pid, 0)\n"
              "    sys.stdout.buffer.write(seen)\n"
              "    sys.exit(status)\n"
              "def read(timeout):\n"
              "    global seen\n"
              "    if time.time() > deadline: give_up(98)\n"
              "    r, _, _ = select.select([fd], [], [], timeout)\n"
              "    if not r: return False\n"
              "    try: data = os.read(fd, 65536)\n"
              "    except OSError: return False\n"
              "    if not data: return False\n"
              "    seen += data\n"
              "    return True\n"
              "def character_mode():\n"
              "    return not (termios.tcgetattr(fd)[3] & termios.ICANON)\n"
              "for i in range(0, len(pairs), 3):\n"
              "    want, send, wait_mode = pairs[i].encode(), pairs[i + 1].encode(), pairs[i + 2] == '1'\n"
              "    while seen.count(want) < 1:\n"
              "        if not read(20): give_up(99)\n"
              "    seen = seen.replace(want, b'<' + want + b'>', 1)\n"
              "    while wait_mode and not character_mode():\n"
              "        if time.time() > deadline: give_up(98)\n"
              "        read(0.01)\n"
              "    os.write(fd, send)\n"
              "while read(20): pass\n"
              "_, status = os.waitpid(pid, 0)\n"
              "sys.stdout.buffer.write(seen)\n"
              "sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))\n");
    std::string command = "python3 " + Quote(work.File("drive.py")) + " " + std::to_string(columns);
    for (const auto& t : talk) command += " " + Quote(t.want) + " " + Quote(t.send) + (t.afterModeSwitch ? " 1" : " 0");
    command += " -- " + Quote(FOLIO_ZIP_BIN) + " " + args;
    return RunShell(work, command);
}

}  // namespace folio::ziptest
