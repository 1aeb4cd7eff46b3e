#pragma once

#include "platform/UiReply.h"
#include "platform/UiRequests.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

// GTK thread. The message box and the choosers as GTK's own dialogs, transient for `owner` (the owner's
// GtkWindow, when it has one) and modal over it. Each answers its reply once; a reply answered elsewhere (the
// asking thread ended) closes the dialog.
namespace plat {

class GtkThread;

void showGtkMessageBox(GtkThread& gtk, const MessageBoxRequest& request, GtkWidget* owner,
                       std::shared_ptr<UiReply<int>> reply);
void showGtkSaveFileChooser(GtkThread& gtk, const SaveFileRequest& request, GtkWidget* owner,
                            std::shared_ptr<UiReply<std::optional<std::string>>> reply);
void showGtkFolderChooser(GtkThread& gtk, const FolderRequest& request, GtkWidget* owner,
                          std::shared_ptr<UiReply<std::optional<std::string>>> reply);
void showGtkColourChooser(GtkThread& gtk, const ColourRequest& request, GtkWidget* owner,
                          std::shared_ptr<UiReply<std::optional<ColorRef>>> reply);

// The chosen file name with `defaultExtension` added when its last component has no extension.
std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension);

}  // namespace plat
