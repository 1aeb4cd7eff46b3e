/*
 * Shows GTK's message box and its save-file, folder and colour choosers, each tied to a UiReply
 * through `run`. Each public function returns at once if the reply is already answered, then
 * builds and sets up its dialog and hands it to `run`, which connects the dialog's "response"
 * signal through a GtkReplySession to a lambda that turns GTK's response into the reply's value.
 * Message and colour boxes are widgets that join their owner's window group, while the file and
 * folder choosers are native dialogs made modal through GtkNativeDialog. Saved paths get the
 * request's default extension from withDefaultExtension.
 */
#include "platform/gtk/GtkDialogs.h"

#include "platform/Controls.h"
#include "platform/gtk/GtkReplySession.h"

#include <gtk/gtk.h>

#include <cmath>
#include <sstream>

namespace plat {

namespace {

// Answers the reply from the dialog's "response" (`answer` turns GTK's response id into the reply's value), and
// closes the dialog once the reply is answered, from here or elsewhere.
template <typename T, typename Answer>
void run(GtkThread& gtk, GObject* dialog, std::shared_ptr<UiReply<T>> reply, Answer answer)
{
    using Session = GtkReplySession<T>;
    std::shared_ptr<Session> session = Session::open(gtk, dialog, std::move(reply));
    session->template onSignal<gint>(
        dialog, "response", [answer = std::move(answer)](Session& s, gpointer d, gint response) {
            // `d` is the object that emitted the signal, the dialog itself, so `answer` reads the
            // chooser's current state from it when the response arrives.
            s.answer(answer(G_OBJECT(d), response));
        });
    // Native file choosers are plain objects rather than widgets and have their own show call;
    // widget dialogs need show_all so their buttons and contents appear too.
    if (GTK_IS_NATIVE_DIALOG(dialog))
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    else
        gtk_widget_show_all(GTK_WIDGET(dialog));
}

// A null owner gives a dialog with no transient parent.
GtkWindow* windowOf(GtkWidget* owner) { return owner ? GTK_WINDOW(owner) : nullptr; }

// A dialog is modal in its owner's group only (see GtkDesktopWindow::apply).
void joinOwnersGroup(GtkWidget* dialog, GtkWidget* owner)
{
    // With no owner, no group is joined.
    if (owner)
        gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(owner)), GTK_WINDOW(dialog));
}

std::optional<std::string> chosenFile(GObject* chooser, gint response)
{
    // Cancel, Esc and the close box all give responses other than Accept, so all of them give no
    // file.
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    // GTK returns a newly allocated string, or null when there is no local file name; it is copied
    // and then freed.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (!name)
        return std::nullopt;
    std::string path = name;
    g_free(name);
    return path;
}

}  // namespace

// For example "/home/a/report" with "txt" gives "/home/a/report.txt", "x.tar.gz" stays as it is,
// and "/home/a/.profile" becomes "/home/a/.profile.txt"; an empty extension returns the path
// unchanged.
std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension)
{
    if (defaultExtension.empty())
        return path;
    // Only the part after the last slash is searched, so a dot in a folder name such as
    // "/a.b/file" does not count as an extension.
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot names a hidden file, not an extension.
    size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0)
        return path;
    return path + "." + defaultExtension;
}

void showGtkMessageBox(GtkThread& gtk, const MessageBoxRequest& request, GtkWidget* owner,
                       std::shared_ptr<UiReply<int>> reply)
{
    // A reply already answered before the GTK thread reached it opens no dialog.
    if (reply->answered())
        return;
    // MessageBoxIcon::None keeps GTK_MESSAGE_OTHER, which shows no icon.
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (request.icon) {
    case MessageBoxIcon::Error:
        type = GTK_MESSAGE_ERROR;
        break;
    case MessageBoxIcon::Warning:
        type = GTK_MESSAGE_WARNING;
        break;
    case MessageBoxIcon::Question:
        type = GTK_MESSAGE_QUESTION;
        break;
    case MessageBoxIcon::Information:
        type = GTK_MESSAGE_INFO;
        break;
    case MessageBoxIcon::None:
        break;
    }
    // The text is shown as it is: never read as markup.
    GtkWidget* box = gtk_message_dialog_new(windowOf(owner), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                            request.text.c_str());
    // Takes a full reference of our own on the new dialog window.
    g_object_ref_sink(box);
    joinOwnersGroup(box, owner);
    gtk_window_set_title(GTK_WINDOW(box), request.title.c_str());
    // System modality also keeps the box above other windows; any other modality relies on
    // GTK_DIALOG_MODAL and the owner's group.
    if (request.modality == Modality::System)
        gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    std::vector<std::pair<const char*, int>> buttons;
    switch (request.buttons) {
    case MessageBoxButtons::Ok:
        buttons = {{"_OK", IDOK}};
        break;
    case MessageBoxButtons::OkCancel:
        buttons = {{"_OK", IDOK}, {"_Cancel", IDCANCEL}};
        break;
    case MessageBoxButtons::YesNo:
        buttons = {{"_Yes", IDYES}, {"_No", IDNO}};
        break;
    case MessageBoxButtons::YesNoCancel:
        buttons = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}};
        break;
    case MessageBoxButtons::RetryCancel:
        buttons = {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}};
        break;
    }
    for (auto [label, id] : buttons)
        gtk_dialog_add_button(GTK_DIALOG(box), label, id);
    // The first button of each set (OK, Yes or Retry) is the default, so Return picks it.
    gtk_dialog_set_default_response(GTK_DIALOG(box), buttons.front().second);
    // A positive response is one of the button ids; any other, such as GTK's negative response for
    // a deleted window, becomes this result.
    int cancel = cancelResult(request.buttons);
    // Esc and the close box give GTK's own "deleted" response: the box's cancel result.
    run(gtk, G_OBJECT(box), reply, [cancel](GObject*, gint response) { return response > 0 ? response : cancel; });
}

