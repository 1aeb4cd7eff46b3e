/*
 * Helpers shared by the controls. A default font; messages sent up the parent chain (command
 * notifications, colour queries, dialog keys); WM_GETFONT/WM_SETFONT handling; bevelled edges and
 * a dotted focus rectangle drawn in fixed colours; and UTF-8 encoding and code-point splitting.
 * The edge painters use only one-pixel-thick fillRect strips, so they paint exact colours within
 * the canvas clip.
 */
#include "platform/ControlSupport.h"

#include "platform/Messages.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

namespace plat::controls {

Font defaultFont()
{
    Font f;
    f.face = "Tahoma";
    f.heightPx = 13;
    return f;
}

LResult notifyParent(WindowHandle control, uint16_t code)
{
    WindowHandle parent = parentOf(control);
    if (!parent)
        return 0;
    // Packs the control's id with the code and passes the control's handle as lParam; a control
    // with no parent gets 0.
    return sendMessage(parent, WM_COMMAND, makeWParam(windowId(control), code), static_cast<LParam>(control.value));
}

// The parent gets a pointer to the local copy of defaults in wParam and may change it in place.
// Without a parent, or if the parent ignores the message, the defaults come back unchanged.
ControlColours askColours(WindowHandle control, uint32_t ctlColorMessage, ControlColours defaults)
{
    WindowHandle parent = parentOf(control);
    if (parent)
        sendMessage(parent, ctlColorMessage, reinterpret_cast<WParam>(&defaults), static_cast<LParam>(control.value));
    return defaults;
}

bool forwardDialogKey(WindowHandle control, uint32_t vk)
{
    // Stops at the nearest dialog ancestor; a nonzero reply means the dialog handled the key.
    for (WindowHandle w = parentOf(control); w; w = parentOf(w)) {
        if (className(w) == kDialogClass)
            return sendMessage(w, WM_TRV_DIALOG_KEY, vk, static_cast<LParam>(control.value)) != 0;
    }
    // A control can be the dialog itself's child only through its parents; a top-level control has none.
    return false;
}

// Returns true only for the two font messages, which it consumes. WM_GETFONT answers with a
// pointer to m_font, which points into this object.
bool ControlFont::handle(WindowHandle window, uint32_t message, WParam wParam, LParam lParam, LResult& result)
{
    if (message == WM_GETFONT) {
        result = reinterpret_cast<LResult>(&m_font);
        return true;
    }
    if (message != WM_SETFONT)
        return false;
    const auto* font = reinterpret_cast<const Font*>(wParam);
    // A null font in wParam resets to defaultFont().
    Font next = font ? *font : defaultFont();
    bool changed = !(next == m_font);
    m_font = next;
    // A nonzero lParam requests a repaint, and only an actual change triggers one.
    if (changed && lParam)
        invalidateRect(window);
    result = 0;
    return true;
}

void drawSunkenEdge(Canvas& canvas, const Rect& r)
{
    if (r.width() < 4 || r.height() < 4)
        return;
    // The top-left strips stop one pixel short, so the bottom and right colours own the corners.
    // The outer ring is shadow and light, and the inner ring is dark shadow and face.
    canvas.fillRect({r.left, r.top, r.right - 1, r.top + 1}, kShadow);
    canvas.fillRect({r.left, r.top, r.left + 1, r.bottom - 1}, kShadow);
    canvas.fillRect({r.left + 1, r.top + 1, r.right - 2, r.top + 2}, kDarkShadow);
    canvas.fillRect({r.left + 1, r.top + 1, r.left + 2, r.bottom - 2}, kDarkShadow);
    canvas.fillRect({r.left, r.bottom - 1, r.right, r.bottom}, kLight);
    canvas.fillRect({r.right - 1, r.top, r.right, r.bottom}, kLight);
    canvas.fillRect({r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, kFace);
    canvas.fillRect({r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, kFace);
}

void drawRaisedEdge(Canvas& canvas, const Rect& r)
{
    // Two rings need at least 4 pixels each way.
    if (r.width() < 4 || r.height() < 4)
        return;
    canvas.fillRect({r.left, r.top, r.right - 1, r.top + 1}, kLight);
    canvas.fillRect({r.left, r.top, r.left + 1, r.bottom - 1}, kLight);
    canvas.fillRect({r.left, r.bottom - 1, r.right, r.bottom}, kDarkShadow);
    canvas.fillRect({r.right - 1, r.top, r.right, r.bottom}, kDarkShadow);
    // Only the inner bottom and right get shadow; the inner top and left keep whatever was there.
    canvas.fillRect({r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, kShadow);
    canvas.fillRect({r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, kShadow);
}

void drawThinSunkenEdge(Canvas& canvas, const Rect& r)
{
    if (r.width() < 2 || r.height() < 2)
        return;
    canvas.fillRect({r.left, r.top, r.right, r.top + 1}, kShadow);
    canvas.fillRect({r.left, r.top, r.left + 1, r.bottom}, kShadow);
    canvas.fillRect({r.left + 1, r.bottom - 1, r.right, r.bottom}, kLight);
    canvas.fillRect({r.right - 1, r.top + 1, r.right, r.bottom}, kLight);
}

void drawFocusRect(Canvas& canvas, const Rect& r)
{
    // Every other pixel, starting at the corner, is written in opaque kText rather than inverted,
    // so drawing it twice does not erase it.
    for (int x = r.left; x < r.right; x += 2) {
        canvas.fillRect({x, r.top, x + 1, r.top + 1}, kText);
        canvas.fillRect({x, r.bottom - 1, x + 1, r.bottom}, kText);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        canvas.fillRect({r.left, y, r.left + 1, y + 1}, kText);
        canvas.fillRect({r.right - 1, y, r.right, y + 1}, kText);
    }
}

std::string encodeUtf8(uint32_t cp)
{
    std::string out;
    // Values past U+10FFFF and surrogate halves are encoded as U+FFFD. For example, 0xE9 gives the
    // bytes 0xC3 0xA9.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

namespace {

// The length of the well-formed sequence at `i`, 1 for a byte that starts none.
size_t sequenceLength(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A truncated sequence at the end counts as single bytes, so every step advances at least one
    // byte and the loops end.
    if (n == 1 || i + n > text.size())
        return 1;
    // Only the lead byte's pattern and the continuation bytes are checked.
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 1;
    return n;
}

}  // namespace

std::vector<size_t> codePointOffsets(std::string_view text)
{
    std::vector<size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); i += sequenceLength(text, i))
        offsets.push_back(i);
    // The final text.size() makes offsets[k] to offsets[k + 1] the bytes of code point k; empty
    // text gives {0}.
    offsets.push_back(text.size());
    return offsets;
}

size_t codePointCount(std::string_view text)
{
    size_t n = 0;
    // Steps exactly as codePointOffsets does, so the count equals its size minus one.
    for (size_t i = 0; i < text.size(); i += sequenceLength(text, i))
        ++n;
    return n;
}

}  // namespace plat::controls
