// The web view on WebKitGTK: policy decisions become the before-navigate and new-window events,
// input on the page goes through the application's message hook first, and WebKit's own context
// menu and script dialogs are kept away.
// A confined view holds only its folder: a compiled content filter refuses every request for any
// other address (decide-policy never sees a picture's or a script's), responses are never saved as
// downloads, website data lives below the folder, and the web process runs in WebKit's sandbox
// where bubblewrap works. The clipboards are guarded while copying is not allowed.
// No page speaks to the network: WebKit's own look-aheads (DNS prefetching, preconnecting to a
// link's host on a click, link prefetch) are off, printing and full screen are
// refused, and a link counts as followed by the reader only once per real click of the mouse (or
// press of Enter), and only when it is the link under the pointer (or the one with the focus).
// A page that cannot be loaded is replaced by the owner's own page; a find bar below the page
// looks for text through WebKit's find controller and says, in the owner's words, how many matches
// it found.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/gtk/GtkInternal.h"
#include "platform/ui/WebBrowser.h"

namespace folio {

namespace {
// Only a test build of the backend leaves the filter out, to show what it stops.
#ifdef FOLIO_TEST_WITHOUT_REQUEST_FILTER
constexpr bool kRequestFilter = false;
#else
constexpr bool kRequestFilter = true;
#endif
// Only a test build leaves WebKit's network look-aheads, printing and full screen as WebKit sets
// them, and takes every link a page's script clicks as the reader's, to show what the guards stop.
#ifdef FOLIO_TEST_WITHOUT_PAGE_GUARDS
constexpr bool kPageGuards = false;
#else
constexpr bool kPageGuards = true;
#endif

// How long after the reader releases the mouse button (or presses Enter) a navigation may still be
// that click's: WebKit asks about the link's navigation a moment after the click reaches the page.
constexpr gint64 kClickWindowMicroseconds = 1000 * 1000;
}  // namespace

struct TWebBrowser::Impl {
    TWebBrowser* owner = nullptr;
    GtkWidget* frame = nullptr;  // the control's own window (a box holding the view)
    GtkWidget* view = nullptr;   // the page content, a child of frame; made by ConfineTo or first use
    gtkui::GRef<WebKitWebContext> context;
    bool confined = false;
    bool silent = false;
    bool copyAllowed = false;
    bool byReader = false;         // set while the before-navigate event of a followed link runs
    std::string linkUnderPointer;  // the address of the link the pointer last rested on; empty off links
    gint64 clickUntil = 0;         // monotonic time until which the reader's last click may still be taken
    gint64 enterUntil = 0;         // the same for the reader's last press of Enter
    double zoom = 1.0;
    GtkWidget* findBar = nullptr;  // a box below the view: the search field
    GtkWidget* findEntry = nullptr;
    GtkWidget* findStatus = nullptr;  // beside the field: how many matches, or none
    std::string ownPageUri;           // the address whose own page is being loaded in its place
};

namespace {

// "file:///home/me/a%20b.html?x#top" -> "\home\me\a b.html": a file is named by its path alone,
// query and fragment left out. Other addresses stay as they are.
String AddressFromUri(const char* uri) {
    if (!uri) return String();
    std::string text = uri;
    if (text.rfind("file:", 0) != 0) return S(text);
    std::size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos) text.resize(cut);
    gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (!path) return S(uri);
    String address = ToBackslashes(FromHostPath(path));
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

// A response the view would hand to a download instead of showing it.
bool IsDownload(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    while (g_ascii_isspace(*disposition)) ++disposition;
    return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// Runs script in a world of its own (the page's scripts cannot change what it sees) and waits for
// its value, at most two seconds; null when there is none. Defined with FocusPoint.
JSCValue* EvaluateInOwnWorld(WebKitWebView* view, const char* script);

// The address of the link that has the keyboard focus on the page; empty when none has.
std::string FocusedLink(WebKitWebView* view) {
    JSCValue* value = EvaluateInOwnWorld(
        view,
        "(function () { var e = document.activeElement; return e && typeof e.href === 'string' ? e.href : ''; })()");
    if (!value) return std::string();
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string link = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return link;
}

// Whether the reader's own click started this navigation: a link followed with a user gesture,
// whose address is that of the link under the pointer, within a moment of a real release of the
// first mouse button that no navigation took yet. WebKit counts a page's a.click() in a click
// handler or a timer as a gesture too, and a page may change a link's address on mousedown; neither
// passes. One click is taken at most once. A real press of Enter counts the same way for the link
// that has the keyboard focus.
bool FollowedByReader(TWebBrowser::Impl& impl, WebKitNavigationAction* action, const char* uri) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        !webkit_navigation_action_is_user_gesture(action))
        return false;
    if (!kPageGuards) return true;
    const gint64 now = g_get_monotonic_time();
    if (now <= impl.clickUntil && !impl.linkUnderPointer.empty() && impl.linkUnderPointer == uri) {
        impl.clickUntil = 0;
        return true;
    }
    if (now <= impl.enterUntil && FocusedLink(WEBKIT_WEB_VIEW(impl.view)) == uri) {
        impl.enterUntil = 0;
        return true;
    }
    return false;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    TWebBrowser* browser = Owner(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        browser->DoNewWindow2();
        // There is no second window to give, cancelled or not.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (!IsDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The owner's page standing in for one that failed: already decided on.
    if (!browser->impl().ownPageUri.empty() && browser->impl().ownPageUri == (uri ? uri : "")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // An unconfined view shows nothing but the blank page.
    if (!browser->impl().confined && g_strcmp0(uri, "about:blank") != 0) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    browser->impl().byReader = FollowedByReader(browser->impl(), action, uri);
    // Answered here, inside the signal: the page is read only after the handler has unpacked it.
    bool cancel = browser->DoBeforeNavigate2(AddressFromUri(uri));
    browser->impl().byReader = false;
    if (cancel) webkit_policy_decision_ignore(decision);
    else webkit_policy_decision_use(decision);
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Nothing of a book is ever saved outside it: the download ends before it has a destination.
    webkit_download_cancel(download);
}

// The guard of the clipboards while the book does not allow copying: whatever this process put
// there (a selection of the page) is withdrawn at once.
void OnClipboardOwnerChange(GtkClipboard* clipboard, GdkEvent* event, gpointer data) {
    auto* impl = static_cast<TWebBrowser::Impl*>(data);
    // Nobody holds it (after a clear, say): nothing to take away.
    if (event && event->type == GDK_OWNER_CHANGE && event->owner_change.owner == nullptr) return;
    // What the reader typed into the find bar and selected there is theirs, not the book's (and
    // taking it away would only make the field claim it again, without end).
    if (impl->findEntry && gtk_clipboard_get_owner(clipboard) == G_OBJECT(impl->findEntry)) return;
    if (!impl->copyAllowed) gtk_clipboard_clear(clipboard);
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    Owner(data)->DoNewWindow2();
    return nullptr;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) Owner(data)->impl().ownPageUri.clear();
    if (event == WEBKIT_LOAD_COMMITTED) Owner(data)->DoNavigateComplete2(AddressFromUri(webkit_web_view_get_uri(view)));
}

// A page of a file that is missing or cannot be read: the owner's page in its place. Stopped and
// refused loads are no failures of the page.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    TWebBrowser* browser = Owner(data);
    if (!browser->OnOwnPage || !failingUri || g_str_has_prefix(failingUri, "file:") == FALSE) return FALSE;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        browser->impl().ownPageUri == failingUri)
        return FALSE;
    String html;
    if (!RunHandler([&] { html = browser->OnOwnPage(AddressFromUri(failingUri)); }) || html.empty()) return FALSE;
    browser->impl().ownPageUri = failingUri;
    // Relative links of the page (its Home) resolve from the failed page's own place.
    webkit_web_view_load_alternate_html(view, U8(html).c_str(), failingUri, failingUri);
    return TRUE;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    // TRUE = handled: no dialog appears, a confirm() reads as Cancel, a prompt() as null.
    return Owner(data)->impl().silent ? TRUE : FALSE;
}

gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    // TRUE = handled: no print dialog appears (printing a page is copying it out of the book).
    return kPageGuards ? TRUE : FALSE;
}

gboolean OnEnterFullscreen(WebKitWebView*, gpointer) {
    return kPageGuards ? TRUE : FALSE;  // TRUE = refused: the window keeps its size and frame
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the form's own menu is opened by its message hook
}

void OnMouseTargetChanged(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    Owner(data)->impl().linkUnderPointer = link ? link : "";
}

gboolean OnButton(GtkWidget* view, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) {
        // Only a release by the reader counts (a synthesized event carries send_event).
        TWebBrowser::Impl& impl = Owner(data)->impl();
        if (event->type == GDK_BUTTON_RELEASE && !event->send_event)
            impl.clickUntil = g_get_monotonic_time() + kClickWindowMicroseconds;
        else if (event->type == GDK_BUTTON_PRESS) impl.clickUntil = 0;
        return FALSE;
    }
    if (event->button != GDK_BUTTON_SECONDARY) return FALSE;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
    TMsg msg{view, event->type == GDK_BUTTON_PRESS ? wmRButtonDown : wmRButtonUp, 0, 0};
    return Application().HookMessage(msg) ? TRUE : FALSE;
}

// The virtual-key code of a key, for the keys a hook may care about.
std::uintptr_t VirtualKeyOf(guint keyval) {
    guint upper = gdk_keyval_to_upper(keyval);
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return 'A' + (upper - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R: return vkControl;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R: return vkShift;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R: return vkMenu;
        case GDK_KEY_Return: return 0x0D;
        case GDK_KEY_Escape: return vkEscape;
        case GDK_KEY_space: return 0x20;
        case GDK_KEY_Left: return 0x25;
        case GDK_KEY_Up: return 0x26;
        case GDK_KEY_Right: return 0x27;
        case GDK_KEY_Down: return 0x28;
        case GDK_KEY_Insert: return 0x2D;
        case GDK_KEY_Delete: return 0x2E;
        case GDK_KEY_Menu: return vkApps;
        case GDK_KEY_plus:
        case GDK_KEY_equal: return vkOemPlus;
        case GDK_KEY_minus:
        case GDK_KEY_underscore: return vkOemMinus;
        case GDK_KEY_KP_Add: return vkAdd;
        case GDK_KEY_KP_Subtract: return vkSubtract;
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert: return vkNumpad0;
        default: return 0;
    }
}

