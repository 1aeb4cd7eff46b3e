#include "platform/gtk/GtkDesktopWindow.h"

#include "platform/DesktopEvents.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/gtk/GtkKeys.h"
#include "platform/gtk/GtkThread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace plat {

namespace {

// Signal handlers reach the window through its object; the widget is gone before the object is.
template <auto Member, typename... Args>
gboolean forward(GtkWidget*, Args... args, gpointer self)
{
    return (static_cast<GtkDesktopWindow*>(self)->*Member)(args...) ? TRUE : FALSE;
}

uint32_t buttonFlagsOf(guint state)
{
    uint32_t flags = 0;
    if (state & GDK_BUTTON1_MASK)
        flags |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK)
        flags |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK)
        flags |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK)
        flags |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        flags |= MK_CONTROL;
    return flags;
}

struct ButtonMessages {
    uint32_t down = 0;
    uint32_t up = 0;
    uint32_t flag = 0;
};

ButtonMessages buttonMessagesOf(guint button)
{
    switch (button) {
    case 1:
        return {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON};
    case 2:
        return {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON};
    case 3:
        return {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON};
    default:
        return {};
    }
}

bool windowManagerDoesFullscreen()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!GDK_IS_X11_SCREEN(screen))
        return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

std::atomic<bool> s_trackShown{false};

// Whether a window manager (one that speaks the desktop's window hints) runs on the display.
bool windowManagerRuns()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!GDK_IS_X11_SCREEN(screen))
        return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE"));
}

}  // namespace

bool GtkDesktopWindow::trackShownFrames() { return !s_trackShown.exchange(true); }

GtkDesktopWindow::GtkDesktopWindow(WindowHandle handle, GtkThread& gtk)
    : m_handle(handle)
    , m_gtk(gtk)
{
}

GtkDesktopWindow::~GtkDesktopWindow() = default;

bool GtkDesktopWindow::notePresented(const Bitmap& image, const Region& area, uint64_t nowMs)
{
    bool first = m_pending.empty();
    if (first)
        m_pendingSinceMs = nowMs;
    // A resized window composes into a new image, and takePending copies all of one of another size.
    if (m_source.surface() != image.surface())
        m_source = Bitmap::wrap(image.surface());
    m_pending.unite(area);
    return first;
}

void GtkDesktopWindow::takePending()
{
    if (m_pending.empty() || !m_source)
        return;
    Region area = m_pending;
    {
        std::lock_guard guard(m_frameMutex);
        if (!m_frame || m_frame.width() != m_source.width() || m_frame.height() != m_source.height()) {
            m_frame = Bitmap(m_source.width(), m_source.height(), PixelFormat::Rgb24);
            area = Region(m_source.rect());
        }
        cairo_t* cr = cairo_create(m_frame.surface());
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, m_source.surface(), 0, 0);
        for (const Rect& r : area.rects())
            cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(m_frame.surface());
        ++m_frameSerial;
    }
    m_pending = Region();
    // The image belongs to the window; holding it would keep a replaced one alive.
    m_source = Bitmap();
    m_gtk.run([self = shared_from_this(), area] { self->redraw(area); });
}

