// Bounds on what a book unpacks at start, before its first page is shown. A small archive can
// hold entries that expand without bound (a few megabytes of deflated zeros make gigabytes), and
// the start set is written at every start: it must fit the free space of the data folder, and a
// start set beyond kStartUnpackBound is refused, whatever the disk holds.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "viewer/StartBound.h"

namespace folio {

// One extraction call of the start, as the viewer makes it.
struct TUnpackSelection {
    String mask;
    std::int32_t attributes = 0;
    String exclusion;
};

struct TStartSet {
    std::int64_t total = 0;    // the expanded size of every entry the selections take
    std::int64_t missing = 0;  // of that, what is not on disk yet (no file of the entry's size)
};

// Sums the entries of the open archive that the selections take, below workingFolder.
TStartSet MeasureStartSet(TZipArchiver& archiver, const String& workingFolder,
                          const std::vector<TUnpackSelection>& selections);

// Raises Exception with a message for the reader when the start set passes the bound, or when
// what is missing does not fit freeBytes (-1: unknown, not checked).
void CheckStartSet(const TStartSet& set, std::int64_t freeBytes);

}  // namespace folio
