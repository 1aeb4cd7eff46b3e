/*
 * Gives exclusive locks named by strings, held across processes through flock on a file in a
 * per-user private folder. Every NamedLock for a name shares one process-wide state that holds the
 * file descriptor, the owning thread and a count of its acquires, so the owning thread can take
 * the lock again while other threads are refused. The file is opened on the first acquire and
 * closed when the count reaches zero, which drops the flock. Each object counts its own acquires
 * in m_holds, and its destructor gives back only those. acquire polls tryAcquire in steps until
 * the time-out.
 */
#include "platform/NamedLock.h"

#include "platform/Clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace plat {

struct NamedLockState {
    std::mutex mutex;
    int fd = -1;               // open only while held; guarded by mutex
    std::thread::id owner;     // guarded by mutex
    uint32_t count = 0;        // acquires of the owner not yet released; guarded by mutex
};

namespace {

std::mutex s_statesMutex;
// States are never freed or removed, so a pointer from stateFor stays valid for the life of the
// process.
auto* s_states = new std::map<std::string, NamedLockState*>;  // guarded by s_statesMutex

NamedLockState* stateFor(const std::string& name)
{
    std::lock_guard guard(s_statesMutex);
    NamedLockState*& state = (*s_states)[name];
    if (!state)
        state = new NamedLockState;
    return state;
}

// A folder only this user may enter, owned by this user. lstat: a link someone planted in its place is refused.
bool privateFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string fileNameFor(const std::string& name)
{
    // Example: "a b" becomes trevolan-lock-a%20b; every byte other than a letter, digit, '-' or
    // '_' is hex-escaped, so a name cannot add a path separator.
    std::string out = "trevolan-lock-";
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

int openLockFile(const std::string& name)
{
    std::optional<std::string> folder = NamedLock::lockFolder();
    if (!folder)
        return -1;
    std::string path = *folder + "/" + fileNameFor(name);
    // O_NOFOLLOW refuses a link in the file's place; the fstat check then requires a regular file
    // owned by this user.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<std::string> NamedLock::lockFolder()
{
    // The runtime folder is used only when its path is absolute and it belongs to this user, with
    // no group or other access.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        // The runtime folder itself may be reached through a link; what counts is the folder it names.
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return std::string(runtime);
    }
    std::string folder = "/tmp/trevolan-" + std::to_string(geteuid());
    // EEXIST is accepted, because privateFolder checks the folder next whoever created it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!privateFolder(folder))
        return std::nullopt;
    return folder;
}

NamedLock::NamedLock(std::string name)
    : m_name(std::move(name))
    , m_state(stateFor(m_name))
{
}

NamedLock::~NamedLock()
{
    std::lock_guard guard(m_state->mutex);
    if (m_holds == 0)
        return;
    // Gives back only this object's acquires; min keeps the shared count from going below zero.
    m_state->count -= std::min(m_holds, m_state->count);
    m_holds = 0;
    if (m_state->count == 0 && m_state->fd >= 0) {
        ::close(m_state->fd);  // closing the only descriptor drops the flock
        m_state->fd = -1;
        m_state->owner = {};
    }
}

bool NamedLock::tryAcquire()
{
    std::lock_guard guard(m_state->mutex);
    // Already held in this process: the owning thread re-enters, and any other thread is refused
    // without touching the file.
    if (m_state->count > 0) {
        if (m_state->owner != std::this_thread::get_id())
            return false;
        ++m_state->count;
        ++m_holds;
        return true;
    }
    int fd = openLockFile(m_name);
    if (fd < 0)
        return false;
    int rc;
    do {
        // Non-blocking; retried only when a signal interrupted the call.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_state->fd = fd;
    m_state->owner = std::this_thread::get_id();
    m_state->count = 1;
    ++m_holds;
    return true;
}

bool NamedLock::acquire(uint32_t timeoutMs)
{
    // With timeoutMs 0 this single attempt is the only one.
    if (tryAcquire())
        return true;
    Clock& c = clock();
    // Nanoseconds, so that the whole time-out has passed however the millisecond count was rounded at the start.
    uint64_t startNs = c.nowNs();
    for (;;) {
        // The last sleep is cut to what remains: after 90 ms of a 100 ms time-out it is at most 10
        // ms.
        uint64_t spent = (c.nowNs() - startNs) / 1'000'000;
        if (spent >= timeoutMs)
            return false;
        sleepMs(static_cast<uint32_t>(std::min<uint64_t>(kStepMs, timeoutMs - spent)));
        if (tryAcquire())
            return true;
    }
}

bool NamedLock::release()
{
    std::lock_guard guard(m_state->mutex);
    // Refused for another thread, and for an object that holds nothing even while the lock is
    // held.
    if (m_holds == 0 || m_state->count == 0 || m_state->owner != std::this_thread::get_id())
        return false;
    --m_holds;
    if (--m_state->count == 0) {
        ::close(m_state->fd);
        m_state->fd = -1;
        m_state->owner = {};
    }
    return true;
}

bool NamedLock::heldByCurrentThread() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->count > 0 && m_state->owner == std::this_thread::get_id();
}

}  // namespace plat
