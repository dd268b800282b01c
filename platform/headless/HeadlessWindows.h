// Parent links of the headless windows, shared by the files of this backend only.
#pragma once

#include <map>

#include "platform/ui/Forms.h"

namespace folio::headless {

// child -> parent for every live headless window (nullptr for a top-level one).
std::map<HWND, HWND>& WindowParents();

}  // namespace folio::headless
