#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <thread>

namespace trvhost {

// SIGINT and SIGTERM as the user closing the browser, SIGUSR1 as the user following a link to the next page.
// The handler only writes the signal's number to a pipe; a watcher thread reads it, raises the flag or counts
// the request and wakes the window thread, whose loop checks them. One at a time in a process.
class StopSignal {
public:
    explicit StopSignal(uint32_t windowThreadId);
    // Puts the previous handlers back and ends the watcher.
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool installed() const { return m_watcher.joinable(); }
    bool requested() const { return m_signal.load() != 0; }
    int signalNumber() const { return m_signal.load(); }
    // Whether a SIGUSR1 is waiting; takeNextPage consumes one.
    bool nextPageRequested() const { return m_nextPages.load() != 0; }
    bool takeNextPage();

private:
    static void onSignal(int signal);
    void watch();

    static std::atomic<int> s_writeFd;
    int m_readFd = -1;
    int m_writeFd = -1;
    uint32_t m_windowThreadId;
    std::atomic<int> m_signal{0};
    std::atomic<unsigned> m_nextPages{0};
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
    struct sigaction m_previousUsr1 {};
    std::thread m_watcher;
};

}  // namespace trvhost
