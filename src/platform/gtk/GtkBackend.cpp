/*
 * Keeps a mutex-guarded map from platform top-level handles to GtkDesktopWindow objects and
 * forwards the platform's drawing, state, cursor, clipboard and dialog requests to GTK. A window's
 * entry is created on its first present or state change and removed when it is destroyed.
 * Presented areas build up per window, and a thread-local list lets each window thread copy its
 * frames once, when it goes idle. Work that touches GTK goes to GTK's thread, through m_gtk->run
 * when the caller does not wait or m_gtk->call when it needs a result. m_cursor and m_cursorName
 * are only touched on GTK's thread.
 */
#include "platform/gtk/GtkBackend.h"

#include "platform/Clock.h"
#include "platform/TopLevel.h"
#include "platform/Window.h"
#include "platform/gtk/GtkDesktopWindow.h"
#include "platform/gtk/GtkDialogs.h"
#include "platform/gtk/GtkPopupMenu.h"
#include "platform/gtk/GtkThread.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

constexpr int kMaxRedrawSide = 32767;  // all of any window

// The windows of this thread whose frame changed since the thread was last idle.
thread_local std::vector<std::shared_ptr<GtkDesktopWindow>> t_pending;

// Hand ids map to "pointer", and any id not listed maps to "default". Each result is a string
// literal, so setCursor can keep the pointer in m_cursorName without owning it.
const char* cursorNameOf(int cursorId)
{
    constexpr int kIdcIbeam = 32513;
    constexpr int kIdcWait = 32514;
    constexpr int kIdcHand = 32649;
    constexpr int kLayoutHand = 106;  // the layout's own hand cursor resource
    switch (cursorId) {
    case kIdcHand:
    case kLayoutHand:
        return "pointer";
    case kIdcWait:
        return "wait";
    case kIdcIbeam:
        return "text";
    default:
        return "default";
    }
}

}  // namespace

// A variable that is set but empty counts as unset. Only the environment is checked here; whether
// the display really opens is left to GtkThread::start.
bool GtkBackend::displayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// On failure GtkThread::start fills `error` itself, so the only message set here is the one for a
// missing display.
std::unique_ptr<GtkBackend> GtkBackend::open(std::string& error)
{
    if (!displayAvailable()) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    std::unique_ptr<GtkThread> gtk = GtkThread::start(error);
    if (!gtk)
        return nullptr;
    return std::unique_ptr<GtkBackend>(new GtkBackend(std::move(gtk)));
}

GtkBackend::GtkBackend(std::unique_ptr<GtkThread> gtk)
    : m_gtk(std::move(gtk))
{
}

// Backends are never destroyed while windows may report to them (setBackend keeps replaced ones).
GtkBackend::~GtkBackend() = default;

// The result is a shared copy, so the window stays alive while the caller uses it even if
// topLevelDestroyed erases it at the same moment.
std::shared_ptr<GtkDesktopWindow> GtkBackend::find(WindowHandle topLevel) const
{
    std::lock_guard guard(m_mutex);
    auto it = m_windows.find(topLevel.value);
    return it == m_windows.end() ? nullptr : it->second;
}

// operator[] inserts an empty slot, and the slot is filled under the same lock. Two threads that
// present the same new handle therefore get one window.
std::shared_ptr<GtkDesktopWindow> GtkBackend::findOrAdd(WindowHandle topLevel)
{
    std::lock_guard guard(m_mutex);
    std::shared_ptr<GtkDesktopWindow>& window = m_windows[topLevel.value];
    if (!window)
        window = std::make_shared<GtkDesktopWindow>(topLevel, *m_gtk);
    return window;
}

// notePresented returns true only when the window had nothing pending, so the window joins
// t_pending once per cycle. Example: presents at 0, 20 and 45 ms. The present at 0 pushes the
// window, the one at 20 does nothing, and at 45 ms 45 − 0 ≥ 40, so the frame is copied at once.
// The window can then sit in t_pending twice, and takePending returns early when nothing is
// pending.
void GtkBackend::present(WindowHandle topLevel, const Bitmap& image, const Region& area)
{
    std::shared_ptr<GtkDesktopWindow> window = findOrAdd(topLevel);
    uint64_t now = clock().nowMs();
    if (window->notePresented(image, area, now))
        t_pending.push_back(window);
    else if (now - window->pendingSinceMs() >= kMaxFrameDelayMs)
        window->takePending();
}

