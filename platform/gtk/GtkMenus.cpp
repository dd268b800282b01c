// GTK popup menus. Popup runs a nested loop so that it returns only when the menu has closed.
#include "platform/gtk/GtkInternal.h"
#include "platform/ui/Menus.h"

namespace folio {

struct TMenuItem::Impl {
    GtkWidget* item = nullptr;
    String caption;
    bool visible = true;
};

namespace {
void OnActivate(GtkMenuItem*, gpointer data) { static_cast<TMenuItem*>(data)->Click(); }
}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {
    impl_->item = gtk_menu_item_new_with_label("");
    g_object_ref_sink(impl_->item);
    gtk_widget_show(impl_->item);
    g_signal_connect(impl_->item, "activate", G_CALLBACK(OnActivate), this);
}

TMenuItem::~TMenuItem() {
    g_signal_handlers_disconnect_by_data(impl_->item, this);
    gtk_widget_destroy(impl_->item);
    g_object_unref(impl_->item);
}

String TMenuItem::Caption() const { return impl_->caption; }
void TMenuItem::SetCaption(const String& caption) {
    impl_->caption = caption;
    gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->item), U8(caption).c_str());
}
bool TMenuItem::Visible() const { return impl_->visible; }
void TMenuItem::SetVisible(bool visible) {
    impl_->visible = visible;
    gtk_widget_set_visible(impl_->item, visible);
}

struct TPopupMenu::Impl {
    GtkWidget* menu = nullptr;
    GMainLoop* loop = nullptr;  // the nested loop of an open Popup
};

namespace {
void OnDeactivate(GtkMenuShell*, gpointer data) {
    auto* impl = static_cast<TPopupMenu::Impl*>(data);
    if (impl->loop) g_main_loop_quit(impl->loop);
}
}  // namespace

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {
    impl_->menu = gtk_menu_new();
    g_object_ref_sink(impl_->menu);
    gtk_style_context_add_class(gtk_widget_get_style_context(impl_->menu), "folio-popup");
    g_signal_connect(impl_->menu, "deactivate", G_CALLBACK(OnDeactivate), impl_.get());
}

TPopupMenu::~TPopupMenu() {
    // The items belong to their owner and may be gone already; destroying an item's widget takes
    // it out of the menu, so the menu never reaches a freed item.
    g_signal_handlers_disconnect_by_data(impl_->menu, impl_.get());
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
}

void TPopupMenu::Add(TMenuItem* item) {
    items_.push_back(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), item->impl().item);
}

void TPopupMenu::Popup(int x, int y) {
    GtkMenu* menu = GTK_MENU(impl_->menu);
    GdkWindow* root = gdk_get_default_root_window();
    if (GtkWindow* parent = gtkui::DialogParent()) {
        if (!gtk_menu_get_attach_widget(menu)) gtk_menu_attach_to_widget(menu, GTK_WIDGET(parent), nullptr);
    }
    GdkRectangle at{x, y, 1, 1};
    GdkEvent* trigger = gtk_get_current_event();
    gtk_menu_popup_at_rect(menu, root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (trigger) gdk_event_free(trigger);
    if (!gtk_widget_get_visible(impl_->menu)) return;  // no grab was possible

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    impl_->loop = loop;
    g_main_loop_run(loop);
    impl_->loop = nullptr;
    g_main_loop_unref(loop);
    // An item's activation is delivered after the menu closes; let it run before returning.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace folio
