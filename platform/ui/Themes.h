// The visual style manager: styles are carried in the executable as resources and activated by
// name. Contracts only: the backend defines the functions. UI thread only.
#pragma once

#include "platform/Strings.h"

namespace folio {

class TStyleManager {
public:
    // Activates the style whose name matches (letter case ignored). When none matches or it does
    // not load: with showErrorDialog an error box says so, and false is returned; the standard
    // appearance stays. Never raises.
    static bool TrySetStyle(const String& name, bool showErrorDialog = true);
    // Name of the active style, empty for the standard appearance.
    static String ActiveStyleName();
};

}  // namespace folio