// Because t_pending is thread_local, only the windows this thread presented are copied, and on
// this thread. Swapping leaves the list empty before any copy starts.
void GtkBackend::threadIdle()
{
    if (t_pending.empty())
        return;
    std::vector<std::shared_ptr<GtkDesktopWindow>> pending;
    pending.swap(t_pending);
    for (const std::shared_ptr<GtkDesktopWindow>& window : pending)
        window->takePending();
}

// The entry is created on the calling thread, so find sees it right away, while GTK's thread
// applies a copy of the state later.
void GtkBackend::topLevelChanged(WindowHandle topLevel, const TopLevelState& state)
{
    std::shared_ptr<GtkDesktopWindow> window = findOrAdd(topLevel);
    m_gtk->run([this, window, state] { applyState(window, state); });
}

// Runs on GTK's thread. A dialog is modal only when its owner exists, has a widget and is
// disabled. Owned windows are collected under the lock but re-applied outside it, because modalOf
// and ownerWidget call find, which takes the same non-recursive mutex.
void GtkBackend::applyState(const std::shared_ptr<GtkDesktopWindow>& window, const TopLevelState& state)
{
    auto modalOf = [this](const TopLevelState& s) {
        // The platform makes a dialog modal by disabling its owner.
        std::shared_ptr<GtkDesktopWindow> owner = s.owner ? find(s.owner) : nullptr;
        return s.role == WindowRole::Dialog && owner && owner->widget() && !owner->state().enabled;
    };
    auto ownerWidget = [this](const TopLevelState& s) { return static_cast<GtkWidget*>(widgetOf(s.owner)); };
    // A window new to GTK shows the cursor every window shows once it is realized; later cursors reach it
    // through setCursor.
    if (!window->widget())
        window->setCursor(static_cast<GdkCursor*>(m_cursor));
    window->apply(state, ownerWidget(state), modalOf(state));
    // The owner's state decides its dialogs' modality.
    std::vector<std::shared_ptr<GtkDesktopWindow>> owned;
    {
        std::lock_guard guard(m_mutex);
        for (auto& [value, other] : m_windows)
            if (other != window && other->widget() && other->state().owner == window->handle())
                owned.push_back(other);
    }
    for (const std::shared_ptr<GtkDesktopWindow>& other : owned)
        other->apply(other->state(), ownerWidget(other->state()), modalOf(other->state()));
}

// A null handle returns nullptr without locking, and so does a window whose widget does not exist
// yet.
void* GtkBackend::widgetOf(WindowHandle topLevel) const
{
    std::shared_ptr<GtkDesktopWindow> window = topLevel ? find(topLevel) : nullptr;
    return window ? window->widget() : nullptr;
}

// The entry leaves the map at once, so a later present of the same handle makes a fresh window.
// The lambda's copy keeps the object alive until its widget is destroyed on GTK's thread.
void GtkBackend::topLevelDestroyed(WindowHandle topLevel)
{
    std::shared_ptr<GtkDesktopWindow> window;
    {
        std::lock_guard guard(m_mutex);
        auto it = m_windows.find(topLevel.value);
        if (it == m_windows.end())
            return;
        window = std::move(it->second);
        m_windows.erase(it);
    }
    m_gtk->run([window] { window->destroyWidget(); });
}

// Because names are compared rather than ids, switching between two ids that share a name, such as
// the two hand ids, returns early. A window without a widget stores the new cursor and sets it
// when it is realized.
void GtkBackend::setCursor(int cursorId)
{
    m_gtk->run([this, cursorId] {
        // Several of the platform's cursors are one and the same here.
        const char* name = cursorNameOf(cursorId);
        if (m_cursor && std::strcmp(name, m_cursorName) == 0)
            return;
        GdkCursor* cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name);
        if (m_cursor)
            g_object_unref(m_cursor);
        m_cursor = cursor;
        m_cursorName = name;
        std::vector<std::shared_ptr<GtkDesktopWindow>> windows;
        {
            std::lock_guard guard(m_mutex);
            for (auto& [value, window] : m_windows)
                windows.push_back(window);
        }
        for (const std::shared_ptr<GtkDesktopWindow>& window : windows)
            window->setCursor(cursor);
    });
}

