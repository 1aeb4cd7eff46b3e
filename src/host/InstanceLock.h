#pragma once

#include "platform/NamedLock.h"

#include <cstdint>

namespace trv {

// The right to run the show: one holder among all the user's browser processes. Held exactly as long as its
// instance owns a controller. Window thread.
class InstanceLock {
public:
    static constexpr const char* kName = "Trevolan";
    // Long enough for a page that is being reloaded to let go of its show.
    static constexpr uint32_t kWaitMs = 3100;

    InstanceLock();
    // Gives the lock back when still held.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Waits up to kWaitMs on the process clock. The holding thread gets it again at once: the caller must
    // tell a second instance of its own process apart by other means.
    bool acquire();
    void release();
    bool held() const { return m_held; }

private:
    plat::NamedLock m_lock;
    bool m_held = false;
};

}  // namespace trv
