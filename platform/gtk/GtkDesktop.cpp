// The GTK application, forms, input queries, simple dialogs and the OLE calls (nothing to do here).
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/gtk/GtkInternal.h"
#include "platform/ui/Ole.h"
#include "platform/ui/Shell.h"
#include "platform/ui/SimpleDialogs.h"

namespace folio {

namespace gtkui {

// Puts TForm and TApplication on top of GTK widgets and runs the boxes the program shows.
// Initialize has to come first: it opens the display and installs DispatchEvent, through which
// later events pass before GTK handles them. Dialogs go through RunDialog, which keeps the list
// that DispatchEvent reads to let the main window close under an open question. StopMessageLoop
// sets a flag and answers the listed dialogs, so their nested loops unwind and the message loop
// can end. A form keeps its size, position and visible flag in its Impl, and PutOnScreen applies
// size and position when the window appears.
GtkWindow* DialogParent() {
    TForm* main = Application().MainForm();
    if (!main || !gtk_widget_get_mapped(main->impl().window)) return nullptr;
    return GTK_WINDOW(main->impl().window);
}

// Returned by reference because RunDialog adds and removes entries while DispatchEvent and
// StopMessageLoop read the same list. The pointers are borrowed: an entry is there only while its
// RunDialog call is still on the stack.
std::vector<GtkDialog*>& RunningDialogs() {
    static std::vector<GtkDialog*> dialogs;
    return dialogs;
}

namespace {
// Set by StopMessageLoop and never cleared, so a later RunDialog answers without showing anything.
bool ending = false;
}  // namespace

int RunDialog(GtkWidget* dialog) {
    if (ending) return GTK_RESPONSE_DELETE_EVENT;
    std::vector<GtkDialog*>& running = RunningDialogs();
    running.push_back(GTK_DIALOG(dialog));
    // This spins a nested loop in which handlers run, so another dialog may be pushed and removed
    // again before it returns.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    running.erase(std::find(running.begin(), running.end(), GTK_DIALOG(dialog)));
    // If the program ended while the dialog was up, even an OK counts as closed, so callers do not
    // act on it.
    return ending ? GTK_RESPONSE_DELETE_EVENT : response;
}

GdkPixbuf* ApplicationIcon() {
    // Drawn, not loaded: a closed book, teal cover and white pages, on a transparent square.
    constexpr int kSize = 64;
    // A new ARGB surface starts fully transparent, so whatever the cover does not paint stays
    // clear.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x1D / 255.0, 0x5B / 255.0, 0x79 / 255.0);
    // The cover spans 10 to 54 across and 6 to 58 down, which centres it in the 64 pixel square;
    // the pages below leave a 6 pixel border of it on each side.
    cairo_rectangle(cr, 10, 6, 44, 52);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 16, 12, 32, 40);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0x1D / 255.0, 0x5B / 255.0, 0x79 / 255.0);
    // The text lines start at y 19, 27, 35 and 43; the last ends at 46, inside the pages, which
    // end at 52.
    for (int line = 0; line < 4; ++line) {
        cairo_rectangle(cr, 21, 19 + 8 * line, 22, 3);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // The pixbuf gets its own copy of the pixels, so the surface can go before the icon is
    // returned.
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
    cairo_surface_destroy(surface);
    return icon;
}

void EchoToStandardError(const std::string& text) { std::fprintf(stderr, "folio: %s\n", text.c_str()); }

int RunModal(GtkWidget* dialog) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // With no main window on screen, as during startup, there is nothing to be transient for and
    // the box is centred on the screen instead.
    if (GtkWindow* parent = DialogParent()) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    }
    int response = RunDialog(dialog);
    // The dialog pointer is dead after this. A caller that still has to read a widget of the
    // dialog uses RunDialog and destroys it itself.
    gtk_widget_destroy(dialog);
    return response;
}

}  // namespace gtkui

namespace {

// GTK drops the close request of a window outside a running dialog's grab; the reader's close of
// the main window still goes through while a page's or the archiver's question is open.
void DispatchEvent(GdkEvent* event, gpointer) {
    // Only a delete event for the main window, with a dialog in the list, is taken here; anything
    // else goes to GTK, where a form's delete event ends up in OnDeleteEvent.
    if (event->type == GDK_DELETE && !gtkui::RunningDialogs().empty()) {
        TForm* main = Application().MainForm();
        if (main && gtk_widget_get_window(main->impl().window) == event->any.window) {
            main->Close();
            return;
        }
    }
    gtk_main_do_event(event);
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    // The window manager's close button asks, as Close does; the form decides and hides itself.
    static_cast<TForm*>(data)->Close();
    // TRUE stops GTK's default handler, which would destroy the window while the form still uses
    // it.
    return TRUE;
}

}  // namespace

