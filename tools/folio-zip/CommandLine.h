// The command line of folio-zip: a command, an archive, masks and options, which may stand in any
// order ("--" ends the options).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace folio::zip {

enum class TCommand { None, List, Test, Extract, Cat };

// What to do with a file that exists where an entry is to be extracted.
enum class TOverwritePolicy {
    Ask,     // ask on a terminal; without one, keep the file
    Always,  // -o
    Never,   // -n
};

struct TCommandLine {
    TCommand command = TCommand::None;
    std::string archive;                // as given; "-" is standard input
    std::string inputCopy;              // with "-": the file standard input was saved to
    std::vector<std::string> masks;     // extract/list/test: entry masks; cat: the one name
    std::vector<std::string> excludes;  // -x
    std::optional<std::string> folder;  // -d
    TOverwritePolicy overwrite = TOverwritePolicy::Ask;
    bool junkPaths = false;                   // -j
    std::optional<std::string> password;      // -P
    std::optional<std::string> passwordFile;  // --password-file
    int jobs = 1;                             // --jobs: worker processes of extract and test; 0 = one per core
    std::optional<int> codePage;              // -O: the code page of names stored without the UTF-8 flag
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// A command line that cannot be run; what() says why, in one line.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The code page a name such as "936", "cp866", "windows-1251", "GBK" or "Shift_JIS" stands for
// (letter case ignored); nullopt for a page folio-zip cannot read names in.
std::optional<int> CodePageNamed(const std::string& name);

// Parses argv[1..argc-1]. Raises EUsageError.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The help text, for standard output.
const char* UsageText();

}  // namespace folio::zip