// Before WebKit: the application's message hook sees every key press first (and a press the
// page leaves comes back here once more, see OnKeyUnhandledByPage; the hook answers alike).
gboolean OnKeyPress(GtkWidget* view, GdkEventKey* event, gpointer data) {
    const bool enter =
        event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter;
    Owner(data)->impl().enterUntil =
        enter && !event->send_event ? g_get_monotonic_time() + kClickWindowMicroseconds : 0;
    // Keys pressed with Alt (and F10) are system keys, a message of their own.
    bool system = (event->state & GDK_MOD1_MASK) || event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R ||
                  event->keyval == GDK_KEY_F10;
    TMsg msg{view, system ? wmSysKeyDown : wmKeyDown, VirtualKeyOf(event->keyval), 0};
    return Application().HookMessage(msg) ? TRUE : FALSE;
}

// After WebKit: WebKit stops every key press and hands it to the page; when the web process answers
// that the page left it (no field took it as typing, no script prevented it), WebKit sends the
// same press through the widgets once more and its own handler lets it pass. Only that second
// emission reaches a handler connected after WebKit's.
gboolean OnKeyUnhandledByPage(GtkWidget*, GdkEventKey* event, gpointer data) {
    return Owner(data)->DoKeyUnhandled(VirtualKeyOf(event->keyval)) ? TRUE : FALSE;
}

