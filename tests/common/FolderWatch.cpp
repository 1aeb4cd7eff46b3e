/*
 * Blocks until a condition holds, testing it again on each inotify event for one folder instead of
 * polling on a timer.
 */
#include "common/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace trvtest {

bool waitForFolder(const std::string& folder, const std::function<bool()>& done, int guardMs)
{
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return done();
    // Watched before the first test, so that nothing written in between goes unseen.
    inotify_add_watch(fd, folder.c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB);
    bool result = done();
    while (!result) {
        pollfd p{fd, POLLIN, 0};
        // The guard restarts after every batch of events, and on timeout or a poll error the
        // condition gets one last test.
        if (poll(&p, 1, guardMs) <= 0) {
            result = done();
            break;
        }
        char events[4096];
        // The descriptor is non-blocking, so this drains every queued event and stops when none
        // are left; what the events say is never used.
        while (read(fd, events, sizeof events) > 0) {
        }
        result = done();
    }
    close(fd);
    return result;
}

}  // namespace trvtest
