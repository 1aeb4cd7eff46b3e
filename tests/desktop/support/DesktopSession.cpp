/*
 * Starts one desktop session per process on first get(): it starts the X server, keeps GTK's
 * settings in memory, opens the GTK backend and installs it as the platform's backend. If either
 * step fails, s_session stays null and s_failure holds the reason that failure() returns. xid and
 * shownOnScreen first handle this thread's pending platform messages and then wait on the GTK
 * side, with the wait in shownOnScreen bounded by kGuardMs.
 */
#include "desktop/support/DesktopSession.h"

#include "platform/MessageQueue.h"
#include "platform/gtk/GtkBackend.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace trvtest {

namespace {

std::string s_failure;
DesktopSession* s_session = nullptr;

}  // namespace

DesktopSession* DesktopSession::get()
{
    // call_once makes concurrent and later callers share one result. A failure is never retried,
    // so every later get() returns null with the same reason.
    static std::once_flag once;
    std::call_once(once, [] {
        XServer* server = XServer::get();
        if (!server) {
            s_failure = XServer::failure();
            return;
        }
        // No session bus on a test machine: GTK's settings stay in memory.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        std::string error;
        std::unique_ptr<plat::GtkBackend> backend = plat::GtkBackend::open(error);
        if (!backend) {
            s_failure = "GTK: " + error;
            return;
        }
        auto* session = new DesktopSession;
        session->m_server = server;
        // The raw pointer is taken before the unique_ptr moves into the platform, so the session
        // keeps GTK-specific access while the platform owns the backend.
        session->m_backend = backend.get();
        plat::setBackend(std::move(backend));
        s_session = session;
    });
    return s_session;
}

const std::string& DesktopSession::failure() { return s_failure; }

unsigned long DesktopSession::xid(plat::WindowHandle topLevel)
{
    // Pending messages are handled first so any GTK work they queue is already submitted. The
    // empty runAndWait task then acts as a barrier behind that work.
    plat::pumpPending();
    // Whatever the window asked of GTK before now has been done once this returns.
    m_backend->runAndWait([] {});
    return m_backend->nativeWindowId(topLevel);
}

bool DesktopSession::shownOnScreen(plat::WindowHandle topLevel)
{
    plat::pumpPending();
    // The frame serial read now names the frame that must reach the screen before this returns
    // true.
    return m_backend->waitForShown(topLevel, m_backend->frameSerial(topLevel), kGuardMs);
}

bool DesktopSession::pumpUntil(const std::function<bool()>& done)
{
    return plat::waitPumping(done, kGuardMs);
}

}  // namespace trvtest