// The URL-filter pattern that matches exactly the addresses starting with text.
std::string LiteralPrefixPattern(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string_view(".*+?()[]{}^$|\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    return json + "\"";
}

// Block everything, then let through the addresses below folderUri (compared with letter case,
// as the file system does). WebKit matches the address after resolving "." and ".." segments, but
// the file loader decodes an escaped slash ("html%2F..%2F..") into one that climbs out again, and
// an escaped NUL cuts the name short: addresses holding either are blocked after all.
std::string FilterRules(const std::string& folderUri) {
    return "[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"block\"}},"
           "{\"trigger\":{\"url-filter\":" +
           JsonString(LiteralPrefixPattern(folderUri)) +
           ",\"url-filter-is-case-sensitive\":true},\"action\":{\"type\":\"ignore-previous-rules\"}},"
           "{\"trigger\":{\"url-filter\":\"%2f\"},\"action\":{\"type\":\"block\"}},"
           "{\"trigger\":{\"url-filter\":\"%00\"},\"action\":{\"type\":\"block\"}}]";
}

struct FilterCompilation {
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
    bool done = false;
    GMainLoop* loop = nullptr;
};

void OnFilterSaved(GObject* store, GAsyncResult* result, gpointer data) {
    auto* compilation = static_cast<FilterCompilation*>(data);
    GError* error = nullptr;
    compilation->filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error) {
        compilation->error = error->message;
        g_error_free(error);
    }
    compilation->done = true;
    g_main_loop_quit(compilation->loop);
}

// Compiles the rules into storePath and waits for the result (the compilation is local and short).
WebKitUserContentFilter* CompileFilter(const std::string& storePath, const std::string& rules) {
    gtkui::GRef<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(storePath.c_str()));
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    FilterCompilation compilation;
    compilation.loop = g_main_loop_new(nullptr, FALSE);
    webkit_user_content_filter_store_save(store.get(), "book", source, nullptr, OnFilterSaved, &compilation);
    g_bytes_unref(source);
    if (!compilation.done) g_main_loop_run(compilation.loop);
    g_main_loop_unref(compilation.loop);
    if (!compilation.filter)
        throw Exception(u"The web view's request filter could not be compiled: " + S(compilation.error));
    return compilation.filter;
}

// Removes what stands at file, a folder with everything in it; a link is removed, never followed.
void RemoveTree(GFile* file) {
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (!info) return;
    const bool folder = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
    g_object_unref(info);
    if (folder) {
        if (GFileEnumerator* children = g_file_enumerate_children(
                file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr)) {
            while (GFileInfo* child = g_file_enumerator_next_file(children, nullptr, nullptr)) {
                GFile* childFile = g_file_get_child(file, g_file_info_get_name(child));
                RemoveTree(childFile);
                g_object_unref(childFile);
                g_object_unref(child);
            }
            g_object_unref(children);
        }
    }
    g_file_delete(file, nullptr, nullptr);
}

void MakePrivateFolder(const std::string& path);

// The filter compiled into storePath. What an earlier run left there (a filter that cannot be
// read back, a folder in the place of its file) must never keep the book shut: when the
// compilation fails, the store is made afresh and the filter compiled once more.
WebKitUserContentFilter* CompileFilterInStore(const std::string& storePath, const std::string& rules) {
    try {
        return CompileFilter(storePath, rules);
    } catch (const Exception&) {
        GFile* store = g_file_new_for_path(storePath.c_str());
        RemoveTree(store);
        g_object_unref(store);
        MakePrivateFolder(storePath);
        return CompileFilter(storePath, rules);
    }
}

