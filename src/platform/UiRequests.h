#pragma once

#include "platform/Bitmap.h"
#include "platform/Menu.h"
#include "platform/Types.h"

#include <map>
#include <memory>
#include <string>

// What the platform asks a backend to show: popup menus, message boxes and the choosers. The backend answers
// through a UiReply (UiReply.h).
namespace plat {

// The images of an owner-drawn menu item, drawn by its owner before the menu opens.
struct OwnerDrawnImages {
    std::shared_ptr<const Bitmap> normal;
    std::shared_ptr<const Bitmap> selected;
};

struct MenuRequest {
    WindowHandle owner;
    Menu menu;     // as the owner left it after WM_INITMENUPOPUP
    Point screen;  // the top-left corner, screen coordinates
    std::map<uint32_t, OwnerDrawnImages> images;  // by item id
};

enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageBoxIcon { None, Error, Warning, Question, Information };
// Owner: the owner window is disabled while the box is open. System: the box stays above every window.
enum class Modality { Owner, System };

struct MessageBoxRequest {
    WindowHandle owner;
    std::string text;
    std::string title;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;
    Modality modality = Modality::Owner;
};

// The result a box gives when it is closed without a choice (Esc, the close box, a thread that ends).
int cancelResult(MessageBoxButtons buttons);

struct SaveFileRequest {
    WindowHandle owner;
    std::string title;
    std::string defaultName;       // the suggested file name
    std::string initialFolder;     // empty: the backend's choice
    std::string typeName;          // "HTML File"
    std::string typePattern;       // "*.htm;*.html"
    std::string defaultExtension;  // added when the chosen name has none ("htm", without the dot)
    bool overwritePrompt = true;   // ask before choosing an existing file
};

struct FolderRequest {
    WindowHandle owner;
    std::string title;
    std::string initialFolder;
};

struct ColourRequest {
    WindowHandle owner;
    ColorRef initial = 0;
};

}  // namespace plat
