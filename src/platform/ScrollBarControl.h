#pragma once

#include "platform/ScrollBarModel.h"
#include "platform/Window.h"

#include <cstdint>

namespace plat {

// Registers kScrollBarClass (CS_DBLCLKS); a class already registered stays as it is.
void registerScrollBarClass();

// The SCROLLBAR control (SBS_VERT or SBS_HORZ). It only asks: every press, drag and key becomes WM_VSCROLL /
// WM_HSCROLL to the parent (wParam: request in the low word, position in the high word for SB_THUMBTRACK and
// SB_THUMBPOSITION; lParam: the bar's handle value), and the parent moves the bar with SBM_SETPOS. Only the
// thumb under a drag is drawn where the pointer puts it. Arrows and the track repeat while held: first
// after kRepeatDelayMs, then every kRepeatIntervalMs on the process clock, while the pointer stays on the
// part pressed. A bar that is disabled, or inert (ScrollBarModel::isInert), is drawn flat without a thumb
// and sends nothing.
class ScrollBarControl final : public WindowObject {
public:
    static constexpr uint32_t kRepeatDelayMs = 400;
    static constexpr uint32_t kRepeatIntervalMs = 100;

    ScrollBarControl(WindowHandle window, uint32_t style);
    LResult windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;

private:
    LResult handle(uint32_t message, WParam wParam, LParam lParam);
    void onPaint();
    void onButtonDown(Point p);
    void onMouseMove(Point p);
    void onButtonUp();
    void onCaptureLost();
    void onRepeat();
    void onKeyDown(uint32_t vk);
    LResult onSetRange(int min, int max, bool redraw);
    LResult onSetScrollInfo(const ScrollInfo* info, bool redraw);

    bool isActive() const;
    Rect barRect() const;
    // Pixels from the bar's start to `p` along its length.
    int along(Point p) const;
    int along(const Rect& r) const;
    void sendRequest(uint16_t request, int position = 0);
    // Redraws after a change of state when `redraw` asks for it.
    void changed(bool redraw);

    WindowHandle m_window;
    ScrollBarOrientation m_orientation;
    ScrollBarModel m_model;
    ScrollBarPart m_pressed = ScrollBarPart::None;  // held with the button, under capture
    bool m_pointerOnPressed = false;  // the pointer is over the held arrow or page part
    bool m_repeating = false;  // the first delay is over
    Point m_pointer;  // last pointer position while held
    int m_grabPx = 0;  // where the thumb was taken, from its start
    bool m_focused = false;
};

}  // namespace plat