// Whether bubblewrap can build a sandbox here (it is missing, or not allowed in some containers).
bool SandboxWorks() {
    gchar* bwrap = g_find_program_in_path("bwrap");
    if (!bwrap) return false;
    gchar* argv[] = {bwrap,
                     const_cast<gchar*>("--ro-bind"),
                     const_cast<gchar*>("/"),
                     const_cast<gchar*>("/"),
                     const_cast<gchar*>("--unshare-all"),
                     const_cast<gchar*>("--die-with-parent"),
                     const_cast<gchar*>("true"),
                     nullptr};
    gint status = 0;
    gboolean ran = g_spawn_sync(nullptr, argv, nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    g_free(bwrap);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

void EnableSandbox(WebKitWebContext* context, const std::string& folder) {
    static const bool works = SandboxWorks();
    if (!works) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "folio: bubblewrap (bwrap) cannot run here; pages are shown without a sandbox\n");
        told = true;
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

// The web process's sandbox lets it write to the user's cache folder (for its font and media
// caches), and with it every other program's caches. Its caches go below the book's own folder
// instead, so the sandbox holds nothing of the reader's home but that folder. The web process is
// started later and takes the folder from this process's environment.
void KeepCachesIn(const std::string& folder) { g_setenv("XDG_CACHE_HOME", folder.c_str(), TRUE); }

void MakePrivateFolder(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
        throw Exception(u"Cannot create the folder \"" + FromHostPath(path) + u"\"");
}

}  // namespace

namespace {

// WebKit looks ahead on its own: it resolves the hosts of links on a page, opens a connection to a
// link's host as the reader clicks it (before anyone decides whether the page may go there) and
// reads <link rel=prefetch>. None of that is a request the content filter sees. WebRTC and
// WebTransport, which would talk to the network without a request either, stay off.
void KeepPagesOffTheNetwork(WebKitSettings* settings) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_dns_prefetching(settings, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    static constexpr std::string_view kLookAheads[] = {"LinkPreconnect", "LinkDNSPrefetch", "LinkPreconnectEarlyHints",
                                                       "LinkPrefetch", "WebTransport"};
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (std::string_view name : kLookAheads)
            if (name == webkit_feature_get_identifier(feature))
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

// Shows the outcome of each search of the find bar beside its field. Defined with the find bar.
void WatchFindResults(TWebBrowser::Impl& impl);

void CreateView(TWebBrowser& browser, WebKitWebContext* context, WebKitUserContentManager* content) {
    TWebBrowser::Impl* impl_ = &browser.impl();
    TWebBrowser* self = &browser;
    impl_->view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(impl_->view));
    // Software rendering works on every display, Xvfb included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (kPageGuards) KeepPagesOffTheNetwork(settings);
    gtk_box_pack_start(GTK_BOX(impl_->frame), impl_->view, TRUE, TRUE, 0);
    gtk_widget_show(impl_->view);
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(impl_->view), impl_->zoom);

    GObject* view = G_OBJECT(impl_->view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), self);
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), self);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), self);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), self);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), self);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), self);
    g_signal_connect(view, "mouse-target-changed", G_CALLBACK(OnMouseTargetChanged), self);
    g_signal_connect(view, "print", G_CALLBACK(OnPrint), self);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), self);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButton), self);
    g_signal_connect(view, "button-release-event", G_CALLBACK(OnButton), self);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), self);
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(OnKeyUnhandledByPage), self);
    WatchFindResults(*impl_);
}

// The browser's web view, made on first use when ConfineTo has not made it.
WebKitWebView* ViewOf(TWebBrowser& browser) {
    TWebBrowser::Impl& impl = browser.impl();
    if (!impl.view) {
        // Not confined: an ephemeral context of its own, and navigations stop at the blank page.
        impl.context.reset(webkit_web_context_new_ephemeral());
        gtkui::GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
        CreateView(browser, impl.context.get(), content.get());
    }
    return WEBKIT_WEB_VIEW(impl.view);
}

}  // namespace