void GtkDesktopWindow::apply(const TopLevelState& state, GtkWidget* owner, bool modal)
{
    if (!m_created)
        create(state);
    GtkWindow* window = GTK_WINDOW(m_window);
    if (!m_created || state.title != m_state.title)
        gtk_window_set_title(window, state.title.c_str());
    gtk_window_set_transient_for(window, owner ? GTK_WINDOW(owner) : nullptr);
    // A modal window blocks only its own group: an owner and the windows it owns, never the other
    // top-level windows of the process.
    GtkWindowGroup* group = owner ? gtk_window_get_group(GTK_WINDOW(owner)) : m_group;
    if (group && gtk_window_get_group(window) != group)
        gtk_window_group_add_window(group, window);
    gtk_window_set_modal(window, modal ? TRUE : FALSE);
    if (state.icon && (!m_created || state.icon != m_state.icon)) {
        const Bitmap& icon = *state.icon;
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(icon.surface(), 0, 0, icon.width(), icon.height());
        if (pixbuf) {
            gtk_window_set_icon(window, pixbuf);
            g_object_unref(pixbuf);
        }
    }
    if (!m_created || state.rect != m_placed) {
        m_placed = state.rect;
        m_placing = true;
        gtk_window_move(window, state.rect.left, state.rect.top);
        gtk_window_resize(window, std::max(1, state.rect.width()), std::max(1, state.rect.height()));
        // The frame that carries the request out ends in onAfterPaint, whatever else it draws.
        if (GdkWindow* gdkWindow = gtk_widget_get_window(m_window))
            gdk_frame_clock_request_phase(gdk_window_get_frame_clock(gdkWindow), GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    }
    if ((!m_created || state.fullscreen != m_state.fullscreen) && windowManagerDoesFullscreen()) {
        // The platform has already placed the window over the screen; this only asks a window manager to
        // drop the decoration. Without one GDK would place the window itself, against the platform.
        if (state.fullscreen)
            gtk_window_fullscreen(window);
        else if (m_created)
            gtk_window_unfullscreen(window);
    }
    const bool appears = state.visible && (!m_created || !m_state.visible);
    if (!m_created || state.visible != m_state.visible) {
        if (state.visible)
            gtk_widget_show_all(m_window);
        else
            gtk_widget_hide(m_window);
    }
    // A window that appears, or goes fullscreen, comes to the top, as on Windows: without a window manager
    // the desktop keeps the order windows were first mapped in, and a fullscreen frame mapped a moment before
    // its owner was shown again stayed beneath it.
    if (state.visible && (appears || (state.fullscreen && !m_state.fullscreen))) {
        if (GdkWindow* gdkWindow = gtk_widget_get_window(m_window))
            gdk_window_raise(gdkWindow);
    }
    m_state = state;
    m_created = true;
}

void GtkDesktopWindow::create(const TopLevelState& state)
{
    m_window = gtk_window_new(state.role == WindowRole::Popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    m_group = gtk_window_group_new();
    if (state.role == WindowRole::Dialog)
        gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    // The window's size comes from the platform; the drawing area asks for nothing.
    gtk_window_set_default_size(GTK_WINDOW(m_window), std::max(1, state.rect.width()), std::max(1, state.rect.height()));
    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_widget_add_events(m_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(m_window), m_area);

    g_signal_connect(m_area, "draw", G_CALLBACK((forward<&GtkDesktopWindow::onDraw, void*>)), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK((forward<&GtkDesktopWindow::onButton, void*>)), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK((forward<&GtkDesktopWindow::onButton, void*>)),
                     this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK((forward<&GtkDesktopWindow::onMotion, void*>)), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK((forward<&GtkDesktopWindow::onCrossing, void*>)),
                     this);
    g_signal_connect(m_area, "scroll-event", G_CALLBACK((forward<&GtkDesktopWindow::onScroll, void*>)), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK((forward<&GtkDesktopWindow::onKey, void*>)), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK((forward<&GtkDesktopWindow::onKey, void*>)), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<GtkDesktopWindow*>(self)->onFocus(true);
                     }),
                     this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<GtkDesktopWindow*>(self)->onFocus(false);
                     }),
                     this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<GtkDesktopWindow*>(self)->onConfigure();
                     }),
                     this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         // The platform decides: WM_CLOSE reaches the window, which may or may not go.
                         desktopCloseRequested(static_cast<GtkDesktopWindow*>(self)->handle());
                         return TRUE;
                     }),
                     this);
    g_signal_connect(m_area, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<GtkDesktopWindow*>(self)->onRealize();
                     }),
                     this);

    // Text typed through the desktop's input method (compose keys, non-Latin scripts) arrives whole here.
    m_im = gtk_im_multicontext_new();
    g_signal_connect(m_im, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                         static_cast<GtkDesktopWindow*>(self)->onCommit(text);
                     }),
                     this);
}

