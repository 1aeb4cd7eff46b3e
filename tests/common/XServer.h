#pragma once

#include "platform/Bitmap.h"
#include "platform/Types.h"


#include <functional>
#include <string>

// Xlib's own header defines macros (None, Bool, Status) that clash with ordinary names: tests include it after
// every other header.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace trvtest {

// The X server the desktop tests of one executable share: Xvfb on a display number it picks itself
// (-displayfd), with one 1280x1024 screen, named in DISPLAY for the process and its children, ended with the
// process. Tests drive it as a user would, through XTest on a connection of their own, and read the screen back
// with XGetImage: nothing here goes through the code under test.
class XServer {
public:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 1024;

    // The server, started on first use; nullptr when it could not start (failure() says why).
    static XServer* get();
    static const std::string& failure();

    ::Display* display() { return m_display; }
    int pid() const { return m_xvfbPid; }
    const std::string& displayName() const { return m_displayName; }

    // Real input, as the X server's own (XTest), and a round trip so that it is on its way to GTK.
    void moveTo(int x, int y);
    void button(unsigned button, bool down);
    void click(unsigned button, int x, int y);
    void key(const char* keysymName, bool down);
    void tap(const char* keysymName);

    // The window's rectangle on the screen (root coordinates of its inside), and its pixels as the X server
    // shows them.
    plat::Rect geometry(unsigned long xid);
    plat::Bitmap capture(unsigned long xid);
    // Asks the window to close, as a window manager's close box does (WM_DELETE_WINDOW).
    void requestClose(unsigned long xid);
    // Moves and resizes the window from outside, as a user with a window manager would.
    void placeFromOutside(unsigned long xid, const plat::Rect& screenRect);

    // Top-level windows being mapped: watchMaps() starts noting them (forgetting what came before), and
    // nextMapped waits for the next one (0 after `guardMs` real time, a guard against a hang). Only one thread
    // at a time uses the connection.
    void watchMaps();
    unsigned long nextMapped(int guardMs);
    // The same for windows that go away (unmapped or destroyed).
    unsigned long nextUnmapped(int guardMs);
    // How a wait for a window's pixels ended, for the failure message of a test.
    struct PixelWait {
        bool shown = false;   // the window showed what was waited for
        int reports = 0;      // change reports the wait looked again after
        bool quiet = false;   // it ended as no report came within the guard (or none can: no XDamage)
        std::string why() const;
    };
    // Waits until `shows` holds for what the window shows (its capture), testing it at once and again each
    // time the server reports a change of the window's pixels (XDamage) or of its place. Gives up after
    // `reports` such reports, so that a window that keeps changing without ever showing it ends the wait;
    // and when no report comes for `guardMs` real time, a guard against a hang.
    PixelWait waitForPixels(unsigned long xid, const std::function<bool(const plat::Bitmap&)>& shows, int reports,
                            int guardMs);
    // The top-level window whose WM_NAME is `title`, 0 when none.
    unsigned long findByTitle(const std::string& title);

private:
    XServer() = default;
    bool start(std::string& error);
    // The first event `heardBy` hears that `match` takes (what it returns, not 0); 0 after `guardMs` real time
    // without an event, a guard against a hang.
    unsigned long nextEvent(unsigned long heardBy, int guardMs,
                            const std::function<unsigned long(const ::XEvent&)>& match);
    void sync();

    int m_xvfbPid = 0;
    ::Display* m_display = nullptr;
    std::string m_displayName;
};

}  // namespace trvtest

// In a test: skips it, saying why, when there is no X server.
#define TRV_NEED_X_SERVER(server)                                                                  \
    ::trvtest::XServer* server = ::trvtest::XServer::get();                                        \
    if (!server)                                                                                   \
    GTEST_SKIP() << "no X server for the desktop test: " << ::trvtest::XServer::failure()