void TWebBrowser::ConfineTo(const String& folder) {
    if (impl_->view) throw Exception(u"The web view is confined before its first navigation");
    std::string host = ToHostPath(IncludeTrailingPathDelimiter(folder));
    gchar* uri = g_filename_to_uri(host.c_str(), nullptr, nullptr);
    if (!uri) throw Exception(u"Cannot confine the web view to \"" + folder + u"\"");
    const std::string folderUri = uri;
    g_free(uri);

    // The website data of this folder's pages, apart from every other folder's.
    const std::string data = host + ".website-data/";
    MakePrivateFolder(data + "data");
    MakePrivateFolder(data + "cache");
    MakePrivateFolder(data + "filters");
    gtkui::GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", (data + "data").c_str(), "base-cache-directory", (data + "cache").c_str(), nullptr));
    gtkui::GRef<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    KeepCachesIn(data + "cache");
    EnableSandbox(context.get(), host);
    g_signal_connect(context.get(), "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

    gtkui::GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (kRequestFilter) {
        WebKitUserContentFilter* filter = CompileFilterInStore(data + "filters", FilterRules(folderUri));
        webkit_user_content_manager_add_filter(content.get(), filter);
        webkit_user_content_filter_unref(filter);
    }
    impl_->context.reset(context.get());
    g_object_ref(context.get());
    impl_->confined = true;
    CreateView(*this, impl_->context.get(), content.get());
}

void TWebBrowser::SetCopyAllowed(bool allowed) { impl_->copyAllowed = allowed; }
bool TWebBrowser::NavigationByReader() const { return impl_->byReader; }

namespace {

constexpr guint kMostMatches = TWebBrowser::kMostFindMatches;
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

WebKitFindController* FinderOf(TWebBrowser::Impl& impl) {
    return impl.view ? webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(impl.view)) : nullptr;
}

// Looks for the field's text from the top, every match highlighted, the first one in view.
void OnFindChanged(GtkSearchEntry* entry, gpointer data) {
    WebKitFindController* finder = FinderOf(*static_cast<TWebBrowser::Impl*>(data));
    if (!finder) return;
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (!text || !*text) {
        webkit_find_controller_search_finish(finder);
        gtk_label_set_text(GTK_LABEL(static_cast<TWebBrowser::Impl*>(data)->findStatus), "");
        return;
    }
    webkit_find_controller_search(finder, text, kFindOptions, kMostMatches);
    // The search reports how many it found only when it found some; the count says it either way.
    webkit_find_controller_count_matches(finder, text, kFindOptions, kMostMatches);
}

// The owner's text for a number of matches (WebKit reports more than it counts as G_MAXUINT).
void ShowFindStatus(TWebBrowser::Impl& impl, guint matches) {
    TWebBrowser& browser = *impl.owner;
    const char* text = gtk_entry_get_text(GTK_ENTRY(impl.findEntry));
    // An answer for a search the reader has since emptied the field of says nothing any more.
    if (!browser.OnFindStatus || !text || !*text) return;
    const int count = matches > kMostMatches ? static_cast<int>(kMostMatches) + 1 : static_cast<int>(matches);
    String status;
    if (!RunHandler([&] { status = browser.OnFindStatus(count); })) return;
    gtk_label_set_text(GTK_LABEL(impl.findStatus), U8(status).c_str());
}

void OnCountedMatches(WebKitFindController*, guint matches, gpointer data) {
    ShowFindStatus(*static_cast<TWebBrowser::Impl*>(data), matches);
}

void OnFailedToFindText(WebKitFindController*, gpointer data) {
    ShowFindStatus(*static_cast<TWebBrowser::Impl*>(data), 0);
}

void WatchFindResults(TWebBrowser::Impl& impl) {
    WebKitFindController* finder = FinderOf(impl);
    g_signal_connect(finder, "counted-matches", G_CALLBACK(OnCountedMatches), &impl);
    g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(OnFailedToFindText), &impl);
}

void CloseFindBar(TWebBrowser::Impl& impl) {
    if (WebKitFindController* finder = FinderOf(impl)) webkit_find_controller_search_finish(finder);
    gtk_label_set_text(GTK_LABEL(impl.findStatus), "");
    gtk_widget_hide(impl.findBar);
    if (impl.view) gtk_widget_grab_focus(impl.view);
}

