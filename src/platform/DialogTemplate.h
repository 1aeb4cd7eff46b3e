#pragma once

#include "platform/Font.h"
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Placement styles of a dialog.
constexpr uint32_t DS_CENTER = 0x0800;  // centred over the owner (the screen without one)

// A dialog as data: its caption, size, font and control list with the viewer's control ids. Templates are
// resources of type "DIALOG" in our own line format, one item per line ('#' starts a comment):
//
//   dialog X Y WIDTH HEIGHT "Caption" [FLAG ...]
//   font "Face" HEIGHT [bold]
//   control CLASS ID X Y WIDTH HEIGHT "Text" [FLAG ...]
//
// Numbers are decimal (or 0x hexadecimal, or negative); sizes are pixels of the client area; X and Y place the
// dialog relative to its owner's top-left corner (DS_CENTER centres it). FLAG is a style name (WS_TABSTOP,
// WS_GROUP, WS_DISABLED, WS_VSCROLL, WS_EX_CLIENTEDGE, BS_*, ES_*, LBS_*, SBS_*, SS_*, DS_CENTER), a number, or
// HIDDEN. Every control is a visible child unless HIDDEN. Strings take \n, \t, \" and \\ escapes.
struct DialogControl {
    std::string className;
    int id = 0;
    Rect rect;  // in the dialog's client coordinates
    std::string text;
    uint32_t style = 0;    // WS_CHILD and WS_VISIBLE included
    uint32_t exStyle = 0;
};

struct DialogTemplate {
    std::string caption;
    Rect rect;  // X, Y relative to the owner; width and height of the client area
    uint32_t style = 0;
    Font font;
    std::vector<DialogControl> controls;

    // The first control with the id, or none.
    const DialogControl* control(int id) const;
};

struct DialogTemplateResult {
    std::optional<DialogTemplate> dialog;
    std::string error;  // "line N: what is wrong" when dialog is empty
};

// Parses the line format above. Never throws; any bytes give a template or an error.
DialogTemplateResult parseDialogTemplate(std::string_view text);
// The template of resource ("DIALOG", id) of `module`, parsed.
DialogTemplateResult loadDialogTemplate(std::string_view module, uint32_t id);

}  // namespace plat
