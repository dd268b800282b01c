// What the POSIX parts of the file-system module share: DOS attributes from a stat record. Only
// the platform/File*Posix.cpp files include this header.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/Strings.h"

namespace folio::detail {

std::uint32_t AttributesOf(const struct stat& st, const String& name);

}  // namespace folio::detail
