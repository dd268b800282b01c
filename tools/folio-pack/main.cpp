// folio-pack: a book folder in, a book executable out. Command-line handling only; the work is in
// Packer.cpp.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "FolioConfig.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tools/folio-pack/BookConfig.h"
#include "tools/folio-pack/BookTree.h"
#include "tools/folio-pack/Packer.h"

#ifndef FOLIO_DEFAULT_VIEWER
#define FOLIO_DEFAULT_VIEWER ""
#endif

namespace {

using namespace folio;
using namespace folio::pack;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* to) {
    const std::string viewer = FOLIO_DEFAULT_VIEWER;
    std::fprintf(to,
        "Usage: folio-pack SOURCE_DIR -o BOOK [options]\n"
        "\n"
        "Packs a book folder into one executable book: the viewer program followed by a ZIP archive\n"
        "of the folder, every file deflated and encrypted under the book archive password.\n"
        "SOURCE_DIR holds config.ini, index.html, the html/ tree and optionally bgmusic.mp3; other\n"
        "files are packed too, names beginning with \".\" are left out. The archive holds config.ini,\n"
        "then index.html, then every folder and file in name order.\n"
        "\n"
        "Options (they may stand anywhere; \"--\" ends them):\n"
        "  -o, --output BOOK        the book to write (required). It is written to a temporary file\n"
        "                           beside BOOK and renamed into place, so a failure never leaves a\n"
        "                           half-written book; an existing BOOK is replaced only on success.\n"
        "      --viewer PATH        the viewer program to put in front of the archive\n"
        "                           (default: %s)\n"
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
        "Links in pages (href, src) that lead to nothing in the book are reported as warnings.\n"
        "\n"
        "Exit status: 0 the book was written (warnings may have been printed), 1 it could not be made,\n"
        "2 the command line was wrong.\n",
        viewer.empty() ? "none built; --viewer is required" : viewer.c_str());
}

struct TCommandLine {
    std::optional<std::string> source;
    std::optional<std::string> output;
    std::string viewer = FOLIO_DEFAULT_VIEWER;
    bool newGuid = false;
    std::optional<std::string> accessPassword;
    std::optional<std::string> accessPasswordFile;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

class EUsage : public std::exception {
public:
    explicit EUsage(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

TCommandLine ParseCommandLine(int argc, char** argv) {
    TCommandLine cl;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (cl.source) throw EUsage("more than one source folder: \"" + *cl.source + "\" and \"" + arg + "\"");
            cl.source = arg;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw EUsage(arg + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue) throw EUsage(arg + " takes no value");
        };
        if (arg == "--") optionsEnded = true;
        else if (arg == "-o" || arg == "--output") cl.output = value();
        else if (arg == "--viewer") cl.viewer = value();
        else if (arg == "--new-guid") noValue(), cl.newGuid = true;
        else if (arg == "--access-password") cl.accessPassword = value();
        else if (arg == "--access-password-file") cl.accessPasswordFile = value();
        else if (arg == "-q" || arg == "--quiet") noValue(), cl.quiet = true;
        else if (arg == "-h" || arg == "--help") noValue(), cl.help = true;
        else if (arg == "--version") noValue(), cl.version = true;
        else throw EUsage("unknown option " + arg);
    }
    if (cl.help || cl.version) return cl;
    if (!cl.source) throw EUsage("no source folder given");
    if (!cl.output) throw EUsage("no book given (-o BOOK)");
    if (cl.accessPassword && cl.accessPasswordFile)
        throw EUsage("give either --access-password or --access-password-file, not both");
    return cl;
}

// The first line of a password file, without its line end.
String ReadPasswordFile(const std::string& path) {
    TMemoryStream stream;
    stream.LoadFromFile(S(path));
    std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (!bytes.empty() && !IsValidUtf8(bytes))
        throw EBookError(u"The access password file \"" + S(path) + u"\" is not UTF-8");
    return S(bytes);
}

void PrintConfigIssues(const std::string& configPath, const EBookConfigError& error) {
    for (const auto& issue : error.Issues()) {
        if (issue.line > 0)
            std::fprintf(stderr, "folio-pack: %s:%d: %s\n", configPath.c_str(), issue.line, U8(issue.message).c_str());
        else
            std::fprintf(stderr, "folio-pack: %s: %s\n", configPath.c_str(), U8(issue.message).c_str());
    }
}

int Run(const TCommandLine& cl) {
    TPackOptions options;
    options.sourceDir = S(*cl.source);
    options.bookPath = S(*cl.output);
    options.viewerPath = S(cl.viewer);
    if (cl.newGuid) options.changes.bookFolder = NewBookFolderName();
    if (cl.accessPassword) options.changes.accessPassword = S(*cl.accessPassword);
    if (cl.accessPasswordFile) options.changes.accessPassword = ReadPasswordFile(*cl.accessPasswordFile);
    if (options.changes.accessPassword) {
        try {
            EncodeAccessPassword(*options.changes.accessPassword);  // refuses it before any work
        } catch (const EBookConfigError& e) {
            throw EBookError(u"Access password refused: " + e.Message());
        }
    }

    const TPackReport report = PackBook(options);
    for (const auto& warning : report.warnings) std::fprintf(stderr, "folio-pack: warning: %s\n", U8(warning).c_str());
    if (cl.newGuid) std::printf("folio-pack: new book folder name %s\n", U8(report.bookFolder).c_str());
    if (!cl.quiet) {
        for (const auto& name : report.skipped) std::printf("folio-pack: left out %s\n", U8(name).c_str());
        std::printf("folio-pack: wrote %s: %zu files, %zu folders, %lld bytes (archive from offset %lld)\n",
                    cl.output->c_str(), report.files, report.folders, static_cast<long long>(report.bookSize),
                    static_cast<long long>(report.viewerSize));
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    TCommandLine cl;
    try {
        cl = ParseCommandLine(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "folio-pack: %s\nTry 'folio-pack --help'.\n", e.what());
        return kExitUsage;
    }
    if (cl.help) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (cl.version) {
        std::printf("folio-pack %s\n", folio::config::kVersion);
        return kExitOk;
    }
    try {
        return Run(cl);
    } catch (const EBookConfigError& e) {
        const std::string sourceDir = *cl.source;
        PrintConfigIssues(sourceDir + (sourceDir.empty() || sourceDir.back() == '/' ? "" : "/") + "config.ini", e);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folio-pack: error: %s\n", e.what());
    }
    return kExitFailed;
}
