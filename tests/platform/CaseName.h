// Lets GoogleTest print a case of a named case table by its name, not as raw object bytes
// (whose padding is uninitialised). Each test file declares its case structs in folio's unnamed
// namespace, which is where argument-dependent lookup finds this PrintTo.
#pragma once

#include <ostream>

namespace folio {
namespace {

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace
}  // namespace folio
