#pragma once

#include "platform/Backend.h"
#include "platform/Bitmap.h"
#include "platform/Region.h"
#include "platform/Types.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkIMContext GtkIMContext;
typedef struct _GdkCursor GdkCursor;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _GtkWindowGroup GtkWindowGroup;

namespace plat {

class GtkThread;

// One top-level window of the platform on the desktop: a GtkWindow whose drawing area shows the window's last
// whole frame, and whose events reach the platform as its input and desktop events.
//
// Threads: the frame is copied in on the platform window's owner thread (takePending) and drawn on the GTK
// thread, under m_frameMutex; everything else belongs to one side, as marked.
class GtkDesktopWindow : public std::enable_shared_from_this<GtkDesktopWindow> {
public:
    GtkDesktopWindow(WindowHandle handle, GtkThread& gtk);
    ~GtkDesktopWindow();
    GtkDesktopWindow(const GtkDesktopWindow&) = delete;
    GtkDesktopWindow& operator=(const GtkDesktopWindow&) = delete;

    WindowHandle handle() const { return m_handle; }

    // --- owner thread of the platform window ---
    // Notes that `area` of `image` changed; true when it is the first change since the last frame.
    bool notePresented(const Bitmap& image, const Region& area, uint64_t nowMs);
    uint64_t pendingSinceMs() const { return m_pendingSinceMs; }
    // Copies what changed into the frame and asks the GTK thread to show it.
    void takePending();

    // --- GTK thread ---
    // Creates the GtkWindow on the first call; `owner` is the owner's GtkWindow, if it has one.
    void apply(const TopLevelState& state, GtkWidget* owner, bool modal);
    void redraw(const Region& area);
    void destroyWidget();
    void setCursor(GdkCursor* cursor);
    GtkWidget* widget() const { return m_window; }
    const TopLevelState& state() const { return m_state; }

    // Any thread: the frames copied in so far, and a wait until the window is on screen at `rect` and the
    // display server has the pixels of frame `serial` there (false after `guardMs` real time, a guard against
    // a hang).
    uint64_t frameSerial() const;
    bool waitForShown(uint64_t serial, const Rect& rect, uint32_t guardMs) const;
    // Any thread. Knowing when a frame is on screen costs round trips to the server after each draw: only done
    // once someone waits for it (tests, benchmarks). True when this call turned it on.
    static bool trackShownFrames();
    // Any thread: the X window id of the GtkWindow once it is on screen, else 0.
    unsigned long nativeId() const;

private:
    void create(const TopLevelState& state);
    void shown(uint64_t serial);
    Rect serverRect(void* gdkWindow) const;
    bool onDraw(void* cr);
    bool onButton(void* event);
    bool onMotion(void* event);
    bool onCrossing(void* event);
    bool onScroll(void* event);
    bool onKey(void* event);
    bool onFocus(bool in);
    bool onConfigure();
    void onAfterPaint();
    // Our move or resize is done (the window is at `onScreen`).
    void placed(const Rect& onScreen);
    void onCommit(const char* text);
    void onRealize();
    Point clientPoint(double x, double y) const;

    const WindowHandle m_handle;
    GtkThread& m_gtk;

    // Owner thread of the platform window.
    Bitmap m_source;  // the composed image that changed
    Region m_pending;
    uint64_t m_pendingSinceMs = 0;

    mutable std::mutex m_frameMutex;
    Bitmap m_frame;  // guarded by m_frameMutex: the last whole frame
    uint64_t m_frameSerial = 0;  // guarded by m_frameMutex

    // GTK thread.
    GtkWidget* m_window = nullptr;
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    GtkWindowGroup* m_group = nullptr;  // the group of the windows this one owns, while it has no owner
    bool m_filtering = false;  // a key is being handed to the input method
    std::string m_filtered;    // what it typed meanwhile
    GdkCursor* m_cursor = nullptr;
    TopLevelState m_state;
    bool m_created = false;
    Rect m_placed;  // the rectangle last asked of or reported by the desktop
    bool m_placing = false;        // a move or resize of ours is on its way
    GdkFrameClock* m_frameClock = nullptr;
    struct Press {
        unsigned button = 0;
        uint32_t timeMs = 0;
        Point at;
        bool wasDouble = false;
    } m_lastPress;

    mutable std::mutex m_shownMutex;
    mutable std::condition_variable m_shownChanged;
    uint64_t m_shownSerial = 0;      // guarded by m_shownMutex
    bool m_drawnOnScreen = false;    // guarded by m_shownMutex: drawn once the server had mapped the window
    Rect m_shownRect;                // guarded by m_shownMutex: where the last frame shown is
    unsigned long m_nativeId = 0;    // guarded by m_shownMutex
};

}  // namespace plat
