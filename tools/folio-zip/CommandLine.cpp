/*
 * Turns the words of a folio-zip command line into a TCommandLine or throws EUsageError with a
 * message for the user. TParser goes through the words once with a shared index: options fill
 * their fields and may consume the following word, while bare words become, in turn, the command,
 * the archive and the masks, or excludes while an -x list is open. Only when all words are read
 * does it check which options go together, since options may stand anywhere. Code page names are
 * resolved by a separate lookup that the parser uses for -O, and the help text is kept here beside
 * the options it describes.
 */
#include "tools/folio-zip/CommandLine.h"

#include <algorithm>
#include <array>
#include <utility>

namespace folio::zip {

namespace {

// The folio-zip spelling of an option that unzip, 7z or bsdtar users type from habit; empty for
// anything else. arg is the whole word ("-l", "-oout", "-xf").
std::string HabitHint(const std::string& arg) {
    // Called only for a word ShortFlags has refused, so a hint can never override a spelling that
    // is valid here.
    auto hint = [](const std::string& spelling) { return "did you mean `folio-zip " + spelling + "`?"; };
    if (arg == "-l" || arg == "-v") return hint("list ARCHIVE");
    if (arg == "-t") return hint("test ARCHIVE");
    if (arg == "-p") return hint("cat ARCHIVE NAME");
    // 7z: -mcp=936, the code page of names.
    if (arg.rfind("-mcp=", 0) == 0) return hint("... -O " + arg.substr(5));
    // bsdtar: -xf ARCHIVE, -xvf, -tf (list), -tvf.
    if (arg.size() > 2 && arg.find('f') != std::string::npos &&
        arg.find_first_not_of("xtvzjf", 1) == std::string::npos) {
        // The test above wants an "f" and nothing but the letters xtvzjf, so -xvf leads to extract
        // and -tf to list. A word like -czf fails it and gets no hint.
        if (arg[1] == 'x') return hint("extract ARCHIVE");
        if (arg[1] == 't') return hint("list ARCHIVE");
    }
    // 7z: -oDIR, the folder glued to the option (not a cluster of our own letters such as -oq).
    if (arg.size() > 2 && arg[1] == 'o' && arg.find_first_not_of("qhjondPx", 1) != std::string::npos)
        return hint("extract ARCHIVE -d " + arg.substr(2));
    // An empty result makes ShortOptions pass on the original message. That is also the case for
    // -odq: all its letters are our own, so it is a misplaced -d and not a folder named "dq".
    return std::string();
}

// The pages names can be read in, as numbers and under the names iconv and other tools use.
constexpr std::array<int, 12> kCodePages = {437, 737, 850, 866, 932, 936, 949, 950, 1250, 1251, 1252, 65001};
// Aliases must be written in lower case, because CodePageNamed lowers its input before comparing.
// A match is returned without a look at kCodePages, so each number here has to be in that list
// too. The array size must equal the number of rows: a spare element would hold a null pointer,
// which cannot be compared with a string.
constexpr std::array<std::pair<const char*, int>, 9> kCodePageNames = {{{"gbk", 936},
                                                                        {"gb2312", 936},
                                                                        {"shift_jis", 932},
                                                                        {"sjis", 932},
                                                                        {"big5", 950},
                                                                        {"euc-kr", 949},
                                                                        {"uhc", 949},
                                                                        {"utf-8", 65001},
                                                                        {"utf8", 65001}}};

// Changes A to Z only and does not depend on the locale; all other bytes, such as those of UTF-8
// letters, stay as they are.
std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Commands are matched exactly, so "List" is unknown. cat has no one-letter form.
std::optional<TCommand> CommandNamed(const std::string& word) {
    if (word == "list" || word == "l") return TCommand::List;
    if (word == "test" || word == "t") return TCommand::Test;
    if (word == "extract" || word == "x") return TCommand::Extract;
    if (word == "cat") return TCommand::Cat;
    return std::nullopt;
}

// Holds the state of one parse, used for a single call of Parse: the fields at the end are never
// reset.
class TParser {
public:
    // Leaves out the program name, which requires argc to be at least 1.
    TParser(int argc, const char* const* argv) : argv_(argv + 1, argv + argc) {}