void GtkDesktopWindow::onRealize()
{
    GdkWindow* gdkWindow = gtk_widget_get_window(m_area);
    gtk_im_context_set_client_window(m_im, gdkWindow);
    if (m_cursor)
        gdk_window_set_cursor(gdkWindow, m_cursor);
    GdkWindow* top = gtk_widget_get_window(m_window);
    if (top && !m_frameClock) {
        m_frameClock = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(top)));
        g_signal_connect(m_frameClock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                             static_cast<GtkDesktopWindow*>(self)->onAfterPaint();
                         }),
                         this);
        gdk_frame_clock_request_phase(m_frameClock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    }
    if (top && GDK_IS_X11_WINDOW(top)) {
        std::lock_guard guard(m_shownMutex);
        m_nativeId = GDK_WINDOW_XID(top);
    }
}

void GtkDesktopWindow::destroyWidget()
{
    if (m_im) {
        g_signal_handlers_disconnect_by_data(m_im, this);
        gtk_im_context_set_client_window(m_im, nullptr);
        g_object_unref(m_im);
        m_im = nullptr;
    }
    if (m_frameClock) {
        g_signal_handlers_disconnect_by_data(m_frameClock, this);
        g_object_unref(m_frameClock);
        m_frameClock = nullptr;
    }
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_area, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
        m_window = nullptr;
        m_area = nullptr;
    }
    if (m_group) {
        g_object_unref(m_group);
        m_group = nullptr;
    }
    {
        std::lock_guard guard(m_shownMutex);
        m_nativeId = 0;
    }
    m_shownChanged.notify_all();
}

void GtkDesktopWindow::redraw(const Region& area)
{
    if (!m_area)
        return;
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : area.rects()) {
        cairo_rectangle_int_t rect{r.left, r.top, r.width(), r.height()};
        cairo_region_union_rectangle(region, &rect);
    }
    gtk_widget_queue_draw_region(m_area, region);
    cairo_region_destroy(region);
}

bool GtkDesktopWindow::onDraw(void* context)
{
    auto* cr = static_cast<cairo_t*>(context);
    uint64_t serial = 0;
    {
        std::lock_guard guard(m_frameMutex);
        int width = gtk_widget_get_allocated_width(m_area);
        int height = gtk_widget_get_allocated_height(m_area);
        // What the frame does not cover (none yet, or the desktop made the window larger) is black.
        if (!m_frame || m_frame.width() < width || m_frame.height() < height) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
        }
        if (m_frame) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, m_frame.surface(), 0, 0);
            cairo_rectangle(cr, 0, 0, m_frame.width(), m_frame.height());
            cairo_fill(cr);
        }
        serial = m_frameSerial;
    }
    if (!s_trackShown.load())
        return true;
    // The frame reaches the server after this handler, when GTK ends the frame; a round trip afterwards tells
    // that the server has the pixels.
    auto* pending = new std::pair<std::weak_ptr<GtkDesktopWindow>, uint64_t>(weak_from_this(), serial);
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<std::pair<std::weak_ptr<GtkDesktopWindow>, uint64_t>*>(data);
            if (auto self = p->first.lock())
                self->shown(p->second);
            return G_SOURCE_REMOVE;
        },
        pending, +[](gpointer data) { delete static_cast<std::pair<std::weak_ptr<GtkDesktopWindow>, uint64_t>*>(data); });
    return true;
}

void GtkDesktopWindow::shown(uint64_t serial)
{
    gdk_display_sync(gdk_display_get_default());
    // GTK draws a new window before the server has mapped it; that drawing went nowhere, and the window's
    // first exposure draws it again.
    GdkWindow* top = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (!top || (gdk_window_get_state(top) & GDK_WINDOW_STATE_WITHDRAWN))
        return;
    // Nor is a frame shown while the window is not yet where the platform put it: GTK moves and resizes a
    // window after it has drawn, and draws it again at its new size.
    Rect onScreen = serverRect(top);
    if (onScreen != m_state.rect)
        return;
    {
        std::lock_guard guard(m_shownMutex);
        m_shownSerial = std::max(m_shownSerial, serial);
        m_shownRect = onScreen;
        m_drawnOnScreen = true;
    }
    m_shownChanged.notify_all();
}

