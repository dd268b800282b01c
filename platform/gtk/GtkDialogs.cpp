// The archiver's prompts on GTK: confirmation message boxes with their button sets and the masked
// password dialog, laid out in dialog units of the dialog font.
#include "platform/gtk/GtkInternal.h"
#include "platform/gtk/GtkPrompts.h"
#include "platform/ui/Dialogs.h"

namespace folio {

namespace {

// Turns the archiver's questions into GTK dialogs and the answers back into values free of GTK.
// GtkMessageDlg gives each button its modal result as the response id, so a click comes back as
// the result itself. GtkPasswordDialog places its widgets at pixel positions that it scales from
// dialog units with the measurements of FontUnits. Both end up in the shared RunDialog, so closing
// the program answers an open question as refused. Prompts hands the two functions out as a pair
// of pointers.
const char* ButtonLabel(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return "_Yes";
        case TMsgDlgBtn::mbNo: return "_No";
        case TMsgDlgBtn::mbOK: return "_OK";
        case TMsgDlgBtn::mbCancel: return "_Cancel";
        case TMsgDlgBtn::mbAbort: return "_Abort";
        case TMsgDlgBtn::mbRetry: return "_Retry";
        case TMsgDlgBtn::mbIgnore: return "_Ignore";
        // The underscore marks the access key. Yes, No, All, No to All and Yes to All take Y, N,
        // L, O and A, so these five can stand in one box without sharing a key.
        case TMsgDlgBtn::mbAll: return "A_ll";
        case TMsgDlgBtn::mbNoToAll: return "N_o to All";
        case TMsgDlgBtn::mbYesToAll: return "Yes to _All";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

GtkMessageType MessageTypeOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return GTK_MESSAGE_WARNING;
        case TMsgDlgType::mtError: return GTK_MESSAGE_ERROR;
        case TMsgDlgType::mtInformation: return GTK_MESSAGE_INFO;
        case TMsgDlgType::mtConfirmation: return GTK_MESSAGE_QUESTION;
        case TMsgDlgType::mtCustom: return GTK_MESSAGE_OTHER;
    }
    return GTK_MESSAGE_OTHER;
}

// Average letter width and line height of a widget's font, in pixels.
void FontUnits(GtkWidget* widget, int& averageWidth, int& height) {
    PangoLayout* layout =
        gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // The sample has 52 letters, and adding half of that rounds to the nearest pixel: a width of
    // 390 is 7.5 per letter and gives 8, while 363 gives 7.
    averageWidth = (width + 26) / 52;
}

TModalResult GtkMessageDlg(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons) {
    gtkui::EchoToStandardError(U8(text));
    GtkWidget* box = gtk_message_dialog_new(gtkui::DialogParent(), GTK_DIALOG_MODAL, MessageTypeOf(type),
                                            GTK_BUTTONS_NONE, "%s", U8(text).c_str());
    String caption = MessageDlgCaption(type);
    // A type without a caption of its own gets the program's title.
    if (caption.empty()) caption = Application().Title();
    gtk_window_set_title(GTK_WINDOW(box), U8(caption).c_str());
    for (TMsgDlgBtn button : buttons)
        gtk_dialog_add_button(GTK_DIALOG(box), ButtonLabel(button), ModalResultOf(button));
    int response = gtkui::RunModal(box);
    // GTK's own responses, such as the one for closing the box, are negative, while the buttons
    // carry modal results. Closing therefore counts as mrCancel even when no Cancel button was
    // offered; this relies on ModalResultOf giving positive values.
    return response > 0 ? static_cast<TModalResult>(response) : mrCancel;
}

bool GtkPasswordDialog(const String& caption, const String& prompt, String& password) {
    using L = TPasswordDialogLayout;
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), U8(caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* fixed = gtk_fixed_new();
    gtk_box_pack_start(GTK_BOX(area), fixed, TRUE, TRUE, 0);

    int w = 0, h = 0;
    FontUnits(dialog, w, h);
    // A horizontal unit is a quarter of the average letter width and a vertical one an eighth of
    // the line height, rounded to the nearest pixel. With w at 7, 50 units are (350 + 2) / 4 = 88
    // pixels; with h at 15, 14 units are (210 + 4) / 8 = 26.
    auto x = [&](int units) { return (units * w + 2) / 4; };
    auto y = [&](int units) { return (units * h + 4) / 8; };
    gtk_widget_set_size_request(fixed, x(L::ClientWidth), y(L::ClientHeight));

    GtkWidget* label = gtk_label_new(U8(prompt).c_str());
    gtk_fixed_put(GTK_FIXED(fixed), label, x(L::PromptLeft), y(L::PromptTop));
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), kPasswordDialogMaxLength);
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_size_request(entry, x(L::EditWidth), -1);
    gtk_fixed_put(GTK_FIXED(fixed), entry, x(L::EditLeft), y(L::EditTop));
    GtkWidget* ok = gtk_button_new_with_mnemonic("_OK");
    GtkWidget* cancel = gtk_button_new_with_mnemonic("_Cancel");
    gtk_widget_set_size_request(ok, x(L::ButtonWidth), y(L::ButtonHeight));
    gtk_widget_set_size_request(cancel, x(L::ButtonWidth), y(L::ButtonHeight));
    gtk_fixed_put(GTK_FIXED(fixed), ok, x(L::OkLeft), y(L::ButtonTop));
    gtk_fixed_put(GTK_FIXED(fixed), cancel, x(L::CancelLeft), y(L::ButtonTop));
    // These buttons sit in the fixed area, not among the dialog's action buttons, so they must
    // send the response themselves. The swapped connection passes the dialog as the first
    // argument.
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_OK); }),
                             dialog);
    g_signal_connect_swapped(cancel, "clicked",
                             G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_CANCEL); }), dialog);
    // A button must be allowed to be the default before it can grab that role below. With it,
    // Enter in the entry presses OK.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_show_all(area);
    gtk_widget_grab_default(ok);
    gtk_widget_grab_focus(entry);

    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    bool accepted = gtkui::RunDialog(dialog) == GTK_RESPONSE_OK;
    // password is written only on OK and keeps its old value otherwise. The text is read before
    // the destroy because it belongs to the entry. An empty entry is accepted too.
    if (accepted) password = S(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    return accepted;
}

}  // namespace

// The two functions are local to this file, so these pointers are how other code reaches them.
TPrompts gtk::Prompts() { return TPrompts{&GtkMessageDlg, &GtkPasswordDialog}; }

}  // namespace folio
