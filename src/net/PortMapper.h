#pragma once

#include "net/Gateway.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trv {

// Forwards this viewer's UDP port on the LAN's Internet gateway device, so that children outside can reach it,
// and removes the forwarding when it ends. The device search runs on a thread of its own; every gateway call
// is bounded by the finder's time-outs, and no thread is ever killed: the destructor waits for the search to
// end (at most one search time) and then removes what this mapper added.
class PortMapper {
public:
    static constexpr const char* kDeviceType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    static constexpr const char* kProtocol = "UDP";
    static constexpr const char* kDescription = "trevolan mapping";
    // Runs on the search thread with whether a gateway answered.
    using SearchDone = std::function<void(bool found)>;

    explicit PortMapper(std::shared_ptr<GatewayFinder> finder);
    ~PortMapper();
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Forwards (port, UDP) to `localIp`: false for port 0 or an empty address, false and nothing changed when
    // the gateway already forwards that port (someone else's: it stays), true once added. When no gateway
    // could be asked or it refused, and `onSearch` is given, a device search starts with it. Blocks for the
    // gateway's answers; from inside `onSearch` it uses the device the search found.
    bool addMapping(uint16_t port, const std::string& localIp, SearchDone onSearch);
    // Starts the device search with `done`; false when one is already running.
    bool startSearch(const std::string& localIp, SearchDone done);
    // Removes the forwarding this mapper added, if any.
    void removeMapping();
    // Refuses new forwardings and searches from now on, asks a running search to stop and waits for it (its
    // callback included), then removes the forwarding. The destructor does it too; called first, the mapper is
    // still whole while the callback runs.
    void end();

    // Waits for a running search to end, its callback included; at once when none runs.
    void awaitSearch() { waitForSearch(); }

    uint16_t mappedPort() const { return m_mappedPort.load(); }
    bool mapped() const { return m_mappedPort.load() != 0; }
    bool searching() const { return m_searching.load(); }

private:
    // The device found last, else a new search on this thread; null when none answers. Under m_gatewayMutex.
    Gateway* gatewayFor(const std::string& localIp);
    bool onSearchThread() const;
    void waitForSearch();

    std::shared_ptr<GatewayFinder> m_finder;
    std::mutex m_gatewayMutex;  // one gateway exchange at a time
    std::unique_ptr<Gateway> m_gateway;
    std::atomic<uint16_t> m_mappedPort{0};
    std::atomic<bool> m_ending{false};

    std::mutex m_searchMutex;
    std::condition_variable m_searchEnded;
    std::atomic<bool> m_searching{false};
    std::atomic<std::thread::id> m_searchThreadId{};
    std::thread m_search;
};

}  // namespace trv