Rect GtkDesktopWindow::serverRect(void* gdkWindow) const
{
    auto* top = static_cast<GdkWindow*>(gdkWindow);
    int x = 0;
    int y = 0;
    // GDK's own figures run ahead of the server's while a resize is on its way: ask the server.
    if (GDK_IS_X11_WINDOW(top)) {
        ::Display* display = GDK_WINDOW_XDISPLAY(top);
        ::Window window = GDK_WINDOW_XID(top);
        XWindowAttributes attributes;
        ::Window child;
        if (XGetWindowAttributes(display, window, &attributes) &&
            XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
            return {x, y, x + attributes.width, y + attributes.height};
        return {};
    }
    gdk_window_get_origin(top, &x, &y);
    return {x, y, x + gdk_window_get_width(top), y + gdk_window_get_height(top)};
}

uint64_t GtkDesktopWindow::frameSerial() const
{
    std::lock_guard guard(m_frameMutex);
    return m_frameSerial;
}

bool GtkDesktopWindow::waitForShown(uint64_t serial, const Rect& rect, uint32_t guardMs) const
{
    std::unique_lock lock(m_shownMutex);
    return m_shownChanged.wait_for(lock, std::chrono::milliseconds(guardMs), [&] {
        return m_drawnOnScreen && m_shownSerial >= serial && m_shownRect == rect;
    });
}

unsigned long GtkDesktopWindow::nativeId() const
{
    std::lock_guard guard(m_shownMutex);
    return m_nativeId;
}

void GtkDesktopWindow::setCursor(GdkCursor* cursor)
{
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    if (m_area && gtk_widget_get_realized(m_area))
        gdk_window_set_cursor(gtk_widget_get_window(m_area), cursor);
}

Point GtkDesktopWindow::clientPoint(double x, double y) const
{
    return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
}

bool GtkDesktopWindow::onButton(void* e)
{
    auto* event = static_cast<GdkEventButton*>(e);
    ButtonMessages messages = buttonMessagesOf(event->button);
    // GDK's own double and triple presses come besides the plain ones: the plain ones are counted here.
    if (!messages.down || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE))
        return true;
    Point at = clientPoint(event->x, event->y);
    if (event->type == GDK_BUTTON_RELEASE) {
        injectMouse(m_handle, at, messages.up, buttonFlagsOf(event->state) & ~messages.flag);
        return true;
    }
    gtk_widget_grab_focus(m_area);
    GtkSettings* settings = gtk_widget_get_settings(m_area);
    gint doubleClickMs = 400;
    gint doubleClickDistance = 5;
    g_object_get(settings, "gtk-double-click-time", &doubleClickMs, "gtk-double-click-distance",
                 &doubleClickDistance, nullptr);
    uint32_t flags = buttonFlagsOf(event->state) | messages.flag;
    bool isDouble = !m_lastPress.wasDouble && m_lastPress.button == event->button &&
                    event->time - m_lastPress.timeMs <= static_cast<uint32_t>(doubleClickMs) &&
                    std::abs(at.x - m_lastPress.at.x) <= doubleClickDistance &&
                    std::abs(at.y - m_lastPress.at.y) <= doubleClickDistance;
    if (isDouble)
        injectDoubleClick(m_handle, at, messages.down, flags);
    else
        injectMouse(m_handle, at, messages.down, flags);
    m_lastPress = {event->button, event->time, at, isDouble};
    return true;
}

bool GtkDesktopWindow::onMotion(void* e)
{
    auto* event = static_cast<GdkEventMotion*>(e);
    injectMouse(m_handle, clientPoint(event->x, event->y), WM_MOUSEMOVE, buttonFlagsOf(event->state));
    return true;
}

bool GtkDesktopWindow::onCrossing(void* e)
{
    auto* event = static_cast<GdkEventCrossing*>(e);
    // Leaving into a child GDK window, or a grab moving, is not the pointer leaving the window.
    if (event->mode == GDK_CROSSING_NORMAL && event->detail != GDK_NOTIFY_INFERIOR)
        mouseLeftTopLevel(m_handle);
    return false;
}

