// The desktop's own programs for addresses a book's window does not show itself (web pages, mail).
// Contracts only: the backend defines the function. UI thread only.
#pragma once

#include "platform/Strings.h"

namespace folio {

// Hands address ("https://...", "mailto:...") to the program the desktop opens such addresses
// with. Raises Exception with the desktop's reason when none can take it.
void OpenExternalAddress(const String& address);

}  // namespace folio
