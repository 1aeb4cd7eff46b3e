#pragma once

#include "common/XServer.h"
#include "platform/Types.h"

#include <functional>
#include <string>

namespace plat {
class GtkBackend;
}

namespace trvtest {

// The X server with the GTK backend installed as the platform's backend, shared by the tests of one executable
// (GTK opens one display per process).
class DesktopSession {
public:
    // Started on first use; nullptr when the server or GTK could not start (failure() says why).
    static DesktopSession* get();
    static const std::string& failure();

    XServer& x() { return *m_server; }
    plat::GtkBackend& backend() { return *m_backend; }

    // The window's X id once the backend has it on screen (0 after the guard).
    unsigned long xid(plat::WindowHandle topLevel);
    // Handles this thread's messages, then waits until the screen shows everything the window composed.
    bool shownOnScreen(plat::WindowHandle topLevel);
    // Handles this thread's messages until `done` (false after the guard).
    static bool pumpUntil(const std::function<bool()>& done);

    static constexpr uint32_t kGuardMs = 20000;  // against a hang, never a timing

private:
    XServer* m_server = nullptr;
    plat::GtkBackend* m_backend = nullptr;  // installed as the platform's backend; never destroyed
};

}  // namespace trvtest

// In a test: skips it, saying why, when there is no desktop.
#define TRV_NEED_DESKTOP(session)                                                                  \
    ::trvtest::DesktopSession* session = ::trvtest::DesktopSession::get();                         \
    if (!session)                                                                                  \
    GTEST_SKIP() << "no desktop for the test: " << ::trvtest::DesktopSession::failure()
