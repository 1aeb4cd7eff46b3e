// The desktop backend on a real X server: windows, frames and input.

#include "desktop/support/DesktopSession.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/TopLevel.h"
#include "platform/WindowTestSupport.h"
#include "platform/gtk/GtkBackend.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

using namespace plat;
using namespace plat::test;
using trvtest::DesktopSession;

// A top-level window whose procedure logs and paints a pattern worth comparing pixel by pixel: bands of
// colour, a one-pixel grid, text.
LResult patternProc(MessageLog& log, WindowHandle w, uint32_t m, WParam wp, LParam lp)
{
    // Every message is logged before it is handled, so tests see the full traffic of each
    // top-level, including WM_SETCURSOR and WM_SIZE; anything but WM_PAINT goes on to the default
    // procedure.
    log.add(w, m, wp, lp);
    if (m != WM_PAINT)
        return defWindowProc(w, m, wp, lp);
    PaintContext paint = beginPaint(w);
    Canvas& canvas = paint.canvas();
    Rect client = clientRect(w);
    // Horizontal bands 20 rows tall, whose channels are computed from y and wrap through the
    // uint8_t casts: at y = 100 the colour is rgb(44, 155, 188), because 300 wraps to 44 and 700
    // wraps to 188.
    for (int y = 0; y < client.height(); y += 20)
        canvas.fillRect({0, y, client.width(), y + 20},
                        rgb(static_cast<uint8_t>(y * 3), static_cast<uint8_t>(255 - y), static_cast<uint8_t>(y * 7)));
    // White one-pixel vertical lines every 7 columns, painted over the bands, so that an image
    // shifted or scaled by even one pixel stops matching.
    for (int x = 0; x < client.width(); x += 7)
        canvas.fillRect({x, 0, x + 1, client.height()}, rgb(255, 255, 255));
    // Text adds anti-aliased edges that the pixel comparisons must also reproduce exactly.
    canvas.drawText("Trevolan on the desktop", {10, 10, client.width(), 60}, plat::Font{"Tahoma", 15}, rgb(0, 0, 0));
    endPaint(paint);
    return 0;
}

// Child procedure: logs like patternProc and paints the whole client rectangle in the one colour
// that child() binds into its lambda.
LResult fillProc(ColorRef colour, MessageLog& log, WindowHandle w, uint32_t m, WParam wp, LParam lp)
{
    log.add(w, m, wp, lp);
    if (m != WM_PAINT)
        return defWindowProc(w, m, wp, lp);
    PaintContext paint = beginPaint(w);
    paint.canvas().fillRect(clientRect(w), colour);
    endPaint(paint);
    return 0;
}