gboolean OnFindKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& impl = *static_cast<TWebBrowser::Impl*>(data);
    const bool back = (event->state & GDK_SHIFT_MASK) != 0;
    switch (event->keyval) {
        case GDK_KEY_Escape: CloseFindBar(impl); return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_F3: impl.owner->FindNext(back); return TRUE;
        default: return FALSE;
    }
}

}  // namespace

TWebBrowser::TWebBrowser(TForm& parent) : TComponent(&parent), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(impl_->frame);
    gtk_box_pack_start(GTK_BOX(parent.impl().content), impl_->frame, TRUE, TRUE, 0);
    impl_->findBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(impl_->findBar), 4);
    impl_->findEntry = gtk_search_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(impl_->findEntry), 30);
    gtk_box_pack_start(GTK_BOX(impl_->findBar), impl_->findEntry, FALSE, FALSE, 0);
    gtk_widget_show(impl_->findEntry);
    impl_->findStatus = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(impl_->findBar), impl_->findStatus, FALSE, FALSE, 0);
    gtk_widget_show(impl_->findStatus);
    // Shown only when asked for, not with the rest of the window.
    gtk_widget_set_no_show_all(impl_->findBar, TRUE);
    gtk_box_pack_end(GTK_BOX(impl_->frame), impl_->findBar, FALSE, FALSE, 0);
    g_signal_connect(impl_->findEntry, "search-changed", G_CALLBACK(OnFindChanged), impl_.get());
    g_signal_connect(impl_->findEntry, "key-press-event", G_CALLBACK(OnFindKey), impl_.get());
    for (GdkAtom selection : {GDK_SELECTION_PRIMARY, GDK_SELECTION_CLIPBOARD})
        g_signal_connect(gtk_clipboard_get(selection), "owner-change", G_CALLBACK(OnClipboardOwnerChange), impl_.get());
}

TWebBrowser::~TWebBrowser() {
    for (GdkAtom selection : {GDK_SELECTION_PRIMARY, GDK_SELECTION_CLIPBOARD})
        g_signal_handlers_disconnect_by_data(gtk_clipboard_get(selection), impl_.get());
    if (impl_->view) {
        g_signal_handlers_disconnect_by_data(impl_->view, this);
        g_signal_handlers_disconnect_by_data(FinderOf(*impl_), impl_.get());
        // A page still running a script (a loop of its own) would keep its process busy long
        // after the window is gone; it ends with the view.
        webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(impl_->view));
    }
    g_signal_handlers_disconnect_by_data(impl_->findEntry, impl_.get());
    gtk_widget_destroy(impl_->frame);
    g_object_unref(impl_->frame);
}

void TWebBrowser::Navigate(const String& address) {
    webkit_web_view_load_uri(ViewOf(*this), UriFromAddress(address).c_str());
}

void TWebBrowser::GoBack() {
    WebKitWebView* view = ViewOf(*this);
    if (!webkit_web_view_can_go_back(view)) throw EOleException(u"Unspecified error", hrFail);
    webkit_web_view_go_back(view);
}

void TWebBrowser::GoForward() {
    WebKitWebView* view = ViewOf(*this);
    if (!webkit_web_view_can_go_forward(view)) throw EOleException(u"Unspecified error", hrFail);
    webkit_web_view_go_forward(view);
}

namespace {

struct Evaluation {
    JSCValue* value = nullptr;
    bool done = false;
    GMainLoop* loop = nullptr;
};

void OnEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
    auto* evaluation = static_cast<Evaluation*>(data);
    evaluation->value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    evaluation->done = true;
    g_main_loop_quit(evaluation->loop);
}

