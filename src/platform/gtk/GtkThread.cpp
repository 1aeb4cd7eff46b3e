#include "platform/gtk/GtkThread.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace plat {

namespace {

gboolean runWork(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void dropWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The one GTK thread of the process, ended before the process unloads its libraries: GTK's thread must not be
// inside Xlib while Xlib's own destructors run.
GtkThread* s_running = nullptr;

void endAtExit()
{
    if (s_running)
        s_running->stop();
}

}  // namespace

std::unique_ptr<GtkThread> GtkThread::start(std::string& error)
{
    std::unique_ptr<GtkThread> self(new GtkThread);
    std::promise<std::string> opened;
    std::future<std::string> openedResult = opened.get_future();
    // GTK scales windows on high-density screens; the viewer lays out in device pixels.
    g_setenv("GDK_SCALE", "1", TRUE);
    self->m_thread = std::thread([&opened, self = self.get()] {
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            opened.set_value(std::string("GTK cannot open the display ") + (display ? display : "(none)"));
            return;
        }
        opened.set_value({});
        gtk_main();
        self->finish();
    });
    self->m_id = self->m_thread.get_id();
    error = openedResult.get();
    if (!error.empty()) {
        self->m_thread.join();
        return nullptr;
    }
    s_running = self.get();
    std::atexit(endAtExit);
    return self;
}

GtkThread::~GtkThread()
{
    stop();
    if (s_running == this)
        s_running = nullptr;
}

void GtkThread::stop()
{
    if (!m_thread.joinable())
        return;
    // From GTK's own thread (GTK ending the process when the display goes away) there is nothing to wait for.
    if (isCurrent()) {
        m_thread.detach();
        return;
    }
    post([] { gtk_main_quit(); });
    m_thread.join();
}

void GtkThread::finish()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopped = true;
    }
    // What was taken before the end runs now: a caller may be waiting for it.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

void GtkThread::run(std::function<void()> work) { post(std::move(work)); }

bool GtkThread::post(std::function<void()> work)
{
    std::lock_guard guard(m_mutex);
    if (m_stopped)
        return false;
    // An idle source of the default priority, never g_main_context_invoke: that runs the work at once on a
    // thread that happens to own the context, or when nobody does (before the loop starts, after it ends).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runWork, new std::function<void()>(std::move(work)), dropWork);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

}  // namespace plat