// Each test builds its own windows through topLevel() and child(), whose procedures all write to
// the one m_log, then drives the real X server through m_session and waits on the log.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test is skipped, not failed, when no desktop session could be started; the reason
        // comes from DesktopSession::failure().
        m_session = DesktopSession::get();
        if (!m_session)
            GTEST_SKIP() << "no desktop for the test: " << DesktopSession::failure();
        // The class that asks for double clicks; child() uses it when a test passes "DESKTOPDBL"
        // as the class name.
        WindowClass doubleClicks;
        doubleClicks.name = "DESKTOPDBL";
        doubleClicks.style = CS_DBLCLKS;
        doubleClicks.proc = defWindowProc;
        registerClass(doubleClicks);
    }

    // `rect` is left, top, right, bottom in screen coordinates: {120, 90, 520, 390} is a 400x300
    // window at (120, 90).
    WindowHandle topLevel(Rect rect)
    {
        CreateParams p;
        p.className = "TEST";
        p.text = "desktop test";
        p.rect = rect;
        // WS_CLIPCHILDREN keeps the pattern from being painted under the children, so the composed
        // image shows each child's own fill.
        p.style = WS_VISIBLE | WS_CLIPCHILDREN;
        // The lambda captures the fixture, so the window logs into m_log for as long as the test
        // runs.
        p.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return patternProc(m_log, w, m, wp, lp); };
        return createWindow(p);
    }

    // `rect` is in the parent's client coordinates.
    WindowHandle child(WindowHandle parent, Rect rect, ColorRef colour, const char* className = "TEST")
    {
        CreateParams p;
        p.className = className;
        p.parent = parent;
        p.rect = rect;
        p.style = WS_CHILD | WS_VISIBLE;
        // The colour is captured by value, so each child keeps its own.
        p.proc = [this, colour](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
            return fillProc(colour, m_log, w, m, wp, lp);
        };
        return createWindow(p);
    }

    // The window is on screen as composed, and the X server has its pixels.
    unsigned long onScreen(WindowHandle top)
    {
        // EXPECT rather than ASSERT: the test goes on, and callers that need the window check the
        // returned xid themselves.
        EXPECT_TRUE(m_session->shownOnScreen(top));
        return m_session->xid(top);
    }

    // The mouse messages of `window`, in order.
    std::vector<uint32_t> mouseOf(WindowHandle window)
    {
        std::vector<uint32_t> out;
        // Filters by the numeric range of the message constants, from WM_LBUTTONDOWN up to
        // WM_MOUSEWHEEL, keeping only this window's button and wheel messages in arrival order.
        for (const Recorded& r : m_log.entries())
            if (r.window == window && r.message >= WM_LBUTTONDOWN && r.message <= WM_MOUSEWHEEL)
                out.push_back(r.message);
        return out;
    }

    bool logged(WindowHandle window, uint32_t message, size_t count = 1)
    {
        // Pumps messages until `window` has logged `message` at least `count` times; the result is
        // whether that happened before the session gave up.
        return DesktopSession::pumpUntil([&] { return m_log.count(message, window) >= count; });
    }

    DesktopSession* m_session = nullptr;
    MessageLog m_log;
};

TEST_F(DesktopWindowTest, TopLevelAppearsAtItsPlaceAndSize)
{
    // A 400x300 window at (120, 90).
    ScopedWindow top(topLevel({120, 90, 520, 390}));
    unsigned long xid = onScreen(top);
    ASSERT_NE(xid, 0u);
    // The X server's own geometry of the window must match the requested rectangle exactly, with
    // no frame offset.
    EXPECT_EQ(m_session->x().geometry(xid), (Rect{120, 90, 520, 390}));
}

TEST_F(DesktopWindowTest, ScreenShowsTheComposedImagePixelForPixel)
{
    ScopedWindow top(topLevel({40, 30, 440, 330}));
    WindowHandle box = child(top, {200, 150, 300, 250}, rgb(10, 200, 30));
    unsigned long xid = onScreen(top);
    ASSERT_NE(xid, 0u);
    // The backend's own composition of the window and its children, compared with what the server
    // actually holds.
    Bitmap composed = composedImage(top);
    Bitmap screen = m_session->x().capture(xid);
    EXPECT_TRUE(samePixels(composed, screen));

    // A change of one child reaches the screen, and only the composition's change.
    destroyWindow(box);
    // The new child covers client (210, 160)-(260, 200), inside the old box's area, so that area
    // must repaint as pattern and red together.
    child(top, {210, 160, 260, 200}, rgb(250, 20, 20));
    onScreen(top);
    Bitmap after = m_session->x().capture(xid);
    // (220, 170) lies inside the new red child, so this one pixel proves the change reached the
    // screen.
    EXPECT_EQ(after.pixel(220, 170), rgb(250, 20, 20));
    EXPECT_TRUE(samePixels(composedImage(top), after));
}