gboolean OnEvaluationTimeout(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

JSCValue* EvaluateInOwnWorld(WebKitWebView* view, const char* script) {
    // Run in a world of its own, so the page's scripts cannot change what the question means.
    Evaluation evaluation;
    evaluation.loop = g_main_loop_new(nullptr, FALSE);
    gtkui::GRef<GCancellable> cancellable(g_cancellable_new());
    guint timeout = g_timeout_add(2000, OnEvaluationTimeout, cancellable.get());
    webkit_web_view_evaluate_javascript(view, script, -1, "folio-host", nullptr, cancellable.get(), OnEvaluated,
                                        &evaluation);
    if (!evaluation.done) g_main_loop_run(evaluation.loop);
    g_main_loop_unref(evaluation.loop);
    if (g_main_context_find_source_by_id(nullptr, timeout)) g_source_remove(timeout);
    return evaluation.value;
}

}  // namespace

bool TWebBrowser::FocusPoint(TPoint& point) {
    static const char kScript[] =
        "(function () { var e = document.activeElement;"
        " if (!e || e === document.body || e === document.documentElement) return [0, 0];"
        " var r = e.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.bottom)]; })()";
    JSCValue* value = EvaluateInOwnWorld(ViewOf(*this), kScript);
    if (!value) return false;
    const bool found = jsc_value_is_array(value);
    int focusX = 0, focusY = 0;
    if (found) {
        JSCValue* x = jsc_value_object_get_property_at_index(value, 0);
        JSCValue* y = jsc_value_object_get_property_at_index(value, 1);
        focusX = jsc_value_to_int32(x);
        focusY = jsc_value_to_int32(y);
        g_object_unref(x);
        g_object_unref(y);
    }
    g_object_unref(value);
    if (!found) return false;

    GtkWidget* toplevel = gtk_widget_get_toplevel(impl_->view);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    int inWindowX = 0, inWindowY = 0, originX = 0, originY = 0;
    if (!window || !gtk_widget_translate_coordinates(impl_->view, toplevel, 0, 0, &inWindowX, &inWindowY)) return false;
    gdk_window_get_origin(window, &originX, &originY);
    point.X = originX + inWindowX + focusX;
    point.Y = originY + inWindowY + focusY;
    return true;
}

void TWebBrowser::Refresh() { webkit_web_view_reload(ViewOf(*this)); }

double TWebBrowser::ZoomLevel() const { return impl_->zoom; }
void TWebBrowser::SetZoomLevel(double level) {
    impl_->zoom = level;
    if (impl_->view) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(impl_->view), level);
}

void TWebBrowser::ShowFindBar(const String& placeholder) {
    ViewOf(*this);
    gtk_entry_set_placeholder_text(GTK_ENTRY(impl_->findEntry), U8(placeholder).c_str());
    gtk_widget_show(impl_->findBar);
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(impl_->findEntry));
}

void TWebBrowser::FindNext(bool backwards) {
    WebKitFindController* finder = FinderOf(*impl_);
    const char* text = gtk_entry_get_text(GTK_ENTRY(impl_->findEntry));
    if (!finder || !FindBarVisible() || !text || !*text) return;
    // A new text (or none looked for yet) starts a search; otherwise the controller moves on.
    if (g_strcmp0(webkit_find_controller_get_search_text(finder), text) != 0) {
        OnFindChanged(GTK_SEARCH_ENTRY(impl_->findEntry), impl_.get());
        return;
    }
    if (backwards) webkit_find_controller_search_previous(finder);
    else webkit_find_controller_search_next(finder);
}

bool TWebBrowser::FindBarVisible() const { return gtk_widget_get_visible(impl_->findBar); }

void TWebBrowser::ExecWB(int commandId, int, int, int& out) {
    if (commandId != OLECMDID_COPY) throw EOleException(u"Unspecified error", hrFail);
    webkit_web_view_execute_editing_command(ViewOf(*this), WEBKIT_EDITING_COMMAND_COPY);
    out = 0;
}

bool TWebBrowser::Silent() const { return impl_->silent; }
void TWebBrowser::SetSilent(bool silent) { impl_->silent = silent; }
HWND TWebBrowser::Handle() const { return impl_->frame; }

}  // namespace folio
