#pragma once

#include "platform/Types.h"

#include <memory>
#include <optional>

namespace trv {

// The black top-level window that holds the main view while the show is fullscreen. It covers the screen of
// the host window's monitor; the main view sits inside it at the show's own aspect ratio, with black bands
// where the ratios differ. Escape and closing the frame are passed to the main view, which leaves fullscreen
// and destroys the frame. Window thread only.
class FullscreenFrame {
public:
    explicit FullscreenFrame(plat::WindowHandle mainView);
    // Destroys the window (and whatever is still inside it).
    ~FullscreenFrame();
    FullscreenFrame(const FullscreenFrame&) = delete;
    FullscreenFrame& operator=(const FullscreenFrame&) = delete;

    // Creates the window owned by `owner`'s top-level window, so that it covers that window's monitor, and
    // switches it to simple fullscreen. False when no window could be made.
    bool create(plat::WindowHandle owner);
    // Makes the frame the main view's parent and places the view for an embedded client area of `embedded`'s
    // size. False when either height is not positive: the view then stays where it landed inside the frame.
    bool takeView(const plat::Rect& embedded);

    plat::WindowHandle window() const { return m_window; }
    // The window exists and is not on its way out (its owner or its thread may destroy it under the view).
    bool windowAlive() const;

    // Where a view of `embedded`'s size goes on a screen of `screen`'s size (both only their sizes count):
    // the largest rectangle of the view's aspect ratio that fits, centred. nullopt when a height is not
    // positive.
    static std::optional<plat::Rect> viewPlacement(const plat::Rect& embedded, const plat::Rect& screen);

private:
    // Simple fullscreen: the frame covers the screen at (0, 0) with the screen's size.
    void enterSimpleFullscreen();

    plat::WindowHandle m_mainView;
    plat::WindowHandle m_window;
    // Set by the window's WM_DESTROY. Shared with the window procedure, which holds no pointer to this
    // object: the frame may be dropped while its window is being destroyed.
    std::shared_ptr<bool> m_windowDying = std::make_shared<bool>(false);
};

}  // namespace trv