TEST_F(DesktopWindowTest, ClicksReachTheWindowUnderThePointerInItsOwnCoordinates)
{
    ScopedWindow top(topLevel({200, 150, 600, 450}));
    WindowHandle target = child(top, {50, 40, 150, 140}, rgb(0, 0, 255));
    onScreen(top);

    // Screen (260, 205) is client (60, 55) of the top-level, which is (10, 15) inside `target` at
    // (50, 40).
    m_session->x().click(Button1, 200 + 60, 150 + 55);
    ASSERT_TRUE(logged(target, WM_LBUTTONUP));
    std::vector<Recorded> downs = m_log.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].window, target);
    EXPECT_EQ(pointFromLParam(downs[0].lParam), (Point{10, 15}));
    EXPECT_TRUE(downs[0].wParam & MK_LBUTTON);

    // Client (300, 200) lies outside `target` (50..150), so the right click goes to the top-level
    // itself, in its own coordinates.
    m_session->x().click(Button3, 200 + 300, 150 + 200);
    ASSERT_TRUE(logged(top, WM_RBUTTONUP));
    EXPECT_EQ(pointFromLParam(m_log.of(WM_RBUTTONDOWN).at(0).lParam), (Point{300, 200}));

    // The wheel: one notch away from the user, with the point in screen coordinates.
    m_session->x().click(Button4, 200 + 70, 150 + 70);
    ASSERT_TRUE(logged(target, WM_MOUSEWHEEL));
    Recorded wheel = m_log.of(WM_MOUSEWHEEL).at(0);
    // The wheel delta is the signed high word of wParam: +120 for one notch away from the user.
    EXPECT_EQ(static_cast<int16_t>(wheel.wParam >> 16), 120);
    // Unlike button messages, the wheel's point is on screen: (200 + 70, 150 + 70) = (270, 220).
    EXPECT_EQ(pointFromLParam(wheel.lParam), (Point{270, 220}));
}

