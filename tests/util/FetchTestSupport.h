#pragma once

#include "util/UrlFetcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace trv::test {

// The owner side of a fetcher: keeps every body it is handed.
class BodySink {
public:
    UrlFetcher::BodyHandler handler()
    {
        return [this](std::vector<uint8_t> body) {
            std::lock_guard lock(m_mutex);
            m_bodies.emplace_back(body.begin(), body.end());
            m_changed.notify_all();
        };
    }
    // False after the guard (a hung test, not a measurement).
    bool awaitBodies(size_t count, uint32_t guardMs = 60'000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_bodies.size() >= count; });
    }
    std::vector<std::string> bodies()
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_bodies;  // guarded by m_mutex
};

// Holds a thread at a point until opened; tells the test when the thread got there.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    bool awaitReached(uint32_t guardMs = 60'000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_reached; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;  // guarded by m_mutex
    bool m_open = false;     // guarded by m_mutex
};

// A fetcher whose thread, at its end, waits at a gate: a thread that will not end when asked.
class GatedFetcher : public UrlFetcher {
public:
    GatedFetcher(BodyHandler onBody, Gate& gate)
        : UrlFetcher(std::move(onBody))
        , m_gate(gate)
    {
    }
    ~GatedFetcher() override
    {
        m_gate.open();
        stop(0);
    }

protected:
    void onEnd() override { m_gate.pass(); }

private:
    Gate& m_gate;
};

}  // namespace trv::test
