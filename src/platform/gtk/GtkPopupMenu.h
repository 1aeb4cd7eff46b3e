#pragma once

#include "platform/UiReply.h"
#include "platform/UiRequests.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace plat {

class GtkThread;

// GTK thread. Shows the request's menu as a GtkMenu at its screen point (over `owner`, the owner's GtkWindow,
// when it has one) and answers the chosen command, or 0 when the menu closes without a choice. Checked items
// are check items, grayed ones insensitive, owner-drawn ones show the images their owner drew. A reply answered
// elsewhere (the asking thread ended) closes the menu.
void showGtkPopupMenu(GtkThread& gtk, const MenuRequest& request, GtkWidget* owner,
                      std::shared_ptr<UiReply<uint32_t>> reply);

// A menu text as GTK shows it: "&x" marks the mnemonic ("&&" a plain '&'), GTK's own '_' is escaped, and the
// accelerator text after a tab is dropped.
std::string gtkMenuLabel(const std::string& text);

}  // namespace plat