TEST_F(DesktopWindowTest, SecondQuickPressIsADoubleClickOnlyForClassesThatAskForIt)
{
    ScopedWindow top(topLevel({100, 100, 500, 400}));
    WindowHandle plain = child(top, {0, 0, 100, 100}, rgb(0, 0, 255));
    WindowHandle wants = child(top, {200, 0, 300, 100}, rgb(0, 255, 0), "DESKTOPDBL");
    onScreen(top);

    // Each window gets two presses at the same point in quick succession, and the test waits for
    // both releases before moving on.
    for (WindowHandle w : {plain, wants}) {
        Point at = clientToScreen(w, {20, 20});
        m_session->x().click(Button1, at.x, at.y);
        m_session->x().click(Button1, at.x, at.y);
        ASSERT_TRUE(logged(w, WM_LBUTTONUP, 2));
    }
    // Without CS_DBLCLKS the second press is a plain WM_LBUTTONDOWN; the DESKTOPDBL child gets
    // WM_LBUTTONDBLCLK in its place.
    EXPECT_EQ(mouseOf(plain), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(mouseOf(wants), (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
}

TEST_F(DesktopWindowTest, KeysAndTypedTextReachTheFocusWindowOnce)
{
    ScopedWindow top(topLevel({100, 100, 400, 300}));
    WindowHandle target = child(top, {10, 10, 100, 100}, rgb(0, 0, 255));
    unsigned long xid = onScreen(top);
    Point at = clientToScreen(target, {5, 5});
    m_session->x().click(Button1, at.x, at.y);  // the pointer rests on the window: X gives it the keyboard
    ASSERT_TRUE(logged(target, WM_LBUTTONUP));
    // X focus is set on the top-level's own X window, and platform focus on the child, so key
    // events reach `target`.
    XSetInputFocus(m_session->x().display(), xid, RevertToPointerRoot, CurrentTime);
    setFocus(target);

    m_session->x().tap("a");
    // Shift is held across the tap of "b", so the character is 'B' while the key code stays 'B'.
    m_session->x().key("Shift_L", true);
    m_session->x().tap("b");
    m_session->x().key("Shift_L", false);
    m_session->x().tap("space");
    m_session->x().tap("Escape");
    // Five key ups (A, Shift, B, Space, Escape) and four characters (Shift types none) must all
    // arrive before the sequence is checked.
    ASSERT_TRUE(logged(target, WM_KEYUP, 5) && logged(target, WM_CHAR, 4));
    // As on Windows: each key down, its character (typed by the input method, or for a key it leaves alone
    // by the backend), its key up; never a character twice.
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (const Recorded& r : m_log.entries())
        if (r.window == target && (r.message == WM_KEYDOWN || r.message == WM_CHAR || r.message == WM_KEYUP))
            keys.emplace_back(r.message, static_cast<uint32_t>(r.wParam));
    // Key messages carry upper-case virtual-key codes and characters follow Shift; Escape's
    // character is compared against VK_ESCAPE.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {WM_KEYDOWN, 'A'},          {WM_CHAR, 'a'},           {WM_KEYUP, 'A'},        {WM_KEYDOWN, VK_SHIFT},
        {WM_KEYDOWN, 'B'},          {WM_CHAR, 'B'},           {WM_KEYUP, 'B'},        {WM_KEYUP, VK_SHIFT},
        {WM_KEYDOWN, VK_SPACE},     {WM_CHAR, ' '},           {WM_KEYUP, VK_SPACE},   {WM_KEYDOWN, VK_ESCAPE},
        {WM_CHAR, VK_ESCAPE},       {WM_KEYUP, VK_ESCAPE},
    };
    EXPECT_EQ(keys, expected);
}

TEST_F(DesktopWindowTest, NonLatinTextArrivesAsItsCodePoints)
{
    ScopedWindow top(topLevel({100, 100, 400, 300}));
    unsigned long xid = onScreen(top);
    ::Display* display = m_session->x().display();
    // A spare key code typing Cyrillic small a, as a Russian layout would.
    int minCode = 0;
    int maxCode = 0;
    // The server's valid key code range; the highest code is borrowed for the test.
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym cyrillic = XK_Cyrillic_a;
    // Gives that key code exactly one keysym, Cyrillic small a, so pressing it types that letter.
    XChangeKeyboardMapping(display, maxCode, 1, &cyrillic, 1);
    // The server applies the new mapping before the fake key events are sent.
    XSync(display, False);
    Point at = clientToScreen(top, {50, 50});
    m_session->x().click(Button1, at.x, at.y);
    ASSERT_TRUE(logged(top, WM_LBUTTONUP));
    XSetInputFocus(display, xid, RevertToPointerRoot, CurrentTime);
    setFocus(top);
    // Press and release sent through XTest on the borrowed key code.
    XTestFakeKeyEvent(display, static_cast<unsigned>(maxCode), True, CurrentTime);
    XTestFakeKeyEvent(display, static_cast<unsigned>(maxCode), False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(logged(top, WM_CHAR));
    // The character is its Unicode code point, U+0430, not a keysym or a byte.
    EXPECT_EQ(m_log.of(WM_CHAR).at(0).wParam, 0x0430u);
    // Takes the symbol off the borrowed key code again.
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display, maxCode, 1, &none, 1);
    XSync(display, False);
}

TEST_F(DesktopWindowTest, DesktopMovesResizesAndClosesTheWindow)
{
    ScopedWindow top(topLevel({100, 100, 400, 300}));
    unsigned long xid = onScreen(top);
    // Moves and resizes the window as the desktop would, not through the platform API.
    m_session->x().placeFromOutside(xid, {150, 120, 650, 520});
    // The platform's idea of the window's rectangle follows the outside change.
    ASSERT_TRUE(DesktopSession::pumpUntil([&] { return screenRect(top) == Rect{150, 120, 650, 520}; }));
    // At least one WM_SIZE is logged for the resize.
    EXPECT_GE(m_log.count(WM_SIZE, top), 1u);
    // The window repaints at its new size, and the screen shows all of it.
    onScreen(top);
    EXPECT_TRUE(samePixels(composedImage(top), m_session->x().capture(xid)));

    // A close request from the desktop arrives as WM_CLOSE.
    m_session->x().requestClose(xid);
    EXPECT_TRUE(logged(top, WM_CLOSE));
}

// GTK's thread never waits for a window's thread: a pointer move it hands on while the window's thread waits for
// GTK (asking the screen's size, as fullscreen and dialogs do) would otherwise hang both.
TEST_F(DesktopWindowTest, PointerMovesFromTheDesktopNeverWaitForTheWindowsThread)
{
    ScopedWindow top(topLevel({100, 100, 400, 300}));
    onScreen(top);
    // Called on the test's thread, so it waits for GTK's thread, as fullscreen and dialogs do.
    backend().screenRect(top);  // the window's thread waits for GTK's
    // runAndWait runs the injection on GTK's thread and returns once it has run there.
    m_session->backend().runAndWait([&] { injectMouse(top, {50, 60}, WM_MOUSEMOVE, 0); });
    ASSERT_TRUE(logged(top, WM_MOUSEMOVE));
    std::vector<uint32_t> order;
    for (const Recorded& r : m_log.entries())
        if (r.message == WM_SETCURSOR || r.message == WM_MOUSEMOVE)
            order.push_back(r.message);
    // WM_SETCURSOR, then WM_MOUSEMOVE, each exactly once in the whole log.
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_SETCURSOR, WM_MOUSEMOVE})) << "the cursor is set before the move";
}

