#pragma once

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/Font.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the control classes share: telling the parent, asking it for colours, the font each control keeps,
// handing navigation keys to the dialog, and the one look every control is drawn with.
namespace plat::controls {

// The colours of the look.
constexpr ColorRef kFace = rgb(240, 240, 240);        // dialogs, buttons
constexpr ColorRef kWindowBack = rgb(255, 255, 255);  // edits, list boxes
constexpr ColorRef kText = rgb(0, 0, 0);
constexpr ColorRef kGrayText = rgb(109, 109, 109);
constexpr ColorRef kHighlight = rgb(0, 120, 215);
constexpr ColorRef kHighlightText = rgb(255, 255, 255);
constexpr ColorRef kLight = rgb(255, 255, 255);
constexpr ColorRef kShadow = rgb(160, 160, 160);
constexpr ColorRef kDarkShadow = rgb(105, 105, 105);
constexpr ColorRef kScrollTrack = rgb(225, 225, 225);

// The dialogs' font until WM_SETFONT gives another.
Font defaultFont();

// WM_COMMAND to the parent: (id, code) in wParam, the control in lParam. Returns the parent's answer.
LResult notifyParent(WindowHandle control, uint16_t code);
// Asks the parent with `ctlColorMessage` (WM_CTLCOLOR*); what it leaves in the struct is the answer.
ControlColours askColours(WindowHandle control, uint32_t ctlColorMessage, ControlColours defaults);
// Hands a navigation key (VK_TAB, VK_RETURN, VK_ESCAPE, arrows) to the dialog that holds the control; true
// when a dialog acted on it.
bool forwardDialogKey(WindowHandle control, uint32_t vk);

// WM_SETFONT / WM_GETFONT for a control: keeps a copy of the font given.
class ControlFont {
public:
    const Font& font() const { return m_font; }
    // True when the message was one of the two; `result` is then its answer. `window` is repainted when the
    // font changes and lParam asked for it.
    bool handle(WindowHandle window, uint32_t message, WParam wParam, LParam lParam, LResult& result);

private:
    Font m_font = defaultFont();
};

// 3-D edges as the look draws them, inside `rect`.
void drawSunkenEdge(Canvas& canvas, const Rect& rect);  // 2 pixels: shadow/dark outside, light inside
void drawRaisedEdge(Canvas& canvas, const Rect& rect);  // 2 pixels: light/face outside, shadow/dark inside
void drawThinSunkenEdge(Canvas& canvas, const Rect& rect);  // 1 pixel: shadow top-left, light bottom-right
// A dotted 1-pixel frame inside `rect` (keyboard focus).
void drawFocusRect(Canvas& canvas, const Rect& rect);

// UTF-8 helpers for text editing by characters (code points).
std::string encodeUtf8(uint32_t codePoint);
// The byte offsets at which each code point of `text` starts, plus text.size() at the end.
std::vector<size_t> codePointOffsets(std::string_view text);
// The number of code points; invalid bytes count as one each.
size_t codePointCount(std::string_view text);

}  // namespace plat::controls
