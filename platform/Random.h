// Random numbers. The seeded generator supplies placeholders only; anything that must be
// unpredictable (encryption header bytes, salts of new entries) comes from the OS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio {

// Seeds the run-time generator from the clock.
void Randomize();
// 0 <= result < range from the seeded generator.
std::uint32_t Random(std::uint32_t range);
// Fills buffer from the OS random source (getrandom). Raises Exception when the OS cannot.
void OsRandomBytes(void* buffer, std::size_t count);

}  // namespace folio
