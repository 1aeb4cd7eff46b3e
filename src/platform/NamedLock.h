#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

struct NamedLockState;

// A lock with a name, shared by every process of the user: a flock on a file in the user's runtime folder, so
// a holder that dies releases it. Within a process it belongs to a thread: the holding thread may acquire it
// again without waiting (each acquire needs its release), and any other thread waits as another process
// would. Several NamedLock objects of one name in a process are the same lock.
class NamedLock {
public:
    static constexpr uint32_t kStepMs = 333;

    explicit NamedLock(std::string name);
    // Gives back whatever this object still holds.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock if it is free or already held by the calling thread; never waits.
    bool tryAcquire();
    // Tries at once, then sleeps on the process clock in steps of at most kStepMs and tries again, until
    // `timeoutMs` have been spent.
    bool acquire(uint32_t timeoutMs);
    // Gives back one acquire of this object made on the calling thread; false when there is none.
    bool release();

    bool heldByCurrentThread() const;
    const std::string& name() const { return m_name; }

    // The folder that holds the lock files: $XDG_RUNTIME_DIR when it is a private folder of this user, else
    // /tmp/trevolan-<uid> (created with mode 0700, refused unless it is a real folder of this user that nobody
    // else may enter).
    static std::optional<std::string> lockFolder();

private:
    std::string m_name;
    NamedLockState* m_state;  // process-wide, one per name, never freed
    uint32_t m_holds = 0;     // guarded by m_state->mutex
};

}  // namespace plat
