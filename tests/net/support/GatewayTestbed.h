#pragma once

#include "common/ChildProcess.h"
#include "net/support/NetworkNamespace.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trv::test {

// A real Internet gateway device for tests: three network namespaces, lan (10.77.0.2) — gw (10.77.0.1 inside,
// 11.22.33.1 outside) — wan (11.22.33.2 and .3), with nftables forwarding in gw and, when asked, miniupnpd serving
// UPnP on the lan side. The outside address is a public one because miniupnpd refuses to map behind a
// private one; it exists only inside these namespaces. Names carry the process id, so parallel test
// processes do not meet. Everything is removed on destruction, also after a failed test.
class GatewayTestbed {
public:
    enum class Daemon { Started, None };

    static constexpr const char* kLanIp = "10.77.0.2";
    static constexpr const char* kGatewayIp = "10.77.0.1";
    static constexpr const char* kExternalIp = "11.22.33.1";
    static constexpr const char* kWanPeerIp = "11.22.33.2";
    // A second host outside, for what must not share the first one's address (a show's producer and server).
    static constexpr const char* kWanSecondIp = "11.22.33.3";
    static constexpr const char* kDescriptionUrl = "http://10.77.0.1:5555/rootDesc.xml";

    explicit GatewayTestbed(Daemon daemon);
    ~GatewayTestbed();
    GatewayTestbed(const GatewayTestbed&) = delete;
    GatewayTestbed& operator=(const GatewayTestbed&) = delete;

    // Why the testbed could not be made (for GTEST_SKIP or a failure); empty when it is ready.
    const std::string& whyNot() const { return m_whyNot; }
    const std::string& lan() const { return m_lan->name(); }
    const std::string& wan() const { return m_wan->name(); }

    // upnpc with `args`, run in the lan namespace against the gateway's description.
    CommandResult upnpc(const std::string& args) const;
    // What miniupnpd printed so far, for failure messages.
    std::string daemonLog() const;

private:
    bool makeNamespaces();
    bool startDaemon();
    bool fail(const std::string& why);

    std::string m_id;
    std::unique_ptr<NetworkNamespace> m_lan, m_gw, m_wan;
    trvtest::TempDir m_dir;
    std::unique_ptr<trvtest::ChildProcess> m_daemon;
    std::thread m_drain;
    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    std::string m_log;           // guarded by m_mutex
    bool m_logEnded = false;     // guarded by m_mutex
    std::string m_whyNot;
};

}  // namespace trv::test
