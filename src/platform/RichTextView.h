#pragma once

#include "platform/ControlSupport.h"
#include "platform/RichTextDocument.h"
#include "platform/Window.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// Registers kRichTextClass once per process; later calls do nothing.
void registerRichTextClass();

// A read-only view of a short HTML text (the service's terms): WM_SETTEXT (lParam: const char*, the HTML)
// replaces the text and scrolls back to the top. The text is word-wrapped to the client width with the
// control's font (WM_SETFONT), bold runs in its bold variant, in the colours WM_CTLCOLORSTATIC gives (text
// on window background unless the parent changes them); links are blue and underlined. WS_EX_CLIENTEDGE
// draws a sunken edge.
//
// Taller text scrolls vertically: the wheel, Up/Down (a line), PgUp/PgDn (a view), Home/End, and an inner
// scroll bar drawn at the right (a click in the track pages, the thumb can be dragged). A left click on a
// link sends the parent WM_COMMAND with RTN_LINKCLICKED; RTM_GETCLICKEDLINK then gives its target. The
// cursor is the hand over a link and the arrow elsewhere.
class RichTextView final : public WindowObject {
public:
    static constexpr int kHandCursor = 32649;
    // Longer text is cut: the terms are a few kilobytes, and every byte shown costs layout.
    static constexpr size_t kMaxTextBytes = size_t{1} << 20;
    static constexpr int kPaddingPx = 2;
    static constexpr int kScrollBarWidthPx = 16;
    static constexpr int kMinThumbPx = 12;
    static constexpr int kWheelLines = 3;  // per notch of 120

    LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;

private:
    // Where things are, in client coordinates, for the current size and text.
    struct Geometry {
        Rect inner;  // inside the edge
        Rect text;  // where lines are drawn
        Rect bar;  // the scroll bar; empty when everything fits
    };
    struct LinkRef {
        size_t paragraph;
        size_t run;
        bool operator==(const LinkRef&) const = default;
    };

    void setText(WindowHandle window, std::string_view html);
    void onPaint(WindowHandle window);
    void onWheel(WindowHandle window, WParam wParam);
    LResult onKeyDown(WindowHandle window, uint32_t vk);
    void onButtonDown(WindowHandle window, Point p);
    void onButtonUp(WindowHandle window, Point p);
    void onMouseMove(WindowHandle window, Point p);
    LResult onSetCursor(WindowHandle window, LParam lParam);

    // Lays the text out again when the width, the font or the text changed since the last time.
    const Geometry& ensureLayout(WindowHandle window);
    std::optional<LinkRef> linkAt(WindowHandle window, Point client);
    int maxScrollPx() const;
    void scrollTo(WindowHandle window, int scrollPx);
    Rect thumbRect() const;
    void drawScrollBar(Canvas& canvas) const;

    controls::ControlFont m_font;
    RichTextDocument m_document;
    uint64_t m_documentVersion = 0;

    // The cached layout and what it was made for.
    RichTextLayout m_layout;
    Geometry m_geometry;
    bool m_layoutValid = false;
    uint64_t m_layoutVersion = 0;
    Rect m_layoutClient;
    uint32_t m_layoutExStyle = 0;
    Font m_layoutFont;

    int m_scrollPx = 0;
    std::optional<LinkRef> m_pressedLink;  // pressed and not yet released
    std::optional<std::string> m_clickedLink;
    std::optional<int> m_thumbGrabPx;  // dragging the thumb: where it was taken, from its top
};

}  // namespace plat
