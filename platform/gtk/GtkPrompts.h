// The archiver's prompts as GTK dialogs: modal message boxes and the masked password dialog. A
// program with the GTK desktop installs them once at start-up: SetPrompts(gtk::Prompts()).
#pragma once

#include "platform/ui/Dialogs.h"

namespace folio::gtk {

// The GTK prompt set; its prompts run on the user-interface thread, over the main form.
TPrompts Prompts();

}  // namespace folio::gtk
