#include "common/XServer.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace trvtest {

namespace {

constexpr int kStartGuardMs = 20000;  // against a server that never answers

std::string s_failure;

// A window can go away between the test's looking for it and its asking the server about it (a menu that
// closes, a frame that ends): Xlib's default handler would end the test process for that. The question then
// simply has no answer (an empty capture, an empty rectangle). A toolkit in the same process sets its own.
int noteError(::Display*, XErrorEvent*) { return 0; }
XServer* s_server = nullptr;

}  // namespace

XServer* XServer::get()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto server = std::unique_ptr<XServer>(new XServer);
        std::string error;
        if (server->start(error)) {
            s_server = server.release();
        } else {
            s_failure = error;
            if (server->m_xvfbPid) {
                ::kill(server->m_xvfbPid, SIGTERM);
                ::waitpid(server->m_xvfbPid, nullptr, 0);
            }
        }
    });
    return s_server;
}

const std::string& XServer::failure() { return s_failure; }

bool XServer::start(std::string& error)
{
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) {
        error = "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe for Xvfb";
        return false;
    }
    std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    const char* argv[] = {xvfb, "-displayfd", "3", "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
                          nullptr};
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The server ends with the test process, whichever way that ends: GTK's thread holds a connection to it
        // until the very end, and a server gone first would make GTK end the process with an error.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        if (fds[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(fds[1], 3);
        ::execv(xvfb, const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return false;
    }
    m_xvfbPid = pid;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&ready, 1, kStartGuardMs) > 0) {
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not tell its display number";
        return false;
    }
    std::string display = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // No accessibility bus on a test machine: GTK would wait for it and warn.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    m_displayName = display;
    XSetErrorHandler(noteError);
    m_display = XOpenDisplay(display.c_str());
    int eventBase, errorBase, major, minor;
    if (!m_display || !XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        error = "cannot open " + display + " with XTest";
        return false;
    }
    return true;
}

void XServer::sync() { XSync(m_display, False); }

void XServer::moveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    sync();
}

void XServer::button(unsigned button, bool down)
{
    XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
    sync();
}

void XServer::click(unsigned b, int x, int y)
{
    moveTo(x, y);
    button(b, true);
    button(b, false);
}

void XServer::key(const char* keysymName, bool down)
{
    KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    sync();
}

void XServer::tap(const char* keysymName)
{
    key(keysymName, true);
    key(keysymName, false);
}

plat::Rect XServer::geometry(unsigned long xid)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, xid, &attributes))
        return {};
    int x = 0;
    int y = 0;
    ::Window child;
    XTranslateCoordinates(m_display, xid, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
}

plat::Bitmap XServer::capture(unsigned long xid)
{
    plat::Rect r = geometry(xid);
    XImage* image = XGetImage(m_display, xid, 0, 0, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    plat::Bitmap bitmap(r.width(), r.height(), plat::PixelFormat::Rgb24);
    uint8_t* out = bitmap.data();
    for (int y = 0; y < r.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride()));
        for (int x = 0; x < r.width(); ++x)
            row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
    bitmap.markDirty();
    XDestroyImage(image);
    return bitmap;
}

void XServer::requestClose(unsigned long xid)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, xid, False, NoEventMask, &event);
    sync();
}

void XServer::placeFromOutside(unsigned long xid, const plat::Rect& r)
{
    XMoveResizeWindow(m_display, xid, r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
    sync();
}

}  // namespace trvtest

namespace trvtest {

void XServer::watchMaps()
{
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // What was mapped before now is not what the caller waits for.
    XSync(m_display, True);
}

unsigned long XServer::nextMapped(int guardMs)
{
    return nextEvent(DefaultRootWindow(m_display), guardMs, [this](const XEvent& event) -> unsigned long {
        if (event.type != MapNotify)
            return 0;
        // Toolkits map helper windows off the screen (GTK's 10x10 at -100, -100): not what a user sees.
        XWindowAttributes a;
        if (XGetWindowAttributes(m_display, event.xmap.window, &a) && a.x + a.width > 0 && a.y + a.height > 0)
            return event.xmap.window;
        return 0;
    });
}

unsigned long XServer::nextUnmapped(int guardMs)
{
    return nextEvent(DefaultRootWindow(m_display), guardMs, [](const XEvent& event) -> unsigned long {
        if (event.type == UnmapNotify)
            return event.xunmap.window;
        if (event.type == DestroyNotify)
            return event.xdestroywindow.window;
        return 0;
    });
}

unsigned long XServer::nextEvent(unsigned long heardBy, int guardMs,
                                 const std::function<unsigned long(const XEvent&)>& match)
{
    pollfd ready{ConnectionNumber(m_display), POLLIN, 0};
    for (;;) {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Only what `heardBy` hears (xany.window is the event's window: the root for the structure events of
            // its children, the window itself for its own structure and damage).
            if (event.xany.window != heardBy)
                continue;
            if (unsigned long window = match(event))
                return window;
        }
        if (::poll(&ready, 1, guardMs) <= 0)
            return 0;
    }
}

std::string XServer::PixelWait::why() const
{
    std::string after = "after " + std::to_string(reports) + " change reports";
    if (shown)
        return "shown " + after;
    if (quiet)
        return "no change reported within the guard " + after;
    return "not shown " + after;
}

XServer::PixelWait XServer::waitForPixels(unsigned long xid, const std::function<bool(const plat::Bitmap&)>& shows,
                                          int reports, int guardMs)
{
    PixelWait wait;
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(m_display, &damageEvent, &damageError)) {
        wait.quiet = true;
        return wait;
    }
    // Damage on the window itself (drawing inside it, a child's drawing included) and its structure (moves).
    Damage damage = XDamageCreate(m_display, xid, XDamageReportNonEmpty);
    XSelectInput(m_display, xid, StructureNotifyMask);
    sync();
    // A report is news only when the server made it after the last look began (an event's serial is that of
    // the last request of ours the server had done): what came before is in what that look saw.
    unsigned long lookSerial = 0;
    auto news = [&](const XEvent& event) -> unsigned long {
        if (event.xany.serial < lookSerial)
            return 0;
        if (event.type == damageEvent + XDamageNotify)
            return reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage ? 1 : 0;
        return 1;  // the window moved, or changed its size
    };
    for (;;) {
        // Take what changed before looking, so that a change from now on reports again.
        lookSerial = NextRequest(m_display);
        XDamageSubtract(m_display, damage, None, None);
        sync();
        plat::Bitmap shown = capture(xid);
        if (shown && shows(shown)) {
            wait.shown = true;
            break;
        }
        if (wait.reports >= reports)
            break;
        if (!nextEvent(xid, guardMs, news)) {
            wait.quiet = true;
            break;
        }
        ++wait.reports;
    }
    XDamageDestroy(m_display, damage);
    XSelectInput(m_display, xid, NoEventMask);
    sync();
    return wait;
}

unsigned long XServer::findByTitle(const std::string& title)
{
    ::Window root = DefaultRootWindow(m_display);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(m_display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace trvtest