TForm::TForm(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a toplevel window. This second one keeps the pointer valid
    // until the destructor, even once the window has been destroyed.
    g_object_ref_sink(impl_->window);
    impl_->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(impl_->window), impl_->content);
    impl_->progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(impl_->progress), TRUE);
    // Without this the gtk_widget_show_all in PutOnScreen would reveal the progress line; only
    // ShowProgress is to show it.
    gtk_widget_set_no_show_all(impl_->progress, TRUE);
    // Packed from the end, the line stays at the bottom, below controls later packed from the
    // start.
    gtk_box_pack_end(GTK_BOX(impl_->content), impl_->progress, FALSE, FALSE, 0);
    g_signal_connect(impl_->window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
}

TForm::~TForm() {
    // Disconnected first, so that nothing during the teardown can call back into a half-destroyed
    // form. Destroying the window then drops its children and GTK's reference, and the unref gives
    // up the form's own.
    g_signal_handlers_disconnect_by_data(impl_->window, this);
    gtk_widget_destroy(impl_->window);
    g_object_unref(impl_->window);
}

// GTK returns null for a window that never had a title, hence the fallback to an empty string.
String TForm::Caption() const { return S(gtk_window_get_title(GTK_WINDOW(impl_->window)) ?: ""); }
void TForm::SetCaption(const String& caption) { gtk_window_set_title(GTK_WINDOW(impl_->window), U8(caption).c_str()); }

// The window manager draws the frame on this desktop, so the outer size given to a form is the
// size of its window, and the client area is the same.
int TForm::Width() const { return impl_->width; }
int TForm::Height() const { return impl_->height; }
// The value is stored as given and only the call to GTK is raised to at least 1, since GTK rejects
// sizes below that. On a new form SetWidth(640) asks for 640 by 1, and SetHeight(480) after it for
// 640 by 480.
void TForm::SetWidth(int width) {
    impl_->width = width;
    gtk_window_resize(GTK_WINDOW(impl_->window), std::max(width, 1), std::max(impl_->height, 1));
}
void TForm::SetHeight(int height) {
    impl_->height = height;
    gtk_window_resize(GTK_WINDOW(impl_->window), std::max(impl_->width, 1), std::max(height, 1));
}
int TForm::ClientWidth() const { return impl_->width; }
int TForm::ClientHeight() const { return impl_->height; }
void TForm::SetClientWidth(int width) { SetWidth(width); }
void TForm::SetClientHeight(int height) { SetHeight(height); }
TPosition TForm::Position() const { return impl_->position; }
// Only stored; it takes effect the next time PutOnScreen shows a hidden window.
void TForm::SetPosition(TPosition position) { impl_->position = position; }
// The form's own flag, not GTK's state: after ShowProgress the window can be on screen while this
// is still false.
bool TForm::Visible() const { return impl_->visible; }
HWND TForm::Handle() const { return impl_->window; }

namespace {

void PutOnScreen(TForm::Impl& impl) {
    // Makes repeated calls harmless: each ShowProgress comes through here, and a Show after it
    // must not centre or size the window again.
    if (gtk_widget_get_visible(impl.window)) return;
    GtkWindow* window = GTK_WINDOW(impl.window);
    if (impl.position != TPosition::poDesigned) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(window, std::max(impl.width, 1), std::max(impl.height, 1));
    gtk_widget_show_all(impl.window);
}

// An icon is small: a picture that says it is large is decoded at a size that fits 256 pixels.
void OnIconSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer) {
    constexpr int kLargest = 256;
    if (width <= kLargest && height <= kLargest) return;
    // The longer side becomes 256 and the other keeps the proportion: 1024 by 512 gives a scale of
    // 0.25 and 256 by 128. A very flat picture such as 2000 by 4 would round down to a height of
    // 0, so each side is held at 1 or more.
    const double scale = static_cast<double>(kLargest) / std::max(width, height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                               std::max(1, static_cast<int>(height * scale)));
}

}  // namespace

bool TForm::SetIconFile(const String& path) {
    // Only PNG: a book's picture is read here, outside the web view's sandbox, so it meets one
    // well-worn decoder and no other loader of the desktop.
    static const guchar kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::int64_t kLargestIcon = 1 << 20;
    const std::int64_t size = FileSizeOf(path);
    // Checked before the file is read, so one over 1 MiB is never loaded into memory. As with
    // every failure here, the window keeps the icon it had.
    if (size <= 0 || size > kLargestIcon) return false;
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(ToHostPath(path).c_str(), &bytes, &length, nullptr)) return false;
    bool loaded = false;
    // The length test comes first so that memcmp cannot read past the end of a short file.
    if (length > sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader) {
            g_signal_connect(loader, "size-prepared", G_CALLBACK(OnIconSizePrepared), nullptr);
            const bool written =
                gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes), length, nullptr);
            // A loader has to be closed before its last reference goes, whatever the write
            // returned. Closing is also what reports a picture that ends too early, so both
            // results must be true.
            const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
            GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
            if (icon) {
                // The pixbuf belongs to the loader; the window takes its own reference, so the
                // loader can be released below.
                gtk_window_set_icon(GTK_WINDOW(impl_->window), icon);
                loaded = true;
            }
            g_object_unref(loader);
        }
    }
    g_free(bytes);
    return loaded;
}

