#pragma once

#include "platform/Bitmap.h"
#include "platform/ControlSupport.h"
#include "platform/Window.h"

#include <cstdint>

namespace plat {

// Registers kStaticClass ("STATIC"). A second call does nothing.
void registerStaticClass();

// The STATIC control: a label, an image or an area its parent draws. One object per window, made in
// WM_NCCREATE and gone with WM_NCDESTROY.
//
// - SS_LEFT / SS_CENTER / SS_RIGHT: the window text, wrapped at words, "\n" breaking lines; with
//   SS_CENTERIMAGE one line centred vertically. The viewer's labels carry no mnemonics, so "&" is shown as it
//   is: SS_NOPREFIX is the only behaviour.
// - SS_BITMAP / SS_ICON: the image given by STM_SETIMAGE (wParam IMAGE_BITMAP or IMAGE_ICON, lParam a
//   `const Bitmap*`, copied; null clears). A bitmap is shown opaque, as BitBlt shows it; an icon is blended
//   by its alpha. Drawn at the top-left, or centred with SS_CENTERIMAGE; the control keeps its size.
//   STM_SETIMAGE returns the pointer the previous call passed (as Windows returns the previous handle: a
//   value for the caller, never read by the control), 0 for none. STM_GETIMAGE returns the control's own
//   copy, valid until the next STM_SETIMAGE, or 0 when it holds no image of the type asked for.
// - SS_OWNERDRAW: WM_DRAWITEM to the parent (ODT_STATIC, ODA_DRAWENTIRE, ODS_DISABLED when disabled).
// - SS_SUNKEN draws a thin sunken edge; WS_EX_CLIENTEDGE a 2-pixel one outside it. Both take room from the
//   content.
// - SS_NOTIFY: a left click sends STN_CLICKED, a double-click STN_DBLCLK. Without it clicks are ignored
//   (Windows lets them through to the parent by hit-testing; nothing here reads them).
// Colours come from WM_CTLCOLORSTATIC (text on the face colour by default); disabled text is gray.
class StaticControl : public WindowObject {
public:
    explicit StaticControl(WindowHandle window) : m_window(window) {}

    LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;

private:
    friend void registerStaticClass();
    static LResult classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

    uint32_t type() const;
    void onPaint();
    LResult onSetText(LParam text);
    LResult onSetImage(WParam imageType, LParam image);
    LResult onGetImage(WParam imageType);
    void onClick(uint16_t code);
    // The edges the style asks for; returns what lies inside them.
    Rect paintEdges(Canvas& canvas, const Rect& client) const;
    void paintText(Canvas& canvas, const Rect& area, const ControlColours& colours) const;
    void paintImage(Canvas& canvas, const Rect& area) const;
    void paintOwnerDrawn(Canvas& canvas, const Rect& area);
    void repaint();

    WindowHandle m_window;
    controls::ControlFont m_font;
    Bitmap m_image;  // the control's copy; opaque for IMAGE_BITMAP
    uint32_t m_imageType = IMAGE_BITMAP;
    const Bitmap* m_imageGiven = nullptr;  // what the last STM_SETIMAGE passed; never dereferenced
    // The parent asked for a transparent background at the last paint: what lies beneath must repaint too
    // when the content changes, or the old text would show through.
    bool m_paintedTransparent = false;
};

}  // namespace plat
