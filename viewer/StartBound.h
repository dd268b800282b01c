// The most a book may unpack before its first page is shown. The viewer refuses a book past it at
// every start, so folio-pack refuses to make one: such a book could be opened by no reader.
#pragma once

#include <cstdint>

namespace folio {

// 1 GiB: many times what a book's start needs (its start page, style sheets, scripts, pictures
// and music), and still a start a reader waits for with a progress bar rather than a hang.
inline constexpr std::int64_t kStartUnpackBound = std::int64_t{1} << 30;

}  // namespace folio
