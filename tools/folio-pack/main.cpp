// folio-pack: a book folder in, a book executable out. Command-line handling only; the work is in
// Packer.cpp.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FolioConfig.h"
#include "folio/Version.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/ProgramMain.h"
#include "platform/Streams.h"
#include "tools/folio-pack/BookConfig.h"
#include "tools/folio-pack/BookTree.h"
#include "tools/folio-pack/Interrupts.h"
#include "tools/folio-pack/Packer.h"
#include "tools/folio-pack/SigningKey.h"

// Where the installed viewer lies, seen from the folder this program is installed in.
#ifndef FOLIO_VIEWER_FROM_BINDIR
#define FOLIO_VIEWER_FROM_BINDIR "../libexec/folio/folio"
#endif

namespace {

using namespace folio;
using namespace folio::pack;

// A run that printed warnings still ends with 0, as do --help and --version. The value 2 is
// returned only for an EUsage, so a calling script can tell a mistyped command from a book that
// could not be made.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The viewer a book starts with when --viewer is not given, found from this program's own place so
// that a moved installation still finds its viewer: the installed one (bin/../libexec/folio/folio),
// else a viewer beside this program (the build tree puts a link to its viewer there). Empty when
// there is none.
std::string DefaultViewer() {
    // With this program at /usr/bin/folio-pack and the default FOLIO_VIEWER_FROM_BINDIR, the first
    // candidate is /usr/bin/../libexec/folio/folio, which weakly_canonical turns into
    // /usr/libexec/folio/folio. The installed viewer is tried first, so it wins when both exist.
    const std::string self = ToHostPath(GetExecutablePath());
    if (self.empty()) return std::string();
    const std::filesystem::path folder = std::filesystem::path(self).parent_path();
    for (const std::filesystem::path& candidate : {folder / FOLIO_VIEWER_FROM_BINDIR, folder / "folio"}) {
        std::error_code error;
        // The overload with an error_code makes an unreadable or absent path count as "not this
        // one" instead of throwing. is_regular_file follows symbolic links, so a link to a viewer
        // is accepted too.
        if (std::filesystem::is_regular_file(candidate, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return std::string();
}

// The whole text is a printf format, so a literal percent sign must be doubled: %%APPDATA%% prints
// as %APPDATA%. Its one %s, in the --viewer paragraph, is filled by the last argument, which adds
// a note when no default viewer was found. FOLIO_VIEWER_FROM_BINDIR is joined in at compile time
// and therefore has to be a string literal.
void PrintUsage(std::FILE* to) {
    const std::string viewer = DefaultViewer();
    std::fprintf(to,
                 "Usage: folio-pack SOURCE_DIR -o BOOK [options]\n"
                 "\n"
                 "Packs a book folder into one executable book: the viewer program followed by a ZIP archive\n"
                 "of the folder, every file deflated and encrypted under the book archive password.\n"
                 "SOURCE_DIR holds config.ini, index.html, the html/ tree and optionally bgmusic.mp3; other\n"
                 "files are packed too, names beginning with \".\" are left out. The archive holds config.ini,\n"
                 "then index.html, then every folder and file in name order.\n"
                 "\n"
                 "Options (they may stand anywhere; \"--\" ends them). A value that begins with \"-\" is taken\n"
                 "as a forgotten value, not as a name: write ./-name, or --output=-name.\n"
                 "  -o, --output BOOK        the book to write (required). It is written to a temporary file\n"
                 "                           beside BOOK and renamed into place, so a failure (or Ctrl-C)\n"
                 "                           never leaves a half-written book; an existing BOOK is replaced\n"
                 "                           only on success. BOOK may not be (or link to) the viewer, the\n"
                 "                           password file or any file of SOURCE_DIR; an earlier book at BOOK\n"
                 "                           inside SOURCE_DIR is left out and replaced.\n"
                 "      --viewer PATH        the viewer program to put in front of the archive (default: the\n"
                 "                           one installed with folio-pack, " FOLIO_VIEWER_FROM_BINDIR
                 "\n"
                 "                           from folio-pack's folder, else a folio beside folio-pack%s)\n"
                 "                           The book carries the parts of it the system loads: its symbols,\n"
                 "                           debug information and section table are left out.\n"
                 "      --new-guid           give the book a new random folder name: the packed copy of\n"
                 "                           config.ini gets \"getguid={GUID}\" in place of its getguid line\n"
                 "                           (or one is added). SOURCE_DIR is not changed; the name is\n"
                 "                           printed so you can put it into config.ini for the next build.\n"
                 "      --access-password TEXT\n"
                 "                           the book asks the reader for TEXT before it opens: the packed\n"
                 "                           copy of config.ini gets the hex-coded Password value. TEXT may\n"
                 "                           hold characters U+0001 to U+00FF only. Other users of the machine\n"
                 "                           can see command lines; --access-password-file is safer.\n"
                 "      --access-password-file FILE\n"
                 "                           the same, read from the first line of FILE (UTF-8)\n"
                 "      --signing-key FILE   sign the book with the key in FILE (a copy of the key file that\n"
                 "                           folio-pack made), instead of the author's own key in\n"
                 "                           $XDG_CONFIG_HOME/folio/signing-key (~/.config/folio/signing-key;\n"
                 "                           on Windows %%APPDATA%%\\folio\\signing-key),\n"
                 "                           which is made on first use\n"
                 "  -q, --quiet              print only errors and warnings\n"
                 "  -h, --help               this text\n"
                 "      --version            the version\n"
                 "\n"
                 "config.ini is checked before anything is written, and refused with a message naming the line\n"
                 "for: a missing or malformed getguid line (exactly \"getguid=NAME\", NAME a plain folder name;\n"
                 "the viewer takes the last line containing \"getguid\" as the folder name, so no other line may\n"
                 "contain it), a bgmusic line other than \"bgmusic=1\" or \"bgmusic=0\" (and bgmusic=1 without\n"
                 "bgmusic.mp3), a [config] width or height that is not a decimal number of pixels, copyright or\n"
                 "cache other than 1 or 0, a Password that is not hex pairs, unknown sections or settings,\n"
                 "settings given twice, and text that is not UTF-8 (or UTF-16 with a byte-order mark).\n"
                 "Links in pages (href, src) that lead to nothing in the book, or to a #fragment that is no id or\n"
                 "<a name> of the page, are reported as warnings, and so are links clicked to a file whose name\n"
                 "does not end in \".html\" (the viewer opens nothing else) and pictures, scripts or style\n"
                 "sheets loaded from the web (the viewer loads nothing from outside the book). Web and mail\n"
                 "links a reader can click are listed with their page and line. Warnings also name the files\n"
                 "that would stay on readers' disks after the book closes although config.ini asks for clean-up\n"
                 "with cache=1, and a line tells how much every start of the book unpacks before its first page\n"
                 "is shown, naming the largest files.\n"
                 "\n"
                 "Every book is signed with the author's key. Readers' viewers keep a book's data (its\n"
                 "working folder and what its pages stored) under the signing key and the getguid together,\n"
                 "so a later edition signed with the same key keeps it, and another author's book with the\n"
                 "same getguid gets a folder of its own. Keep the key file private, and keep a copy.\n"
                 "\n"
                 "Exit status: 0 the book was written (warnings may have been printed), 1 it could not be made,\n"
                 "2 the command line was wrong.\n",
                 viewer.empty() ? "; there is none, so --viewer is required" : "");
}

// The optional members tell "not given" from "given but empty", which the checks at the end of
// ParseCommandLine rely on. Once that function has returned without help or version set, source
// and output hold values, and Run and the handlers in FolioMain dereference them without asking
// again.
struct TCommandLine {
    std::optional<std::string> source;
    std::optional<std::string> output;
    // Looked up whenever a TCommandLine is made, and overwritten by --viewer. It stays empty when
    // no viewer was found.
    std::string viewer = DefaultViewer();
    bool newGuid = false;
    bool followLinks = false;
    std::optional<std::string> accessPassword;
    std::optional<std::string> accessPasswordFile;
    std::optional<std::string> signingKey;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// A type of its own, so that FolioMain can answer a wrong command line with the --help hint and
// kExitUsage, apart from the errors Run raises.
class EUsage : public std::exception {
public:
    explicit EUsage(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Walks the words once from left to right. A word without a leading "-" is the source folder
// wherever it stands, and an option given twice keeps its last value. Requirements that span
// several options are checked only after the loop, because any order is allowed.
TCommandLine ParseCommandLine(int argc, char** argv) {
    TCommandLine cl;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" every word lands here, so a folder named "-book" can be given as "-- -book".
        // An empty word and a lone "-" count as folder names, not as options.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (cl.source) throw EUsage("more than one source folder: \"" + *cl.source + "\" and \"" + arg + "\"");
            cl.source = arg;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // Only words with two dashes are split, at the first "=": --output=a=b gives the
            // option --output and the value "a=b". A short form such as -o=b stays whole and ends
            // as an unknown option.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // A separate value that looks like an option is a value forgotten before the next option
        // (-o -q would write a book named "-q"); the inline form --output=-q says it is meant.
        auto value = [&]() -> std::string {
            // An inline value is taken as it stands, even when it is empty or begins with "-".
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            const std::string next = argv[i + 1];
            if (!next.empty() && next[0] == '-') {
                // The advice needs the long spelling, since "=" is understood only after a double
                // dash: for "-o -q" it proposes --output=-q. The "./" form is offered only for
                // options whose value is a path; put in front of an access password it would
                // change the password.
                const std::string longName = arg == "-o" ? "--output" : arg;
                throw EUsage(arg + " needs a value, but \"" + next + "\" looks like an option (for a value that " +
                             "begins with \"-\" write " + longName + "=" + next +
                             (arg == "-o" || arg == "--output" || arg == "--viewer" ||
                                      arg == "--access-password-file" || arg == "--signing-key"
                                  ? ", or ./" + next
                                  : std::string()) +
                             ")");
            }
            // Moves the loop's own index on, so the word used as a value is not read again as an
            // option or a source folder.
            return argv[++i];
        };
        auto noValue = [&] {
            // Catches spellings such as --quiet=no, which would otherwise switch the option on and
            // drop the "no".
            if (inlineValue) throw EUsage(arg + " takes no value");
        };
        // In the branches without a value, noValue() stands before the comma so that it can throw
        // before the flag is set. value() may be called only once per option, because each call
        // without an inline value consumes a word.
        if (arg == "--") optionsEnded = true;
        else if (arg == "-o" || arg == "--output") cl.output = value();
        else if (arg == "--viewer") cl.viewer = value();
        else if (arg == "--new-guid") noValue(), cl.newGuid = true;
        else if (arg == "--follow-links") noValue(), cl.followLinks = true;
        else if (arg == "--access-password") cl.accessPassword = value();
        else if (arg == "--access-password-file") cl.accessPasswordFile = value();
        else if (arg == "--signing-key") cl.signingKey = value();
        else if (arg == "-q" || arg == "--quiet") noValue(), cl.quiet = true;
        else if (arg == "-h" || arg == "--help") noValue(), cl.help = true;
        else if (arg == "--version") noValue(), cl.version = true;
        else throw EUsage("unknown option " + arg);
    }
    // Help and version need neither a source nor a book, so they leave before those checks. A
    // wrong option anywhere on the line has already thrown by now, even when --help stands before
    // it.
    if (cl.help || cl.version) return cl;
    if (!cl.source) throw EUsage("no source folder given");
    if (!cl.output) throw EUsage("no book given (-o BOOK)");
    if (cl.accessPassword && cl.accessPasswordFile)
        throw EUsage("give either --access-password or --access-password-file, not both");
    return cl;
}

// The first line of a password file, without its line end.
String ReadPasswordFile(const std::string& path) {
    // The file is read whole and then cut, in this order: a UTF-8 byte-order mark goes first,
    // since it would otherwise become part of the password, then everything from the first CR or
    // LF on. The bytes "abc\r\ndef" give "abc".
    TMemoryStream stream;
    stream.LoadFromFile(S(path));
    std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    // Without any line end find_first_of returns npos, and substr then keeps the whole text.
    // Spaces are not trimmed, so a trailing blank belongs to the password.
    bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
    // Only the first line is checked, so later lines may hold anything. An empty first line gives
    // an empty string, not an error here.
    if (!bytes.empty() && !IsValidUtf8(bytes))
        throw EBookError(u"The access password file \"" + S(path) + u"\" is not UTF-8");
    return S(bytes);
}

// Every line the tool prints goes through here: names and link texts come from the author's
// files, and their control characters must not reach the terminal as commands.
void Say(std::FILE* to, const std::string& text) {
    // The text is passed as an argument and not as the format, so a percent sign in a file name is
    // printed as it is. The line end is added after escaping, which keeps it a real one.
    std::fprintf(to, "folio-pack: %s\n", EscapeControlChars(text).c_str());
}

// An issue with a line number is printed as "book/config.ini:12: message", the form many editors
// can jump to. An issue without one, marked by a line of 0 or less, names just the file.
void PrintConfigIssues(const std::string& configPath, const EBookConfigError& error) {
    for (const auto& issue : error.Issues()) {
        if (issue.line > 0) Say(stderr, configPath + ":" + std::to_string(issue.line) + ": " + U8(issue.message));
        else Say(stderr, configPath + ": " + U8(issue.message));
    }
}

// Counts in millions of bytes, not in units of 1024 * 1024: 1500000 gives "1.5 MB". Sizes below
// 50000 show as "0.0 MB".
std::string Megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string Files(const TStartCost& cost) {
    return std::to_string(cost.files) + (cost.files == 1 ? " file (" : " files (") + Megabytes(cost.bytes) + ")";
}

// The files that weigh most in a start, so the author knows what to shrink or turn into pages.
std::string Largest(const TStartCost& cost) {
    // An empty list gives an empty string, so StartSummary can append the result without a
    // dangling "; the largest:". The separator is left out for the first item only.
    if (cost.largest.empty()) return std::string();
    std::string text = "; the largest: ";
    for (std::size_t i = 0; i < cost.largest.size(); ++i)
        text += (i ? ", " : "") + U8(cost.largest[i].first) + " (" + Megabytes(cost.largest[i].second) + ")";
    return text;
}

// What readers wait for before the first page, at the first start and at the starts after it.
std::string StartSummary(const TReaderView& readers) {
    // When both file count and byte total agree, one sentence covers both starts; a difference in
    // either one brings the longer form. Both forms name the largest files of the later starts,
    // the cost a reader meets again and again.
    if (readers.firstStart.files == readers.laterStart.files && readers.firstStart.bytes == readers.laterStart.bytes)
        return "before its first page the book unpacks " + Files(readers.firstStart) + " at every start" +
               Largest(readers.laterStart);
    return "before its first page the book unpacks " + Files(readers.firstStart) + " at the first start and " +
           Files(readers.laterStart) + " at every later start" + Largest(readers.laterStart);
}

// The links a reader can click that leave the book, with what the click does.
void PrintOutsideLinks(const std::vector<String>& links) {
    // A book without such links gets no heading at all. The links are indented below the count,
    // each through its own Say, so each line carries the program's prefix.
    if (links.empty()) return;
    Say(stdout, std::to_string(links.size()) + (links.size() == 1 ? " link leads" : " links lead") +
                    " out of the book to the reader's own programs:");
    for (const auto& link : links) Say(stdout, "  " + U8(link));
}

// Works in a fixed order: options, access password, signing key, then PackBook, then the report.
// What can be refused cheaply is refused before packing starts. Errors are not handled here but
// travel to FolioMain, which picks the message; a normal return means the book was written.
int Run(const TCommandLine& cl) {
    TPackOptions options;
    options.sourceDir = S(*cl.source);
    options.bookPath = S(*cl.output);
    options.viewerPath = S(cl.viewer);
    options.followLinks = cl.followLinks;
    // The path is passed on besides the password read from it below, because the book must not be
    // written over the password file.
    if (cl.accessPasswordFile) options.accessPasswordFile = S(*cl.accessPasswordFile);
    if (cl.newGuid) options.changes.bookFolder = NewBookFolderName();
    if (cl.accessPassword) options.changes.accessPassword = S(*cl.accessPassword);
    if (cl.accessPasswordFile) options.changes.accessPassword = ReadPasswordFile(*cl.accessPasswordFile);
    // Both ways of giving a password end in the same field, so this one check covers them.
    // ParseCommandLine has already refused having both.
    if (options.changes.accessPassword) {
        try {
            // Called only for the exception it may throw; the encoded text is dropped.
            EncodeAccessPassword(*options.changes.accessPassword);  // refuses it before any work
        } catch (const EBookConfigError& e) {
            // Turned into another type because FolioMain prints an EBookConfigError as a fault in
            // config.ini, while this text came from the command line or the password file.
            throw EBookError(u"Access password refused: " + e.Message());
        }
    }

    bool keyMade = false;
    String keyPath;
    if (cl.signingKey) {
        keyPath = S(*cl.signingKey);
        // A key file named by the user is only loaded. Just the default place below may get a new
        // key, so a mistyped --signing-key does not quietly create another identity.
        options.signingKey = LoadSigningKey(keyPath);
    } else {
        keyPath = DefaultSigningKeyPath();
        if (keyPath.empty())
            throw ESigningKeyError(
                u"No configuration folder for the signing key (neither XDG_CONFIG_HOME nor HOME "
                u"is set); give --signing-key FILE");
        TLoadedKey loaded = LoadOrMakeSigningKey(keyPath);
        // Remembered until after packing, so that the advice to keep a copy appears together with
        // the report of the finished book.
        keyMade = loaded.made;
        options.signingKey = loaded.key;
    }

    // It needs a name to live until Run ends, as an unnamed temporary would be destroyed at the
    // end of this statement. It stands after the key handling, so an interrupt during that step is
    // not covered by it.
    const TInterruptGuard interrupts;
    const TPackReport report = PackBook(options);
    // Warnings go to stderr and are not silenced by --quiet.
    for (const auto& warning : report.warnings) Say(stderr, "warning: " + U8(warning));
    // Printed under --quiet too: the name is random and the author needs it for config.ini if the
    // next edition is to keep the same folder.
    if (cl.newGuid) Say(stdout, "new book folder name " + U8(report.bookFolder));
    if (!cl.quiet) {
        if (keyMade)
            Say(stdout, "made a new signing key in " + U8(keyPath) +
                            "; keep a copy of it: later editions must be signed with the same key");
        // From here on everything is information for stdout, which --quiet drops.
        for (const auto& name : report.skipped) Say(stdout, "left out " + U8(name));
        Say(stdout, "wrote " + U8(report.bookPath) + ": " + std::to_string(report.files) + " files, " +
                        std::to_string(report.folders) + " folders, " + std::to_string(report.bookSize) +
                        " bytes (archive from offset " + std::to_string(report.viewerSize) + ")");
        // Worth a word only when the viewer given was built with debug information.
        if (report.viewerLeftOut >= 100000)
            Say(stdout, "left out " + Megabytes(report.viewerLeftOut) +
                            " of the viewer program's symbols and debug information, which readers do not need");
        Say(stdout, StartSummary(report.readers));
        PrintOutsideLinks(report.outsideLinks);
    }
    return kExitOk;
}

}  // namespace

// Parsing has a try block of its own, because its errors lead to a different exit status than
// those of Run. cl is declared outside both blocks so that the handlers below can still name the
// source and the book.
int FolioMain(int argc, char** argv) {
    TCommandLine cl;
    try {
        cl = ParseCommandLine(argc, argv);
    } catch (const EUsage& e) {
        Say(stderr, e.what());
        std::fprintf(stderr, "Try 'folio-pack --help'.\n");
        return kExitUsage;
    }
    if (cl.help) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (cl.version) {
        std::printf("folio-pack %s\n", FOLIO_VERSION_STRING);
        return kExitOk;
    }
    try {
        // The handlers are tried from top to bottom and the first match wins, so the one for
        // std::exception has to stay last; further up it could take the errors that need special
        // treatment.
        return Run(cl);
    } catch (const EBookConfigError& e) {
        // Joins the path without doubling the slash: "book" and "book/" both give
        // "book/config.ini".
        const std::string sourceDir = *cl.source;
        PrintConfigIssues(sourceDir + (sourceDir.empty() || sourceDir.back() == '/' ? "" : "/") + "config.ini", e);
    } catch (const EPackInterrupted& e) {
        Say(stderr, std::string(e.what()) + " while writing " + *cl.output + "; no book was written");
        // A process ended by a signal does not write out its stdio buffers, so they are flushed
        // before the signal is raised again.
        std::fflush(nullptr);
        RaiseAgain(e.Signal());
    } catch (const std::exception& e) {
        Say(stderr, std::string("error: ") + e.what());
    }
    // Reached from every handler of the second try block that returns; success has already left
    // through Run's value.
    return kExitFailed;
}