    TCommandLine Parse() {
        // The index is a member and not a local because Value moves it on; the loop's own
        // increment then steps past the consumed word.
        for (index_ = 0; index_ < argv_.size(); ++index_) {
            const std::string& arg = argv_[index_];
            // The size test lets an empty word and a lone "-" through as plain words, so "-" can
            // be the archive that means standard input.
            if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') {
                Word(arg);
            } else if (arg == "--") {
                // Also closes an open exclude list: in "list a.zip -x *.tmp -- *.html" the last
                // word is a mask again.
                optionsEnded_ = true;
                inExcludes_ = false;
            } else if (arg.compare(0, 2, "--") == 0) {
                inExcludes_ = false;
                LongOption(arg);
            } else {
                // Has to come before ShortOptions, because an -x in this very word opens the list
                // again.
                inExcludes_ = false;
                ShortOptions(arg);
            }
        }
        Check();
        return cl_;
    }

private:
    void Word(const std::string& word) {
        // Asked first, so an open -x list takes every bare word, even one meant as the command or
        // archive: "-x a list b.zip" would exclude all three.
        if (inExcludes_) {
            cl_.excludes.push_back(word);
        } else if (cl_.command == TCommand::None) {
            const auto command = CommandNamed(word);
            if (!command) throw EUsageError("unknown command \"" + word + "\" (list, test, extract or cat)");
            cl_.command = *command;
        } else if (!haveArchive_) {
            cl_.archive = word;
            // A flag of its own, because an empty archive name still counts as given and must not
            // let the next word take its place.
            haveArchive_ = true;
        } else {
            cl_.masks.push_back(word);
        }
    }

    std::string Value(const std::string& option) {
        // The following word is taken whatever it looks like, so "-P -abc" sets the password
        // "-abc". Only the end of the line is an error.
        if (index_ + 1 >= argv_.size()) throw EUsageError(option + " needs a value");
        return argv_[++index_];
    }

    void LongOption(const std::string& arg) {
        const auto eq = arg.find('=');
        // Without "=" eq is npos and substr returns the whole word. With it the split is at the
        // first one, so --password=a=b gives "a=b".
        const std::string name = arg.substr(0, eq);
        // Evaluated only in the branch that needs it; calling it earlier would consume a word for
        // options that take none.
        auto value = [&]() { return eq != std::string::npos ? arg.substr(eq + 1) : Value(name); };
        auto flag = [&](bool& target) {
            if (eq != std::string::npos) throw EUsageError(name + " takes no value");
            target = true;
        };
        if (name == "--help") flag(cl_.help);
        else if (name == "--version") flag(cl_.version);
        else if (name == "--quiet") flag(cl_.quiet);
        else if (name == "--password") cl_.password = value();
        else if (name == "--password-file") cl_.passwordFile = value();
        else if (name == "--exclude") cl_.excludes.push_back(value());
        else if (name == "--directory") cl_.folder = value();
        else if (name == "--jobs") cl_.jobs = Jobs(value());
        else if (name == "--code-page") cl_.codePage = CodePage(value());
        else throw EUsageError("unknown option " + name);
    }

    static int Jobs(const std::string& text) {
        // At most four digits are let through, so the stoi below cannot overflow: the highest
        // value is 9999. Signs, blanks and an empty text are refused, while 0 passes.
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
            throw EUsageError("--jobs needs a number of processes (0: one per core), not \"" + text + "\"");
        return std::stoi(text);
    }

    static int CodePage(const std::string& text) {
        const auto page = CodePageNamed(text);
        if (!page)
            throw EUsageError(
                "-O needs a code page folio-zip can read names in (437, 737, 850, 866, 932, 936, 949, "
                "950, 1250, 1251, 1252 or 65001, also as cp936, windows-1251, GBK, Shift_JIS, Big5, "
                "EUC-KR, UTF-8), not \"" +
                text + "\"");
        return *page;
    }

    // "-q", "-oq", "-d DIR", "-P PASSWORD", "-x MASK..." (every following word until an option).
    // A word that is not one of ours but a peer's habit gets a hint with our spelling.
    void ShortOptions(const std::string& arg) {
        try {
            // The reference arg still names the word at hand after Value has moved the index, as
            // argv_ itself is not changed during parsing.
            ShortFlags(arg);
        } catch (const EUsageError& e) {
            const std::string hint = HabitHint(arg);
            // Without a habit to point at, the first error is thrown again unchanged, for instance
            // "-d needs a value". Flags already set from the refused word do not matter, because
            // the exception abandons the whole parse.
            if (hint.empty()) throw;
            throw EUsageError("unknown option " + arg + ": " + hint);
        }
    }

