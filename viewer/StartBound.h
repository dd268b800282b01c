// The most a book may unpack before its first page is shown. The viewer refuses a book past it at
// every start, so folio-pack refuses to make one: such a book could be opened by no reader.
#pragma once

#include <cstdint>

namespace folio {

// 1 GiB: many times what a book's start needs (its start page, style sheets, scripts, pictures
// and music), and still a start a reader waits for with a progress bar rather than a hang.
inline constexpr std::int64_t kStartUnpackBound = std::int64_t{1} << 30;

// Sizes in the refusals of both, so the author reads the figures a reader would: megabytes of
// 10^6 bytes, rounded up.
inline constexpr std::int64_t StartMegabytes(std::int64_t bytes) { return (bytes + 999999) / 1000000; }

}  // namespace folio
