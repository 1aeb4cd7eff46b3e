#include "StopSignal.h"

#include "platform/MessageQueue.h"
#include "platform/Messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trvhost {

namespace {

// Written by the destructor: the watcher ends.
constexpr unsigned char kEndWatching = 0;

}  // namespace

std::atomic<int> StopSignal::s_writeFd{-1};

StopSignal::StopSignal(uint32_t windowThreadId)
    : m_windowThreadId(windowThreadId)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // A full pipe already holds a stop request: the handler must never block.
    ::fcntl(m_writeFd, F_SETFL, O_NONBLOCK);
    s_writeFd = m_writeFd;
    m_watcher = std::thread([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_previousInt);
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGUSR1, &action, &m_previousUsr1);
}

StopSignal::~StopSignal()
{
    if (!m_watcher.joinable())
        return;
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGUSR1, &m_previousUsr1, nullptr);
    s_writeFd = -1;
    unsigned char end = kEndWatching;
    // The pipe is non-blocking for the handler; the watcher drains it, so retry until the byte is in.
    while (::write(m_writeFd, &end, 1) != 1 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield();
    m_watcher.join();
    ::close(m_readFd);
    ::close(m_writeFd);
}

bool StopSignal::takeNextPage()
{
    unsigned pending = m_nextPages.load();
    while (pending != 0 && !m_nextPages.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending != 0;
}

void StopSignal::onSignal(int signal)
{
    int savedErrno = errno;
    int fd = s_writeFd.load();
    unsigned char number = static_cast<unsigned char>(signal);
    if (fd >= 0 && ::write(fd, &number, 1) != 1) {
        // The pipe is full: a stop request is in it already.
    }
    errno = savedErrno;
}

void StopSignal::watch()
{
    for (;;) {
        unsigned char number = 0;
        ssize_t n = ::read(m_readFd, &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || number == kEndWatching)
            return;
        if (number == SIGUSR1) {
            m_nextPages.fetch_add(1);
        } else {
            int expected = 0;
            m_signal.compare_exchange_strong(expected, number);
        }
        plat::postThreadMessage(m_windowThreadId, plat::WM_NULL, 0, 0);
    }
}

}  // namespace trvhost
