/*
 * Helpers shared by the window tests. MessageLog keeps every message a procedure receives,
 * together with the id of the thread it arrived on, under a mutex so that procedures running on
 * other threads can add to it. loggingProc joins a log to a procedure that still passes every
 * message to defWindowProc, and makeWindow builds the CreateParams for the "TEST" class.
 * samePixels compares two bitmaps, and ScopedWindow destroys its window when the test's scope
 * ends.
 */
#pragma once

#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace plat::test {

// One received message, with the id of the thread that ran the procedure, taken when it was added.
struct Recorded {
    WindowHandle window;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t threadId = 0;
};

// Messages seen by window procedures, from any thread.
class MessageLog {
public:
    void add(WindowHandle w, uint32_t m, WParam wp, LParam lp)
    {
        std::lock_guard guard(m_mutex);
        m_entries.push_back({w, m, wp, lp, currentThreadId()});
    }
    std::vector<Recorded> entries() const
    {
        std::lock_guard guard(m_mutex);
        // Returns a copy, so callers can walk the entries without holding the lock while
        // procedures add more.
        return m_entries;
    }
    std::vector<Recorded> of(uint32_t message) const
    {
        std::vector<Recorded> out;
        // Filters a snapshot taken under a single lock; messages added meanwhile are not seen.
        for (const Recorded& r : entries())
            if (r.message == message)
                out.push_back(r);
        return out;
    }
    size_t count(uint32_t message, WindowHandle w = {}) const
    {
        auto all = of(message);
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const Recorded& r) { return !w || r.window == w; }));
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_entries;
};

// A procedure that logs every message and leaves it to the default handling.
inline WindowProc loggingProc(MessageLog& log)
{
    // Captures the log by reference: the log must outlive every window that uses this procedure.
    return [&log](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        log.add(w, m, wp, lp);
        return defWindowProc(w, m, wp, lp);
    };
}

inline WindowHandle makeWindow(WindowHandle parent, Rect rect, uint32_t style, WindowProc proc, int id = 0)
{
    CreateParams p;
    p.className = "TEST";
    p.parent = parent;
    p.rect = rect;
    p.style = style;
    p.proc = std::move(proc);
    p.id = id;
    return createWindow(p);
}

// Whether two images hold the same pixels.
inline bool samePixels(const Bitmap& a, const Bitmap& b)
{
    // Images of different size never match; otherwise the comparison stops at the first differing
    // pixel.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// WM_DRAWITEM's fields, kept past the message.
struct DrawnItem {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    WindowHandle item;
    Rect rect;
};

// Destroys the window at the end of a test, whatever the test did with it.
class ScopedWindow {
public:
    explicit ScopedWindow(WindowHandle w) : m_window(w) {}
    // If the test already destroyed the window, this call only gets false back, as Window_test
    // checks for dead handles.
    ~ScopedWindow() { destroyWindow(m_window); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    WindowHandle get() const { return m_window; }
    operator WindowHandle() const { return m_window; }

private:
    WindowHandle m_window;
};

}  // namespace plat::test
