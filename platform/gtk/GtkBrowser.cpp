// The web view on WebKitGTK: policy decisions become the before-navigate and new-window events,
// input on the page goes through the application's message hook first, and WebKit's own context
// menu and script dialogs are kept away.
#include <webkit2/webkit2.h>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/gtk/GtkInternal.h"
#include "platform/ui/WebBrowser.h"

namespace folio {

struct TWebBrowser::Impl {
    TWebBrowser* owner = nullptr;
    GtkWidget* frame = nullptr;   // the control's own window (a box holding the view)
    GtkWidget* view = nullptr;    // the page content, a child of frame
    bool silent = false;
};

namespace {

// "file:///home/me/a%20b.html#top" -> "\home\me\a b.html#top"; other addresses stay as they are.
String AddressFromUri(const char* uri) {
    if (!uri) return String();
    std::string text = uri;
    if (text.rfind("file:", 0) != 0) return S(text);
    std::string suffix;
    std::size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos) {
        suffix = text.substr(cut);
        text.resize(cut);
    }
    gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (!path) return S(uri);
    String address = ToBackslashes(FromHostPath(path)) + S(suffix);
    g_free(path);
    return address;
}

// A plain path (either separator) -> "file://..."; other addresses stay as they are.
std::string UriFromAddress(const String& address) {
    if (address.empty() || (address[0] != u'\\' && address[0] != u'/')) return U8(address);
    std::string host = ToHostPath(address);
    std::string suffix;
    std::size_t cut = host.find('#');
    if (cut != std::string::npos) {
        suffix = host.substr(cut);
        host.resize(cut);
    }
    gchar* uri = g_filename_to_uri(host.c_str(), nullptr, nullptr);
    if (!uri) return U8(address);
    std::string result = std::string(uri) + suffix;
    g_free(uri);
    return result;
}

TWebBrowser* Owner(gpointer data) { return static_cast<TWebBrowser*>(data); }

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        Owner(data)->DoNewWindow2();
        // There is no second window to give, cancelled or not.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // Answered here, inside the signal: the page is read only after the handler has unpacked it.
    bool cancel = Owner(data)->DoBeforeNavigate2(AddressFromUri(webkit_uri_request_get_uri(request)));
    if (cancel)
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    Owner(data)->DoNewWindow2();
    return nullptr;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) Owner(data)->DoNavigateComplete2(AddressFromUri(webkit_web_view_get_uri(view)));
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    // TRUE = handled: no dialog appears, a confirm() reads as Cancel, a prompt() as null.
    return Owner(data)->impl().silent ? TRUE : FALSE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;   // the form's own menu is opened by its message hook
}

gboolean OnButton(GtkWidget* view, GdkEventButton* event, gpointer) {
    if (event->button != GDK_BUTTON_SECONDARY) return FALSE;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
    TMsg msg{view, event->type == GDK_BUTTON_PRESS ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, 0};
    return Application().HookMessage(msg) ? TRUE : FALSE;
}

// The virtual-key code of a key, for the keys a hook may care about.
std::uintptr_t VirtualKeyOf(guint keyval) {
    guint upper = gdk_keyval_to_upper(keyval);
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return 'A' + (upper - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return VK_MENU;
        case GDK_KEY_Return: return 0x0D;
        case GDK_KEY_Escape: return 0x1B;
        case GDK_KEY_space: return 0x20;
        case GDK_KEY_Left: return 0x25;
        case GDK_KEY_Up: return 0x26;
        case GDK_KEY_Right: return 0x27;
        case GDK_KEY_Down: return 0x28;
        case GDK_KEY_Insert: return 0x2D;
        case GDK_KEY_Delete: return 0x2E;
        default: return 0;
    }
}

gboolean OnKeyPress(GtkWidget* view, GdkEventKey* event, gpointer) {
    // Keys pressed with Alt (and F10) are system keys, a message of their own.
    bool system = (event->state & GDK_MOD1_MASK) || event->keyval == GDK_KEY_Alt_L ||
                  event->keyval == GDK_KEY_Alt_R || event->keyval == GDK_KEY_F10;
    TMsg msg{view, system ? WM_SYSKEYDOWN : WM_KEYDOWN, VirtualKeyOf(event->keyval), 0};
    return Application().HookMessage(msg) ? TRUE : FALSE;
}

WebKitWebContext* SharedContext() {
    // One context for the application: pages share the web process and its caches.
    static WebKitWebContext* context = webkit_web_context_get_default();
    return context;
}

}  // namespace

TWebBrowser::TWebBrowser(TForm& parent) : TComponent(&parent), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(impl_->frame);
    impl_->view = webkit_web_view_new_with_context(SharedContext());
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(impl_->view));
    // Software rendering works on every display, Xvfb included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    gtk_box_pack_start(GTK_BOX(impl_->frame), impl_->view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(parent.impl().window), impl_->frame);

    GObject* view = G_OBJECT(impl_->view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(OnButton), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), this);
}

TWebBrowser::~TWebBrowser() {
    g_signal_handlers_disconnect_by_data(impl_->view, this);
    gtk_widget_destroy(impl_->frame);
    g_object_unref(impl_->frame);
}

void TWebBrowser::Navigate(const String& address) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl_->view), UriFromAddress(address).c_str());
}

void TWebBrowser::GoBack() {
    WebKitWebView* view = WEBKIT_WEB_VIEW(impl_->view);
    if (!webkit_web_view_can_go_back(view)) throw EOleException(u"Unspecified error", E_FAIL);
    webkit_web_view_go_back(view);
}

void TWebBrowser::Refresh() { webkit_web_view_reload(WEBKIT_WEB_VIEW(impl_->view)); }

void TWebBrowser::ExecWB(int commandId, int, int, int& out) {
    if (commandId != OLECMDID_COPY) throw EOleException(u"Unspecified error", E_FAIL);
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(impl_->view), WEBKIT_EDITING_COMMAND_COPY);
    out = 0;
}

bool TWebBrowser::Silent() const { return impl_->silent; }
void TWebBrowser::SetSilent(bool silent) { impl_->silent = silent; }
HWND TWebBrowser::Handle() const { return impl_->frame; }

}  // namespace folio
