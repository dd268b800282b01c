// What the files of the GTK backend share: the form's widgets, UTF-8 conversion helpers and the
// modal-dialog parent. Not for use outside platform/gtk.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/Strings.h"
#include "platform/ui/Forms.h"

namespace folio {

struct TForm::Impl {
    TForm* owner = nullptr;
    GtkWidget* window = nullptr;    // the GtkWindow; owned through a reference
    GtkWidget* content = nullptr;   // the window's box: the controls, then the progress line
    GtkWidget* progress = nullptr;  // the progress line, hidden unless shown
    int width = 0;
    int height = 0;
    TPosition position = TPosition::poDesigned;
    bool visible = false;
};

namespace gtkui {

// The window modal dialogs are placed over: the main form's window when it is on screen.
GtkWindow* DialogParent();
// Folio's own icon, the one every window has unless its book gives one; a new reference.
GdkPixbuf* ApplicationIcon();
// Writes the text of a box about to be shown on standard error too ("folio: ..."), so a reader who
// started the program from a terminal, and a log, keep what the box said.
void EchoToStandardError(const std::string& text);
// Runs a dialog modally and destroys it; returns the response.
int RunModal(GtkWidget* dialog);
// Runs a dialog until it is answered, without destroying it; returns the response. When the
// application ends (StopMessageLoop) every dialog still running is answered with
// GTK_RESPONSE_DELETE_EVENT, and a dialog run after that returns it at once: no dialog holds the
// program open after the reader closed its window.
int RunDialog(GtkWidget* dialog);
// The dialogs RunDialog is running, innermost last.
std::vector<GtkDialog*>& RunningDialogs();

// Owns one reference of a GObject.
template <class T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* object) : object_(object) {}
    ~GRef() { reset(); }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* get() const { return object_; }
    void reset(T* object = nullptr) {
        if (object_) g_object_unref(object_);
        object_ = object;
    }

private:
    T* object_ = nullptr;
};

}  // namespace gtkui
}  // namespace folio