bool GtkDesktopWindow::onScroll(void* e)
{
    auto* event = static_cast<GdkEventScroll*>(e);
    constexpr int kNotch = 120;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = kNotch;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -kNotch;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        delta = static_cast<int>(std::lround(-event->delta_y * kNotch));
    if (delta)
        injectWheel(m_handle, clientPoint(event->x, event->y), delta, buttonFlagsOf(event->state));
    return true;
}

bool GtkDesktopWindow::onKey(void* e)
{
    auto* event = static_cast<GdkEventKey*>(e);
    bool press = event->type == GDK_KEY_PRESS;
    uint32_t vk = virtualKeyOf(event->keyval);
    bool modifier = vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU;
    bool shortcut = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
    // Text goes through the input method. A key still comes as a key, first, as on Windows (WM_KEYDOWN,
    // WM_CHAR, WM_KEYUP), marked so that the loop's translation does not type it a second time; the character
    // of a key the input method leaves alone (Esc, Return, Backspace) is typed here. Shortcuts and modifiers
    // come as plain keys.
    bool typed = false;
    if (!modifier && !shortcut) {
        m_filtering = true;
        m_filtered.clear();
        typed = gtk_im_context_filter_keypress(m_im, event);
        m_filtering = false;
    }
    if (shortcut || modifier) {
        if (vk)
            injectKey(press ? WM_KEYDOWN : WM_KEYUP, vk, KeyText::Translate, m_handle);
        return true;
    }
    // The character follows its key at once, before the key goes up, whoever types it.
    if (vk)
        injectKey(press ? WM_KEYDOWN : WM_KEYUP, vk, KeyText::Typed, m_handle);
    if (typed && !m_filtered.empty())
        injectText(m_filtered, m_handle);
    else if (!typed && press && translatedCharacter(vk))
        injectKey(WM_CHAR, translatedCharacter(vk), KeyText::Translate, m_handle);
    m_filtered.clear();
    return true;
}

void GtkDesktopWindow::onCommit(const char* text)
{
    if (!text || !*text)
        return;
    // Text the key being filtered typed comes after that key; an input method's own (a composed sequence
    // ended elsewhere, a pasted candidate) at once.
    if (m_filtering)
        m_filtered += text;
    else
        injectText(text, m_handle);
}

bool GtkDesktopWindow::onFocus(bool in)
{
    if (in)
        gtk_im_context_focus_in(m_im);
    else
        gtk_im_context_focus_out(m_im);
    desktopActivated(m_handle, in);
    return false;
}

bool GtkDesktopWindow::onConfigure()
{
    GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
    if (!gdkWindow)
        return false;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    Rect now{x, y, x + gdk_window_get_width(gdkWindow), y + gdk_window_get_height(gdkWindow)};
    if (m_placing) {
        // GTK moves and resizes in separate steps, and the steps are no news to the platform. Our request is
        // done when the desktop confirms it, or at the end of GTK's frame (settle).
        if (now == m_placed)
            placed(now);
        return false;
    }
    // The desktop confirming what the platform asked is no news.
    if (now != m_placed) {
        m_placed = now;
        desktopMoved(m_handle, now);
    }
    placed(now);
    return false;
}

void GtkDesktopWindow::onAfterPaint()
{
    if (!m_placing || !m_window)
        return;
    GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
    if (!gdkWindow)
        return;
    // GTK sent its move and resize in this frame's layout; after a round trip the server has done them. Without
    // a window manager that is final: anything else is the desktop's own choice. With one, its decision comes
    // as a configure event of its own.
    gdk_display_sync(gdk_display_get_default());
    Rect now = serverRect(gdkWindow);
    if (now == m_placed) {
        placed(now);
    } else if (!windowManagerRuns()) {
        m_placing = false;
        m_placed = now;
        desktopMoved(m_handle, now);
    }
}

void GtkDesktopWindow::placed(const Rect& onScreen)
{
    m_placing = false;
    // A window that only moved is not drawn again: what is shown is still shown, at its new place.
    {
        std::lock_guard guard(m_shownMutex);
        if (!m_drawnOnScreen)
            return;
        m_shownRect = onScreen;
    }
    m_shownChanged.notify_all();
}

}  // namespace plat
