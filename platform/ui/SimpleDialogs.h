// The simple message box and the single-line input dialog.
// Contracts only: the backend defines the functions. UI thread only.
#pragma once

#include "platform/Strings.h"

namespace folio {

// How the input dialog shows what is typed.
enum class TInputEcho { Plain, Masked };

// Shows a modal message box with text and an OK button, captioned with the application's title.
void ShowMessage(const String& text);

// Shows a modal dialog with a caption, a prompt, one edit box starting as defaultValue, and OK and
// Cancel. Returns the text typed when closed with OK, defaultValue otherwise. With Masked, every
// typed character is shown as a dot and the text is never recorded in the clear.
String InputBox(const String& caption, const String& prompt, const String& defaultValue,
                TInputEcho echo = TInputEcho::Plain);

}  // namespace folio
