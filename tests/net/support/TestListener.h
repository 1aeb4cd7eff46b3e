#pragma once

#include "net/Connection.h"
#include "net/PacketBuffer.h"
#include "net/TransportListener.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace trv::test {

// A transport listener for tests: accepts or refuses connections by a policy, keeps the CONTROL datagrams
// it is given and runs queued work on the network thread's tick (where the relay tree does its connecting
// and calling).
class TestListener : public TransportListener {
public:
    // Decides an incoming connection; the default accepts all.
    std::function<bool(Connection&, std::span<const uint8_t>)> onAccept;

    bool accept(Connection& connection, std::span<const uint8_t> userData) override
    {
        ++acceptCalls;
        bool yes = onAccept ? onAccept(connection, userData) : true;
        if (yes)
            accepted.push_back(&connection);
        return yes;
    }
    void onControl(const PacketBuffer& datagram) override
    {
        std::lock_guard lock(m_mutex);
        controls.push_back(datagram.clone());
    }
    void tick() override
    {
        ++ticks;
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
    void farewell() override { ++farewells; }

    // Runs `work` on the network thread at a coming tick.
    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    size_t controlCount()
    {
        std::lock_guard lock(m_mutex);
        return controls.size();
    }

    std::vector<Connection*> accepted;  // network thread
    std::vector<PacketPtr> controls;    // guarded by m_mutex
    std::atomic<int> acceptCalls{0};
    std::atomic<int> ticks{0};
    std::atomic<int> farewells{0};

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;  // guarded by m_mutex
};

}  // namespace trv::test
