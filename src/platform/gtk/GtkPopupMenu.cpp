/*
 * Builds a GtkMenu from the request's tree of items, collecting each choosable item and its
 * command in one flat list, and opens it at the request's screen point through a GtkReplySession.
 * An item's "activate" answers its command, and the menu's "deactivate" queues an idle callback
 * that cancels and closes the session. gtkMenuLabel turns '&' mnemonics into GTK's '_' mnemonics.
 * The menu is opened with a button-release event made here, and the reply is cancelled at once if
 * the menu does not appear.
 */
#include "platform/gtk/GtkPopupMenu.h"

#include "platform/gtk/GtkReplySession.h"

#include <gtk/gtk.h>

namespace plat {

namespace {

using MenuSession = GtkReplySession<uint32_t>;

// A choosable item and the command it answers.
using Choice = std::pair<GtkWidget*, uint32_t>;

// A null pointer or an empty bitmap gives no pixbuf; otherwise the whole surface is copied into a
// new pixbuf that the caller must unref.
GdkPixbuf* pixbufOf(const std::shared_ptr<const Bitmap>& image)
{
    if (!image || !*image)
        return nullptr;
    return gdk_pixbuf_get_from_surface(image->surface(), 0, 0, image->width(), image->height());
}

// Recursive: a popup item builds its submenu with the same `choices`, so commands from every level
// end up in one list.
GtkWidget* buildMenu(const std::vector<MenuItem>& items, const MenuRequest& request, std::vector<Choice>& choices)
{
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
        GtkWidget* widget = nullptr;
        switch (item.type) {
        case MenuItem::Type::Separator:
            widget = gtk_separator_menu_item_new();
            break;
        case MenuItem::Type::Popup:
            widget = gtk_menu_item_new_with_mnemonic(gtkMenuLabel(item.text).c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(item.items, request, choices));
            break;
        case MenuItem::Type::Command:
            // Unchecked commands are plain items with no check box at all.
            if (item.checked) {
                widget = gtk_check_menu_item_new_with_mnemonic(gtkMenuLabel(item.text).c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
            } else {
                widget = gtk_menu_item_new_with_mnemonic(gtkMenuLabel(item.text).c_str());
            }
            break;
        case MenuItem::Type::OwnerDrawn: {
            // An item with no image in the request, or an empty one, stays an empty item.
            widget = gtk_menu_item_new();
            auto it = request.images.find(item.id);
            GdkPixbuf* pixbuf = it == request.images.end() ? nullptr : pixbufOf(it->second.normal);
            if (pixbuf) {
                gtk_container_add(GTK_CONTAINER(widget), gtk_image_new_from_pixbuf(pixbuf));
                // The image widget holds its own reference, so ours is dropped.
                g_object_unref(pixbuf);
            }
            break;
        }
        }
        // Applies to every kind of item, separators and submenus included.
        gtk_widget_set_sensitive(widget, !item.grayed);
        if (item.choosable())
            choices.emplace_back(widget, item.id);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    return menu;
}

}  // namespace

// For example "&Open\tCtrl+O" gives "_Open", "Save && Exit" gives "Save & Exit", and "a_b" gives
// "a__b" so GTK shows the underscore instead of taking it as a mnemonic.
std::string gtkMenuLabel(const std::string& text)
{
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t')
            break;
        if (c == '_') {
            label += "__";
        } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            label += '&';
            ++i;
        } else if (c == '&') {
            label += '_';
        } else {
            label += c;
        }
    }
    return label;
}

void showGtkPopupMenu(GtkThread& gtk, const MenuRequest& request, GtkWidget* owner,
                      std::shared_ptr<UiReply<uint32_t>> reply)
{
    if (reply->answered())
        return;
    std::vector<Choice> choices;
    GtkWidget* menu = buildMenu(request.menu.items, request, choices);
    // Sinks the menu's floating reference so the menu is held by a normal reference.
    g_object_ref_sink(menu);
    gtk_widget_show_all(menu);
    std::shared_ptr<MenuSession> session = MenuSession::open(gtk, G_OBJECT(menu), reply);
    for (auto [item, id] : choices)
        session->onSignal(item, "activate", [id = id](MenuSession& s, gpointer) { s.answer(id); });
    // An item's activation comes after the menu's deactivation: the answer of "nothing chosen" waits for an
    // idle moment, by when a chosen item has answered first.
    session->onSignal(menu, "deactivate", [](MenuSession& s, gpointer) {
        using Weak = std::weak_ptr<MenuSession>;
        // The weak pointer lives on the heap until the source's destroy callback deletes it; if
        // the session is gone by idle time, the callback does nothing.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer d) -> gboolean {
                if (auto s = static_cast<Weak*>(d)->lock()) {
                    s->cancel();
                    s->close();
                }
                return G_SOURCE_REMOVE;
            },
            new Weak(s.weak_from_this()), +[](gpointer d) { delete static_cast<Weak*>(d); });
    });

    // Only a realized owner has a GdkWindow; otherwise the root window is used with origin 0,0, so
    // screen coordinates pass through unchanged.
    GdkWindow* anchor = owner && gtk_widget_get_realized(owner) ? gtk_widget_get_window(owner) : nullptr;
    int originX = 0;
    int originY = 0;
    if (anchor)
        gdk_window_get_origin(anchor, &originX, &originY);
    else
        anchor = gdk_get_default_root_window();
    // For example screen point (500, 300) over an owner at (100, 50) gives a 1x1 rect at (400,
    // 250) relative to the owner's window.
    GdkRectangle at{request.screen.x - originX, request.screen.y - originY, 1, 1};
    // The menu grabs the pointer and keyboard for the event that opened it; the owner's click reached the
    // owner long ago, so the menu gets a stand-in at the current time.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
    // The event holds its own reference on the window, released by gdk_event_free.
    trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    // The pointer device lets GTK grab the seat for the menu.
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
    gdk_event_free(trigger);
    // A menu that did not appear (for example when its grab failed) cancels the reply at once
    // instead of waiting for a choice.
    if (!gtk_widget_get_visible(menu))
        reply->cancel();
}

}  // namespace plat