// windowOwner is read on the calling thread. Inside GTK's thread, the monitor is chosen from the
// first of the window and its owner that is mapped, then the primary monitor, then monitor 0, then
// a fixed rectangle. Geometry x=1920, y=0, w=1280, h=1024 gives {1920, 0, 3200, 1024}.
Rect GtkBackend::screenRect(WindowHandle topLevel) const
{
    WindowHandle owner = topLevel ? windowOwner(topLevel) : WindowHandle{};
    return m_gtk->call<Rect>([this, topLevel, owner] {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        for (WindowHandle candidate : {topLevel, owner}) {
            auto* widget = static_cast<GtkWidget*>(widgetOf(candidate));
            GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
            if (gdkWindow && gtk_widget_get_mapped(widget)) {
                monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
                break;
            }
        }
        if (!monitor)
            monitor = gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return Rect{0, 0, 1024, 768};
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        return Rect{g.x, g.y, g.x + g.width, g.y + g.height};
    });
}

void GtkBackend::movePointer(Point screen)
{
    m_gtk->run([screen] {
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (pointer)
            gdk_device_warp(pointer, gdk_display_get_default_screen(display), screen.x, screen.y);
    });
}

// The caller blocks until GTK's thread returns the text. A null result, meaning no text, becomes
// an empty string.
std::string GtkBackend::clipboardText()
{
    return m_gtk->call<std::string>([] {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string result = text ? text : "";
        g_free(text);
        return result;
    });
}

void GtkBackend::setClipboardText(const std::string& utf8)
{
    m_gtk->run([utf8] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.data(), static_cast<gint>(utf8.size()));
    });
}

// Each chooser below follows this pattern: the owner's widget is looked up on GTK's thread when
// the request is shown, and a null owner gives no parent widget.
void GtkBackend::showPopupMenu(const MenuRequest& request, std::shared_ptr<UiReply<uint32_t>> reply)
{
    m_gtk->run([this, request, reply] {
        showGtkPopupMenu(*m_gtk, request, static_cast<GtkWidget*>(widgetOf(request.owner)), reply);
    });
}

void GtkBackend::showMessageBox(const MessageBoxRequest& request, std::shared_ptr<UiReply<int>> reply)
{
    m_gtk->run([this, request, reply] {
        showGtkMessageBox(*m_gtk, request, static_cast<GtkWidget*>(widgetOf(request.owner)), reply);
    });
}

void GtkBackend::showSaveFileChooser(const SaveFileRequest& request,
                                     std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    m_gtk->run([this, request, reply] {
        showGtkSaveFileChooser(*m_gtk, request, static_cast<GtkWidget*>(widgetOf(request.owner)), reply);
    });
}

void GtkBackend::showFolderChooser(const FolderRequest& request,
                                   std::shared_ptr<UiReply<std::optional<std::string>>> reply)
{
    m_gtk->run([this, request, reply] {
        showGtkFolderChooser(*m_gtk, request, static_cast<GtkWidget*>(widgetOf(request.owner)), reply);
    });
}

void GtkBackend::showColourChooser(const ColourRequest& request,
                                   std::shared_ptr<UiReply<std::optional<ColorRef>>> reply)
{
    m_gtk->run([this, request, reply] {
        showGtkColourChooser(*m_gtk, request, static_cast<GtkWidget*>(widgetOf(request.owner)), reply);
    });
}

// An unknown handle yields 0.
uint64_t GtkBackend::frameSerial(WindowHandle topLevel) const
{
    std::shared_ptr<GtkDesktopWindow> window = find(topLevel);
    return window ? window->frameSerial() : 0;
}

// trackShownFrames is true only on its first call in the process, so only the first wait forces a
// full redraw. The window must then be shown at plat::screenRect(topLevel).
bool GtkBackend::waitForShown(WindowHandle topLevel, uint64_t serial, uint32_t guardMs) const
{
    std::shared_ptr<GtkDesktopWindow> window = find(topLevel);
    if (!window)
        return false;
    // What was drawn before anyone asked was not followed to the screen: drawn again, it is.
    if (GtkDesktopWindow::trackShownFrames())
        m_gtk->run([window] { window->redraw(Region(Rect{0, 0, kMaxRedrawSide, kMaxRedrawSide})); });
    return window->waitForShown(serial, plat::screenRect(topLevel), guardMs);
}

unsigned long GtkBackend::nativeWindowId(WindowHandle topLevel) const
{
    std::shared_ptr<GtkDesktopWindow> window = find(topLevel);
    return window ? window->nativeId() : 0;
}

// Capturing `work` by reference holds only because call waits. The int result exists only to
// satisfy call.
void GtkBackend::runAndWait(std::function<void()> work)
{
    m_gtk->call<int>([&work] {
        work();
        return 0;
    });
}

}  // namespace plat