// The window under the pointer shows the platform's cursor: the one its window sets as the pointer comes in, one
// set before the window under the pointer was made, and one set while the pointer is over it.
TEST_F(DesktopWindowTest, TheWindowUnderThePointerShowsThePlatformsCursor)
{
    constexpr int kIdcIbeam = 32513;
    constexpr int kIdcHand = 32649;
    ::Display* display = m_session->x().display();
    int eventBase = 0;
    int errorBase = 0;
    // XFixesQueryVersion is asked for version 2.0 and writes back the version the server supports.
    int major = 2;
    int minor = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor) ||
        major < 2)
        GTEST_SKIP() << "the X server cannot name the cursor it shows (XFixes 2)";
    // The server's names of GTK's cursors (those of the desktop's cursor theme), and of the one it shows.
    auto nameOf = [&](const char* gtkName) {
        // Runs on GTK's thread: makes the named cursor, syncs so the server knows it, then asks
        // XFixes for the name the server holds for that X cursor. An empty result means no cursor
        // or no name.
        std::string name;
        m_session->backend().runAndWait([&] {
            GdkDisplay* gdkDisplay = gdk_display_get_default();
            GdkCursor* cursor = gdk_cursor_new_from_name(gdkDisplay, gtkName);
            gdk_display_sync(gdkDisplay);
            Atom atom = 0;
            if (const char* known = cursor ? XFixesGetCursorName(display, gdk_x11_cursor_get_xcursor(cursor), &atom)
                                           : nullptr) {
                name = known;
                // XFixes allocates the name; it is copied into `name` before being freed.
                XFree(const_cast<char*>(known));
            }
            if (cursor)
                g_object_unref(cursor);
        });
        return name;
    };
    // After both syncs, the name of the cursor the server currently shows, or empty if none.
    auto shown = [&] {
        // GTK has done what the windows asked of it, and the server what GTK asked.
        m_session->backend().runAndWait([] { gdk_display_sync(gdk_display_get_default()); });
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        std::string name = image && image->name ? image->name : "";
        if (image)
            XFree(image);
        return name;
    };
    const std::string hand = nameOf("pointer");
    const std::string text = nameOf("text");
    // Skipped when the cursor theme gives these cursors no distinct names, since the comparison
    // would prove nothing.
    if (hand.empty() || text.empty() || hand == text)
        GTEST_SKIP() << "the desktop's cursors have no names of their own (no cursor theme)";

    // The pointer starts outside where `first` will be, so moving in later is a real entry.
    m_session->x().moveTo(0, 0);
    ScopedWindow first(topLevel({100, 100, 400, 300}));
    // Set before the window is shown and before the pointer arrives.
    setWindowCursor(first, kIdcHand);
    onScreen(first);
    // (250, 200) lies inside `first` at (100, 100)-(400, 300).
    m_session->x().moveTo(250, 200);
    ASSERT_TRUE(logged(first, WM_MOUSEMOVE));
    EXPECT_EQ(shown(), hand) << "the cursor the window set as the pointer came in";

    // This window leaves the cursor as it is when the pointer comes in.
    CreateParams p;
    p.className = "TEST";
    p.rect = {500, 100, 800, 300};
    p.style = WS_VISIBLE;
    // The explicit LResult is needed because the two returns differ in type.
    p.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
        // Logs and claims WM_SETCURSOR without setting any cursor, so the shown cursor must stay
        // hand.
        if (m == WM_SETCURSOR) {
            m_log.add(w, m, wp, lp);
            return 1;
        }
        return patternProc(m_log, w, m, wp, lp);
    };
    ScopedWindow second(createWindow(p));
    onScreen(second);
    // (650, 200) lies inside `second` at (500, 100)-(800, 300).
    m_session->x().moveTo(650, 200);
    ASSERT_TRUE(logged(second, WM_MOUSEMOVE));
    EXPECT_EQ(shown(), hand) << "a window made after the cursor was set";

    setCursor(kIdcIbeam);
    // setCursor changes the shown cursor at once, with no pointer movement.
    EXPECT_EQ(shown(), text) << "the cursor set while the pointer is over the window";
    // Sets the cursor back to 0 so later tests start from no set cursor.
    setCursor(0);
}

