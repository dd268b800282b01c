// What `--jobs` needs besides the tool itself: splitting the selected entries into shares of about
// equal work for the worker processes, what a worker is handed when it starts, and the few
// messages a worker and folio-zip exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/folio-zip/CommandLine.h"

namespace folio::zip {

// One entry to hand out: the path it is written to (entries that share it go to one worker, in
// their archive order, so the later one wins as with one process) and its weight (packed bytes).
struct TShareItem {
    std::string key;
    std::int64_t weight = 0;
};

// Splits items into at most count shares of about equal weight without splitting a group of
// items with the same key; the groups, in the order of their first items, are cut into runs of
// consecutive groups. Each share lists item positions in ascending order. Empty shares are left
// out.
std::vector<std::vector<std::size_t>> SplitIntoShares(const std::vector<TShareItem>& items, int count);

// What happened to the entries a worker (or folio-zip itself) handled.
struct TCounts {
    std::size_t done = 0;
    std::size_t kept = 0;
    std::size_t passwordSkipped = 0;
    std::size_t damaged = 0;
    std::size_t failed = 0;
    std::size_t unsupported = 0;
    std::size_t files = 0;  // test: file entries selected
    bool interrupted = false;
    int openStatus = 0;  // a worker that could not open the archive: its exit status

    // Adds the other's six tallies (done .. unsupported).
    void AddTallies(const TCounts& other);
    // Adds everything: the tallies, files, the interruption and the first open failure.
    void Add(const TCounts& other);
    std::string Encode() const;
    // Raises nothing; fields a message lacks stay 0.
    static TCounts Decode(const std::string& text);
};

// What a worker is handed when it starts: what it needs of the command line (the command, the
// archive and its label, the target and the extraction options, the code page, -q), the
// catalogue indexes of its share and the password folio-zip knows by now. Passwords never travel
// inside commandLine; the worker gets the one password here.
struct THandover {
    TCommandLine commandLine;
    std::vector<int> indices;
    std::optional<std::string> password;

    // Any bytes survive the trip (names, paths, passwords).
    std::string Encode() const;
    // Raises std::invalid_argument for text that Encode did not make.
    static THandover Decode(const std::string& text);
};

// Tab-separated fields of a message (after its kind letter).
std::vector<std::string> Fields(const std::string& text);

}  // namespace folio::zip
