#pragma once

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/Font.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the control classes share: telling the parent, asking it for colours, the font each control keeps,
// handing navigation keys to the dialog, the one look every control is drawn with, and the life of each
// control's own object.
namespace plat::controls {

namespace detail {
// What a control's window property holds.
template <class T>
struct ControlSlot {
    std::unique_ptr<T> object;
    int callDepth = 0;  // calls into the object running now, nested ones included
    bool destroyed = false;  // WM_NCDESTROY came: the object goes when callDepth is back to 0
};
}  // namespace detail

// A control class's procedure: runs the message through the window's own object, kept in the window
// property `prop`. WM_NCCREATE makes it with `make(params)` (the CreateParams in lParam, null when the sender
// gave none; a null object leaves the window without one); a second WM_NCCREATE makes no other. The object
// answers with `handle(object)`; a window without one gets defWindowProc.
//
// A parent may destroy a control from inside one of the control's own notifications, and the handler that
// sent it then returns into the object. So WM_NCDESTROY drops the property at once (later messages find no
// object) but the object is deleted only when the outermost call into it returns.
template <class T, class Make, class Handle>
LResult runControlObject(const char* prop, WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
    Make make, Handle handle)
{
    using Slot = detail::ControlSlot<T>;
    auto* slot = static_cast<Slot*>(getProp(window, prop));
    if (!slot && message == WM_NCCREATE) {
        if (std::unique_ptr<T> object = make(reinterpret_cast<const CreateParams*>(lParam))) {
            auto made = std::make_unique<Slot>(Slot{std::move(object)});
            if (setProp(window, prop, made.get()))
                slot = made.release();
        }
    }
    if (!slot)
        return defWindowProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        removeProp(window, prop);
        slot->destroyed = true;
    }
    ++slot->callDepth;
    const LResult result = handle(*slot->object);
    if (--slot->callDepth == 0 && slot->destroyed)
        delete slot;
    return result;
}

// The same for an object whose public windowProc(window, message, wParam, lParam) answers.
template <class T, class Make>
LResult runControlObject(const char* prop, WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
    Make make)
{
    return runControlObject<T>(prop, window, message, wParam, lParam, make,
        [&](T& object) { return object.windowProc(window, message, wParam, lParam); });
}

// True once the window's object has seen WM_NCDESTROY: a handler that called out (a focus change, a question
// to the parent) asks before it acts on its window again.
inline bool controlObjectGone(const char* prop, WindowHandle window)
{
    return !getProp(window, prop);
}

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