TEST_F(DesktopWindowTest, AMovedWindowIsShownAtItsNewPlace)
{
    ScopedWindow top(topLevel({100, 100, 400, 300}));
    unsigned long xid = onScreen(top);
    ASSERT_TRUE(moveWindow(top, {300, 200, 600, 400}));
    // The move repaints nothing, yet the window must still count as shown.
    EXPECT_TRUE(m_session->shownOnScreen(top)) << "a move draws nothing new, and is still shown";
    // The server's geometry follows the platform move.
    EXPECT_EQ(m_session->x().geometry(xid), (Rect{300, 200, 600, 400}));
}

TEST_F(DesktopWindowTest, DesktopFocusActivatesTheWindowAndDeactivatesTheOther)
{
    ScopedWindow first(topLevel({100, 100, 300, 300}));
    ScopedWindow second(topLevel({400, 100, 600, 300}));
    unsigned long firstId = onScreen(first);
    unsigned long secondId = onScreen(second);
    ::Display* display = m_session->x().display();

    // X focus is set directly on the first window's X window, and the platform's active window is
    // expected to follow.
    XSetInputFocus(display, firstId, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(DesktopSession::pumpUntil([&] { return activeWindow() == first.get(); }));
    // Activation also moves keyboard focus into the active window or one of its children.
    EXPECT_EQ(topLevelOf(focusWindow()), first.get()) << "the active window takes the keyboard";

    XSetInputFocus(display, secondId, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(DesktopSession::pumpUntil([&] { return activeWindow() == second.get(); }));
    bool firstDeactivated = false;
    for (const Recorded& r : m_log.of(WM_ACTIVATE))
        firstDeactivated = firstDeactivated || (r.window == first.get() && (r.wParam & 0xFFFF) == WA_INACTIVE);
    EXPECT_TRUE(firstDeactivated);
}

TEST_F(DesktopWindowTest, FullscreenCoversTheScreenAndGivesTheRectangleBack)
{
    ScopedWindow top(topLevel({100, 100, 500, 400}));
    unsigned long xid = onScreen(top);
    ASSERT_TRUE(setFullscreen(top, true));
    onScreen(top);
    // Fullscreen fills the test server's whole screen.
    EXPECT_EQ(m_session->x().geometry(xid), (Rect{0, 0, trvtest::XServer::kScreenWidth, trvtest::XServer::kScreenHeight}));
    ASSERT_TRUE(setFullscreen(top, false));
    onScreen(top);
    // Leaving fullscreen brings back exactly the rectangle from before.
    EXPECT_EQ(m_session->x().geometry(xid), (Rect{100, 100, 500, 400}));
}

TEST_F(DesktopWindowTest, BackendTellsTheScreenOfTheMonitor)
{
    ScopedWindow top(topLevel({100, 100, 500, 400}));
    onScreen(top);
    // With or without a window, the single monitor's rectangle is the whole screen.
    EXPECT_EQ(backend().screenRect(top),
              (Rect{0, 0, trvtest::XServer::kScreenWidth, trvtest::XServer::kScreenHeight}));
    EXPECT_EQ(backend().screenRect(), (Rect{0, 0, trvtest::XServer::kScreenWidth, trvtest::XServer::kScreenHeight}));
}

TEST_F(DesktopWindowTest, ClipboardTextGoesThroughTheDesktop)
{
    // Non-ASCII text must round-trip through the desktop clipboard unchanged.
    backend().setClipboardText("Grüße from the show");
    EXPECT_EQ(backend().clipboardText(), "Grüße from the show");
}

}  // namespace
