// What the system parts of the process module provide to its shared part. Only the
// platform/Process*.cpp files include this header.
#pragma once

#include <cstddef>

namespace folio::detail {

// Writes all of data to fd; false when the other end is gone.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace folio::detail