    void ShortFlags(const std::string& arg) {
        // Reads a cluster letter by letter, starting after the dash: -oqd sets overwrite and
        // quiet, then takes the next word as the folder.
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char c = arg[i];
            const bool last = i + 1 == arg.size();
            switch (c) {
                case 'q': cl_.quiet = true; break;
                case 'h': cl_.help = true; break;
                case 'j': cl_.junkPaths = true; break;
                case 'o': SetOverwrite(TOverwritePolicy::Always); break;
                case 'n': SetOverwrite(TOverwritePolicy::Never); break;
                case 'd':
                case 'P':
                case 'O':
                case 'x': {
                    // The value is the next word, never the rest of this one. With -do it would be
                    // unclear whether "o" is a folder or a flag, so letters after these four are
                    // refused.
                    if (!last) throw EUsageError(std::string("-") + c + " must come last in \"" + arg + "\"");
                    if (c == 'd') cl_.folder = Value("-d");
                    else if (c == 'P') cl_.password = Value("-P");
                    else if (c == 'O') cl_.codePage = CodePage(Value("-O"));
                    else inExcludes_ = true;
                    break;
                }
                default: throw EUsageError(std::string("unknown option -") + c);
            }
        }
    }

    void SetOverwrite(TOverwritePolicy policy) {
        // Ask stands for "not chosen yet". Repeating the same choice is fine, while -o and -n
        // together are refused in either order instead of letting the last one win.
        if (cl_.overwrite != TOverwritePolicy::Ask && cl_.overwrite != policy)
            throw EUsageError("-o and -n exclude each other");
        cl_.overwrite = policy;
    }

    void Check() {
        // Help and version are complete without a command or an archive, so nothing else is
        // demanded of them.
        if (cl_.help || cl_.version) return;
        if (cl_.command == TCommand::None) throw EUsageError("no command given (list, test, extract or cat)");
        if (!haveArchive_) throw EUsageError("no archive given");
        if (cl_.password && cl_.passwordFile) throw EUsageError("give either -P or --password-file, not both");
        const bool extract = cl_.command == TCommand::Extract;
        // Options are compared with their defaults, as no separate record is kept of what was
        // given. For the same reason "--jobs 1" passes below with any command.
        if (!extract && (cl_.folder || cl_.junkPaths || cl_.overwrite != TOverwritePolicy::Ask))
            throw EUsageError("-d, -o, -n and -j belong to extract");
        if (cl_.jobs != 1 && !extract && cl_.command != TCommand::Test)
            throw EUsageError("--jobs belongs to extract and test");
        if (cl_.command == TCommand::Cat) {
            // The entry name arrives as the first mask, since Word files everything after the
            // archive there.
            if (cl_.masks.size() != 1) throw EUsageError("cat takes exactly one entry name");
            if (!cl_.excludes.empty()) throw EUsageError("-x does not go with cat");
        }
    }

    std::vector<std::string> argv_;
    // Position in argv_ of the word read last, either by the loop or by Value.
    std::size_t index_ = 0;
    TCommandLine cl_;
    bool haveArchive_ = false;
    bool optionsEnded_ = false;
    // True from an -x until the next option or "--"; --exclude does not set it, as it takes just
    // one mask.
    bool inExcludes_ = false;
};

}  // namespace

std::optional<int> CodePageNamed(const std::string& name) {
    // Three steps: lower the text, look for a whole alias, then strip a known prefix and read the
    // rest as a number. "Windows-1251" becomes "windows-1251", then "1251", then 1251; "GBK" is
    // found in the first table and gives 936.
    std::string text = LowerAscii(name);
    for (const auto& [alias, page] : kCodePageNames)
        if (text == alias) return page;
    for (const char* prefix : {"cp", "windows-", "ibm"})
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::char_traits<char>::length(prefix));
    // Five digits are enough for the longest page, 65001, and keep stoi within the range of int. A
    // bare prefix such as "cp" leaves an empty text and is refused here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int page = std::stoi(text);
    // A well-formed number is not enough: 1253 passes the digit test but is not in the list and
    // gives nullopt.
    if (std::find(kCodePages.begin(), kCodePages.end(), page) == kCodePages.end()) return std::nullopt;
    return page;
}