void TForm::Show() {
    if (impl_->visible) return;
    // Set before OnShow runs, so the handler sees a visible form, a nested Show returns at once,
    // and a Hide from the handler can be noticed below. The window itself appears only afterwards,
    // with the handler's changes in place.
    impl_->visible = true;
    if (OnShow) OnShow(this);
    if (!impl_->visible) return;  // closed by its own OnShow
    PutOnScreen(*impl_);
}

void TForm::ShowProgress(const String& text, double fraction) {
    // Brings the window up without setting the visible flag, so a later Show still runs OnShow.
    PutOnScreen(*impl_);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(impl_->progress), U8(text).c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(impl_->progress), std::clamp(fraction, 0.0, 1.0));
    gtk_widget_show(impl_->progress);
}

void TForm::HideProgress() { gtk_widget_hide(impl_->progress); }

void TForm::Hide() {
    impl_->visible = false;
    gtk_widget_hide(impl_->window);
}

void TApplication::Initialize() {
    // One program name for every book; each book's web data lives in its own working folder.
    g_set_prgname("folio");
    // Unlike gtk_init, this reports a missing display instead of ending the process, which lets
    // the caller handle the exception. The program name is set before it because GDK derives the
    // window class from that name during initialisation.
    if (!gtk_init_check(nullptr, nullptr)) throw Exception(u"Cannot open the display");
    // GTK's initialisation installs its own event handler, so this has to come after it to replace
    // it. DispatchEvent hands on what it does not take.
    gdk_event_handler_set(DispatchEvent, nullptr, nullptr);
    if (GdkPixbuf* icon = gtkui::ApplicationIcon()) {
        gtk_window_set_default_icon(icon);
        // The default icon list holds its own reference; this releases the one ApplicationIcon
        // gave.
        g_object_unref(icon);
    }
}

void TApplication::RunMessageLoop() { gtk_main(); }

// Drains what is pending without waiting for more. Handlers run inside this call, so a caller can
// find the form closed when it returns.
void TApplication::ProcessMessages() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void TApplication::StopMessageLoop() {
    // A page or the archiver may have a question open; the reader's close ends it too.
    gtkui::ending = true;
    // A response only tells the dialog's nested loop to quit. RunDialog removes the entry later,
    // once that loop has returned, so the list does not change during this walk. The flag is set
    // first so that no new dialog can start in between.
    for (GtkDialog* dialog : gtkui::RunningDialogs()) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
    // Dialogs run on loops of their own that gtk_main_level does not count. The test covers a stop
    // before RunMessageLoop, when gtk_main_quit would have no loop to end.
    if (gtk_main_level() > 0) gtk_main_quit();
}

void TApplication::ShowException(const std::exception& error) {
    gtkui::EchoToStandardError(error.what());
    // The message is passed as an argument to "%s", so a percent sign in it is shown and not read
    // as a format.
    GtkWidget* box = gtk_message_dialog_new(gtkui::DialogParent(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                            "%s", error.what());
    gtk_window_set_title(GTK_WINDOW(box), U8(Title()).c_str());
    gtkui::RunModal(box);
}

String TApplication::ExeName() const { return GetExecutablePath(); }
// Taken from the executable's file name, so renaming the program also changes the captions of its
// boxes.
String TApplication::Title() const { return ChangeFileExt(ExtractFileName(ExeName()), u""); }

TApplication& Application() {
    static TApplication application;
    return application;
}

// Any depth below parent counts, but a widget is not its own child, and a null on either side
// gives false.
bool IsChild(HWND parent, HWND child) {
    if (!parent || !child || parent == child) return false;
    return gtk_widget_is_ancestor(GTK_WIDGET(const_cast<void*>(child)), GTK_WIDGET(const_cast<void*>(parent)));
}

// On false, with no display or no pointer device, point is left as it was.
bool GetCursorPos(TPoint& point) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &point.X, &point.Y);
    return true;
}

