#include "viewer/FullscreenFrame.h"

#include "platform/Canvas.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/TopLevel.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <cstdint>

namespace trv {

namespace {

constexpr const char* kFrameClass = "TrevolanFullscreen";
constexpr const char* kFrameTitle = "Trevolan";
constexpr plat::ColorRef kBlack = plat::rgb(0, 0, 0);

// num / den rounded to nearest (halves up); den > 0, num >= 0.
int64_t roundedQuotient(int64_t num, int64_t den)
{
    return (2 * num + den) / (2 * den);
}

void onPaint(plat::WindowHandle frame)
{
    plat::PaintContext context = plat::beginPaint(frame);
    context.canvas().fillRect(plat::clientRect(frame), kBlack);
    plat::endPaint(context);
}

// Holds no pointer to the FullscreenFrame: only the main view's handle and the dying mark, both by value.
plat::LResult frameProc(const std::shared_ptr<bool>& dying, plat::WindowHandle mainView, plat::WindowHandle frame,
    uint32_t message, plat::WParam wParam, plat::LParam lParam)
{
    switch (message) {
    case plat::WM_PAINT:
        onPaint(frame);
        return 0;
    case plat::WM_ERASEBKGND:
        // The platform paints without an erase step; WM_PAINT fills the whole area black.
        return 1;
    case plat::WM_CHAR:
        if (wParam == plat::VK_ESCAPE)
            plat::postMessage(mainView, message, wParam, lParam);
        return 0;
    case plat::WM_CLOSE:
        // The frame only exists while fullscreen: closing it means leaving, which the main view does. Posted
        // as its Escape rather than as its WM_CLOSE, which would destroy the view had it left meanwhile.
        plat::postMessage(mainView, plat::WM_CHAR, plat::VK_ESCAPE, 0);
        return 0;
    case plat::WM_DESTROY:
        *dying = true;
        return 0;
    default:
        return plat::defWindowProc(frame, message, wParam, lParam);
    }
}

}  // namespace

FullscreenFrame::FullscreenFrame(plat::WindowHandle mainView)
    : m_mainView(mainView)
{
}

FullscreenFrame::~FullscreenFrame()
{
    // Refused (and harmless) when the window is already gone or on its way out.
    if (windowAlive())
        plat::destroyWindow(m_window);
}

bool FullscreenFrame::windowAlive() const
{
    return plat::isWindow(m_window) && !*m_windowDying;
}

bool FullscreenFrame::create(plat::WindowHandle owner)
{
    plat::CreateParams p;
    p.className = kFrameClass;
    p.text = kFrameTitle;
    // Clipping its children: its black must never cover the view when only the frame repaints.
    p.style = plat::WS_POPUP | plat::WS_CLIPCHILDREN;
    p.proc = [dying = m_windowDying, view = m_mainView](plat::WindowHandle w, uint32_t m, plat::WParam wp,
                 plat::LParam lp) { return frameProc(dying, view, w, m, wp, lp); };
    m_window = plat::createWindow(p);
    if (!m_window)
        return false;
    // Owned by the host's top-level window: the frame covers that window's monitor and goes before it.
    plat::setWindowOwner(m_window, owner);
    enterSimpleFullscreen();
    plat::showWindow(m_window, plat::Show::Show);
    return true;
}

void FullscreenFrame::enterSimpleFullscreen()
{
    // (0, 0) and the size of the screen that holds the owner: what the backend calls that window's screen.
    plat::setFullscreen(m_window, true);
    // FIXME: the frame's big and small icon are the module's icon 136; the module's resources hold no icons
    // yet (nor does the platform decode one), so the frame shows the desktop's default.
}

bool FullscreenFrame::takeView(const plat::Rect& embedded)
{
    plat::setParent(m_mainView, m_window);
    // The frame takes the keyboard, as a new fullscreen window does, so that Escape reaches it; a focus
    // already inside the view (one of its elements) stays where it is.
    plat::setActiveWindow(m_window);
    plat::WindowHandle focus = plat::focusWindow();
    if (!focus || plat::topLevelOf(focus) != m_window)
        plat::setFocus(m_window);
    std::optional<plat::Rect> place = viewPlacement(embedded, plat::windowRect(m_window));
    if (!place)
        return false;
    // moveWindow keeps the view's place among its siblings.
    plat::moveWindow(m_mainView, *place);
    return true;
}

std::optional<plat::Rect> FullscreenFrame::viewPlacement(const plat::Rect& embedded, const plat::Rect& screen)
{
    const int64_t w = std::max(embedded.width(), 0);
    const int64_t h = embedded.height();
    const int64_t sw = std::max(screen.width(), 0);
    const int64_t sh = screen.height();
    if (h <= 0 || sh <= 0)
        return std::nullopt;
    // The ratios w / h and sw / sh compared exactly: both heights are positive.
    const int64_t viewSide = w * sh;
    const int64_t screenSide = sw * h;
    if (viewSide > screenSide) {
        // Wider than the screen: full width, bands above and below (w > 0 here).
        const int64_t height = roundedQuotient(sw * h, w);
        const int64_t y = (sh - height) / 2;
        return plat::Rect{0, static_cast<int>(y), static_cast<int>(sw), static_cast<int>(y + height)};
    }
    if (viewSide < screenSide) {
        // Narrower: full height, bands left and right.
        const int64_t width = roundedQuotient(w * sh, h);
        const int64_t x = (sw - width) / 2;
        return plat::Rect{static_cast<int>(x), 0, static_cast<int>(x + width), static_cast<int>(sh)};
    }
    return plat::Rect{0, 0, static_cast<int>(sw), static_cast<int>(sh)};
}

}  // namespace trv
