// What a book costs its readers, worked out from the entries the way the viewer treats them: the
// files every start unpacks before the first page is shown (the start page, every file that is not
// a page, the settings copy), and the files the clean-up at close leaves on the reader's disk
// under the book's cache setting. The packer prints both so the author can fix a book before
// shipping it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Strings.h"
#include "tools/folio-pack/BookTree.h"

namespace folio::pack {

struct TStartCost {
    std::size_t files = 0;
    std::int64_t bytes = 0;
    // The largest of these files of 0.1 MB or more, largest first (at most three): what to shrink
    // for a faster start.
    std::vector<std::pair<String, std::int64_t>> largest;
};

struct TReaderView {
    TStartCost firstStart;  // the working folder is empty
    TStartCost laterStart;  // the working folder holds what the last close left
    // One line per reason a file stays after close although the book asks for clean-up
    // (cache=1), naming the files. Empty without cache=1, where everything stays by choice.
    std::vector<String> staysAfterClose;
};

// Describes a book of these entries (names as stored, sizes of the sources). cache tells whether
// the book's config.ini has cache=1.
TReaderView DescribeReaderView(const std::vector<TBookEntry>& entries, bool cache);

}  // namespace folio::pack
