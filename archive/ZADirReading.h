// What the central directory reader (ZADirManager.cpp) and the rebuild of a directory from local
// headers (ZADirRecovery.cpp) share: bounded arithmetic on offsets read from the archive, the zip64
// extended information block, and the read error both raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "archive/ZAZipFormat.h"
#include "platform/Exceptions.h"

namespace folio {

// a + b, or the largest value when that does not fit: an offset or size read from an archive
// that would wrap around points past every stream instead.
inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

[[noreturn]] inline void ThrowReadError() { throw EReadError(u"Stream read error"); }

// The values of a zip64 extended information block (data, n bytes) whose central field is all
// ones, in the block's order, each taken only when the block holds it wholly.
void ReadZip64Values(const TZAZipCentralDir& cd, const std::uint8_t* data, std::size_t n, TZAZip64ExtendedInfo& z);

// The zip64 values of the first zip64 block in an extra field; false when it has none.
bool FindZip64Values(const TZAZipCentralDir& cd, const std::vector<std::uint8_t>& extra, TZAZip64ExtendedInfo& z);

}  // namespace folio
