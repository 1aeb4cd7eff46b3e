// The test X server's wait for a window's pixels: it looks again on each change the server reports and gives up
// after a number of reports, never after a time (but for the guard against a server that never reports). A
// window of the test's own, drawn and moved from a second connection, makes exactly the changes each case wants:
// the test's `shows` makes the next one each time it is asked.

#include "common/XServer.h"

#include <gtest/gtest.h>

#include <functional>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace {

using trvtest::XServer;

constexpr int kGuardMs = 20000;  // against a hang, never a timing
constexpr plat::Rect kPlace{200, 150, 264, 214};

// A 64x64 window on a connection of its own, mapped and grey before the wait starts.
class PaintedWindow {
public:
    explicit PaintedWindow(XServer& x)
    {
        m_display = XOpenDisplay(x.displayName().c_str());
        if (!m_display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x808080;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), kPlace.left, kPlace.top,
                                 static_cast<unsigned>(kPlace.width()), static_cast<unsigned>(kPlace.height()), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                 &attributes);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        XMapRaised(m_display, m_window);
        // The server has done all of it once the round trip returns: no window manager stands between.
        XSync(m_display, False);
    }
    ~PaintedWindow()
    {
        if (!m_display)
            return;
        XFreeGC(m_display, m_gc);
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    PaintedWindow(const PaintedWindow&) = delete;
    PaintedWindow& operator=(const PaintedWindow&) = delete;

    unsigned long xid() const { return m_window; }

    // Fills the window with a colour (as the server's 24-bit TrueColor pixel 0xRRGGBB), done on return.
    void fill(unsigned long pixel)
    {
        XSetForeground(m_display, m_gc, pixel);
        XFillRectangle(m_display, m_window, m_gc, 0, 0, static_cast<unsigned>(kPlace.width()),
                       static_cast<unsigned>(kPlace.height()));
        XSync(m_display, False);
    }
    void moveBy(int dx, int dy)
    {
        XMoveWindow(m_display, m_window, kPlace.left + dx, kPlace.top + dy);
        XSync(m_display, False);
    }

private:
    ::Display* m_display = nullptr;
    ::Window m_window = 0;
    GC m_gc = nullptr;
};

constexpr unsigned long kRedPixel = 0xFF0000;
const plat::ColorRef kRed = plat::rgb(255, 0, 0);

TEST(XServer, WaitForPixelsLooksAgainOnEachReportedChangeAndGivesUpAfterItsNumber)
{
    TRV_NEED_X_SERVER(x);
    enum class Change { Paint, Move };
    struct Case {
        const char* what;
        Change change;
        int redAtLook;  // the look at which the window is red (-1: never)
        int reports;    // the wait's bound
        bool shown;
        int reportsSeen;
    };
    const Case cases[] = {
        {"shown at the first look", Change::Paint, 0, 5, true, 0},
        {"shown after three changes", Change::Paint, 3, 5, true, 3},
        {"shown at the last change allowed", Change::Paint, 4, 4, true, 4},
        {"never shown: gives up after the bound", Change::Paint, -1, 4, false, 4},
        {"changes beyond the bound are not waited for", Change::Paint, 6, 4, false, 4},
        {"a move is a change too", Change::Move, 2, 5, true, 2},
    };
    for (const Case& c : cases) {
        PaintedWindow window(*x);
        ASSERT_NE(window.xid(), 0u) << "no second connection to " << x->displayName();
        int looks = 0;
        // Each look that does not find red makes the next change: a shade of grey, or a step to the side.
        auto shows = [&](const plat::Bitmap& shown) {
            int look = looks++;
            if (shown.pixel(10, 10) == kRed)
                return true;
            if (look + 1 == c.redAtLook)
                window.fill(kRedPixel);
            else if (c.change == Change::Paint)
                window.fill(0x101010u * static_cast<unsigned long>(look % 15 + 1));
            else
                window.moveBy(look + 1, 0);
            return false;
        };
        if (c.redAtLook == 0)
            window.fill(kRedPixel);
        XServer::PixelWait wait = x->waitForPixels(window.xid(), shows, c.reports, kGuardMs);
        EXPECT_EQ(wait.shown, c.shown) << c.what << ": " << wait.why();
        EXPECT_EQ(wait.reports, c.reportsSeen) << c.what << ": " << wait.why();
        EXPECT_EQ(looks, c.reportsSeen + 1) << c.what << ": one look at the start and one after each report";
        EXPECT_FALSE(wait.quiet) << c.what << ": " << wait.why();
    }
}

TEST(XServer, WaitForPixelsTakesOnlyNewReportsAndEndsWhenNoneComesWithinTheGuard)
{
    TRV_NEED_X_SERVER(x);
    PaintedWindow window(*x);
    ASSERT_NE(window.xid(), 0u) << "no second connection to " << x->displayName();
    // A wait that may look only once leaves the report of the move it saw made unread: old news to the next.
    XServer::PixelWait first = x->waitForPixels(
        window.xid(),
        [&](const plat::Bitmap&) {
            window.moveBy(5, 0);
            return false;
        },
        0, kGuardMs);
    EXPECT_FALSE(first.shown);
    EXPECT_EQ(first.reports, 0);
    EXPECT_FALSE(first.quiet) << first.why();
    int looks = 0;
    // The window changes no more: with no guard at all the wait ends at the first poll, after one look.
    XServer::PixelWait wait = x->waitForPixels(
        window.xid(),
        [&](const plat::Bitmap&) {
            ++looks;
            return false;
        },
        1000, 0);
    EXPECT_FALSE(wait.shown);
    EXPECT_TRUE(wait.quiet) << wait.why();
    EXPECT_EQ(wait.reports, 0);
    EXPECT_EQ(looks, 1);
}

}  // namespace