void showGtkSaveFileChooser(GtkThread& gtk, const SaveFileRequest& request, GtkWidget* owner,
                            std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    if (reply->answered())
        return;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), windowOf(owner), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
                                    "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    // Native dialogs are not GtkWindows, so modality is set through GtkNativeDialog rather than a
    // window group.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(files, request.overwritePrompt ? TRUE : FALSE);
    // Empty fields leave GTK's own starting folder and name in place.
    if (!request.initialFolder.empty())
        gtk_file_chooser_set_current_folder(files, request.initialFolder.c_str());
    if (!request.defaultName.empty())
        gtk_file_chooser_set_current_name(files, request.defaultName.c_str());
    // For example "*.png;*.jpg" adds two patterns to one filter; empty pieces from ";;" or a
    // trailing ';' are skipped, and the filter is named by the pattern text when no type name is
    // given.
    if (!request.typePattern.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.typeName.empty() ? request.typePattern.c_str() : request.typeName.c_str());
        std::stringstream patterns(request.typePattern);
        std::string pattern;
        while (std::getline(patterns, pattern, ';'))
            if (!pattern.empty())
                gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(files, filter);
    }
    // Copied by value because the response arrives after this function returns, when `request`
    // need no longer exist.
    std::string extension = request.defaultExtension;
    run(gtk, G_OBJECT(chooser), reply, [extension](GObject* d, gint response) -> std::optional<std::string> {
        std::optional<std::string> path = chosenFile(d, response);
        return path ? std::optional(withDefaultExtension(*path, extension)) : std::nullopt;
    });
}

// Folders answer the chosen path as it is, with no extension added.
void showGtkFolderChooser(GtkThread& gtk, const FolderRequest& request, GtkWidget* owner,
                          std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    if (reply->answered())
        return;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.c_str(), windowOf(owner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (!request.initialFolder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.initialFolder.c_str());
    run(gtk, G_OBJECT(chooser), reply, chosenFile);
}

void showGtkColourChooser(GtkThread& gtk, const ColourRequest& request, GtkWidget* owner,
                          std::shared_ptr<UiReply<std::optional<ColorRef>>> reply)
{
    if (reply->answered())
        return;
    // The title is fixed and does not come from the request.
    GtkWidget* chooser = gtk_color_chooser_dialog_new("Colour", windowOf(owner));
    g_object_ref_sink(chooser);
    joinOwnersGroup(chooser, owner);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // Each 0..255 channel is scaled to 0..1 (for example red 255 gives 1.0), with alpha always 1.
    GdkRGBA initial{redOf(request.initial) / 255.0, greenOf(request.initial) / 255.0, blueOf(request.initial) / 255.0,
                    1.0};
    // Alpha is off, so the reply is an opaque RGB colour.
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &initial);
    run(gtk, G_OBJECT(chooser), reply, [](GObject* d, gint response) -> std::optional<ColorRef> {
        // Only the OK response gives a colour; cancel or close give none.
        if (response != GTK_RESPONSE_OK)
            return std::nullopt;
        GdkRGBA chosen;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &chosen);
        // For example 0.5 gives 127.5, which rounds to 128; values outside 0..1 are clamped first
        // so the cast stays within 0..255.
        auto channel = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        return rgb(channel(chosen.red), channel(chosen.green), channel(chosen.blue));
    });
    // The palette takes the keyboard first, where Return would open the custom colour editor: Return takes the
    // colour shown, as the other boxes take their first button.
    if (GtkWidget* select = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK))
        gtk_widget_grab_focus(select);
}

}  // namespace plat
