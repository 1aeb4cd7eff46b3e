/*
 * Takes down a session's shown GTK object in the way its kind needs, then drops the reference the
 * session held.
 */
#include "platform/gtk/GtkReplySession.h"

#include <gtk/gtk.h>

namespace plat {

void closeShownObject(GObject* shown)
{
    if (GTK_IS_NATIVE_DIALOG(shown)) {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(shown));
    } else {
        if (GTK_IS_MENU_SHELL(shown))
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(shown));
        gtk_widget_destroy(GTK_WIDGET(shown));
    }
    g_object_unref(shown);
}

}  // namespace plat