// Answers as the Win32 call does, with the high bit for a key that is down, so the result is then
// negative (-32768). Keys other than Ctrl, Shift and Alt get a mask of 0 and read as up.
std::int16_t GetKeyState(int virtualKey) {
    constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
    GdkModifierType state{};
    gtk_get_current_event_state(&state);
    bool down = false;
    guint mask = virtualKey == vkControl ? GDK_CONTROL_MASK
                 : virtualKey == vkShift ? GDK_SHIFT_MASK
                 : virtualKey == vkMenu  ? GDK_MOD1_MASK
                                         : 0;
    down = (state & mask) != 0;
    // The modifier state of a key event is the one before it, so the press of Ctrl itself counts.
    if (GdkEvent* event = gtk_get_current_event()) {
        if (event->type == GDK_KEY_PRESS) {
            guint key = event->key.keyval;
            if (virtualKey == vkControl && (key == GDK_KEY_Control_L || key == GDK_KEY_Control_R)) down = true;
            if (virtualKey == vkShift && (key == GDK_KEY_Shift_L || key == GDK_KEY_Shift_R)) down = true;
            if (virtualKey == vkMenu && (key == GDK_KEY_Alt_L || key == GDK_KEY_Alt_R)) down = true;
        }
        gdk_event_free(event);
    }
    return down ? kDown : 0;
}

// Blocks until the box is answered. After StopMessageLoop no box appears, but the text has still
// gone to standard error.
void ShowMessage(const String& text) {
    gtkui::EchoToStandardError(U8(text));
    GtkWidget* box = gtk_message_dialog_new(gtkui::DialogParent(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
                                            "%s", U8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), U8(Application().Title()).c_str());
    gtkui::RunModal(box);
}

// Cancelling or closing returns defaultValue, so a caller cannot tell that from an OK on the
// unchanged text. An OK on an emptied field returns an empty string.
String InputBox(const String& caption, const String& prompt, const String& defaultValue, TInputEcho echo) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(U8(caption).c_str(), gtkui::DialogParent(), GTK_DIALOG_MODAL, "_OK",
                                                    GTK_RESPONSE_OK, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 8);
    GtkWidget* label = gtk_label_new(U8(prompt).c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), U8(defaultValue).c_str());
    // Together with the default response set above, this makes Enter in the field answer OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 36);
    if (echo == TInputEcho::Masked) {
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    }
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(area);

    String result = defaultValue;
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // RunDialog rather than RunModal, because the text belongs to the entry and must be read
    // before the dialog is destroyed.
    if (gtkui::RunDialog(dialog) == GTK_RESPONSE_OK) result = S(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    return result;
}

namespace {

// Runs in the copy that holds the name, when a later copy activates it. Before the main form
// exists there is nothing to raise.
void OnActivatedByAnotherCopy(GApplication*, gpointer) {
    if (TForm* main = Application().MainForm()) gtk_window_present(GTK_WINDOW(main->impl().window));
}

// The application id for key: a name the session bus accepts, the same for every copy.
std::string InstanceId(const String& key) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, U8(key).c_str(), -1);
    // The b keeps the last part from starting with a digit, which an application id does not
    // allow. 40 of the 64 hex digits make an id of 52 characters, well under the limit of 255.
    std::string id = std::string("folio.book.b") + std::string(digest).substr(0, 40);
    g_free(digest);
    return id;
}

}  // namespace

bool TApplication::ClaimSingleInstance(const String& key) {
    // The claim lasts as long as the process: the name on the bus goes with it.
    static gtkui::GRef<GApplication> claimed;
    gtkui::GRef<GApplication> application(g_application_new(InstanceId(key).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // Without a session bus GLib registers the application as a local one: this process is the one.
    if (!g_application_register(application.get(), nullptr, nullptr)) return true;
    if (!g_application_get_is_remote(application.get())) {
        g_signal_connect(application.get(), "activate", G_CALLBACK(OnActivatedByAnotherCopy), nullptr);
        // Both holders release a reference when they go, and reset takes one over without adding
        // any. The extra g_object_ref below balances that, so the application survives the local
        // holder.
        claimed.reset(application.get());
        g_object_ref(application.get());
        return true;
    }
    g_application_activate(application.get());
    // The activation is only queued on the connection. A caller told false may exit at once, so it
    // is sent out before returning.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return false;
}

void OpenExternalAddress(const String& address) {
    GError* error = nullptr;
    if (gtk_show_uri_on_window(gtkui::DialogParent(), U8(address).c_str(), GDK_CURRENT_TIME, &error)) return;
    // The message belongs to the error, so it is converted before the error is freed and then
    // thrown.
    String reason = S(error->message);
    g_error_free(error);
    throw Exception(reason);
}

// 0 is S_OK, so a caller that checks the result carries on.
long OleInitialize(void*) { return 0; }
void OleUninitialize() {}

}  // namespace folio