// A fresh parser for each call, so nothing carries over from an earlier one.
TCommandLine ParseCommandLine(int argc, const char* const* argv) { return TParser(argc, argv).Parse(); }

// Returns a string literal, which lives as long as the program and must not be freed. A new option
// or code page has to be entered here by hand, as nothing ties this text to LongOption, ShortFlags
// or kCodePages.
const char* UsageText() {
    return "Usage: folio-zip list    ARCHIVE [MASK...] [-x EXCLUDE...]\n"
           "       folio-zip test    ARCHIVE [MASK...] [-x EXCLUDE...] [--jobs N]\n"
           "       folio-zip extract ARCHIVE [MASK...] [-x EXCLUDE...] [-d DIR] [-o | -n] [-j] [--jobs N]\n"
           "       folio-zip cat     ARCHIVE NAME\n"
           "\n"
           "Reads ZIP archives, also ones appended to a program (self-extracting files and books):\n"
           "  list, l     name, size, packed size, method, encryption, CRC-32 and date of each entry\n"
           "  test, t     decodes every entry without writing it, checking sizes, CRC-32 and AES codes\n"
           "  extract, x  writes the entries below DIR (default: the current folder)\n"
           "  cat         writes an entry to standard output: the entry of exactly that name, else\n"
           "              the one whose name differs only in letter case; with wildcards in NAME,\n"
           "              every matching entry in archive order\n"
           "An ARCHIVE of - is read from standard input, which is saved to a temporary file first: a\n"
           "ZIP archive is read from its end, so a pipe cannot be read as one directly.\n"
           "\n"
           "MASKs select entries; \"*\" and \"?\" are wildcards, \"*\" spans folders, letters match\n"
           "without regard to case, and a mask without a folder part also matches the last part of\n"
           "names in every folder (\"*.html\" finds html/001/000.html). Without masks: every entry.\n"
           "\n"
           "Options, which may stand anywhere (a lone -- ends them):\n"
           "  -x EXCLUDE...             leave out entries whose whole name matches (every following\n"
           "                            word up to the next option)\n"
           "      --exclude EXCLUDE     the same, for one mask\n"
           "  -d, --directory DIR       extract below DIR (created when missing)\n"
           "  -o                        replace existing files without asking\n"
           "  -n                        never replace existing files\n"
           "                            (default: ask on a terminal, keep existing files without one)\n"
           "  -j                        do not recreate folders: every file goes straight into DIR\n"
           "  -P, --password PASSWORD   password of encrypted entries (other users can see command\n"
           "                            lines)\n"
           "      --password-file FILE  the password is the first line of FILE\n"
           "                            (default: ask on a terminal, fail the entry without one)\n"
           "  -O, --code-page CP        read names stored without the UTF-8 flag in code page CP:\n"
           "                            437, 850, 866, 932, 936 (GBK), 949, 950 (Big5), 1250-1252 ...\n"
           "                            (default: the code page of the locale's language, 437 for\n"
           "                            most; names that are valid UTF-8 are read as UTF-8)\n"
           "      --jobs N              extract or test with N processes (default 1; 0: one per\n"
           "                            core). Folders are made first; each process takes a share of\n"
           "                            the files. Questions are still asked one at a time, by\n"
           "                            folio-zip itself, and an answer such as [A]ll holds for every\n"
           "                            process; messages come in the order the files are finished.\n"
           "  -q, --quiet               print only errors\n"
           "  -h, --help                this text\n"
           "      --version             the version\n"
           "\n"
           "Exit status:\n"
           "   0  all good\n"
           "   1  some entries skipped or failed, others fine\n"
           "   2  entry data damaged\n"
           "   3  archive structure damaged, also when its directory was missing or damaged and the\n"
           "      entries (all of them fine) were recovered from their local headers\n"
           "   9  archive not found or not a ZIP archive\n"
           "  10  wrong command line\n"
           "  11  no entry matched\n"
           "  80  interrupted\n"
           "  81  nothing could be read: every entry uses a compression method folio-zip does not\n"
           "      support (or lacks its password)\n"
           "  82  no entry could be decrypted with the password(s) given\n";
}

}  // namespace folio::zip
