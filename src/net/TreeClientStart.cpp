// Starting the tree client: endpoint, bandwidth probe, addresses, network thread.

#include "net/BandwidthProbe.h"
#include "net/LocalAddress.h"
#include "net/TransportManager.h"
#include "net/TreeClient.h"
#include "platform/Clock.h"

namespace trv {

bool TreeClient::startDue() const
{
    return !m_started && plat::tickCount() - m_createdMs >= kStartDelayMs;
}

bool TreeClient::start(const StartOptions& options)
{
    if (m_started)
        return false;
    m_started = true;
    if (m_values.showId == 0) {
        m_host.raiseError(ErrorCode::ShowFinished);
        return false;
    }
    if (!m_transport.openEndpoint(this, m_values.local.load().port, options.bindAddress)) {
        m_host.raiseError(ErrorCode::NetworkFailed);
        return false;
    }
    NetAddress bound = m_values.local.load();
    if (bound.port == 0) {
        bound.port = m_transport.localAddress().port;
        m_values.local.store(bound);
    }
    // Before the probe, not after it: probing a server address of 0 would reach this host itself and end
    // as "firewall blocked" instead of saying that the address is missing.
    const NetAddress server = m_values.server.load();
    if (server.ip == 0) {
        m_host.raiseError(ErrorCode::Unexpected);
        return false;
    }
    if (m_values.showFlags1 & NodeValues::kWord1FixedBandwidth) {
        m_values.bandwidthBitsPerSecond = 2 * m_values.streamRateBitsPerSecond();
        fixLimits(m_values.rateUnit);
    } else {
        ProbeSetup setup;
        setup.server = server;
        setup.streamRateBitsPerSecond = m_values.streamRateBitsPerSecond();
        setup.showId = m_values.showId;
        setup.version = m_version;
        setup.localIp = m_values.local.load().ip;
        ProbeResult probe = BandwidthProbe(m_transport.datagramLayer(), setup).run();
        if (probe.sendFailed) {
            m_host.raiseError(ErrorCode::ServerUnreachable);
            return false;
        }
        if (probe.bandwidthBitsPerSecond == 0) {
            m_host.raiseError(ErrorCode::FirewallBlocked);
            return false;
        }
        m_values.bandwidthBitsPerSecond = probe.bandwidthBitsPerSecond;
        if (probe.answers > 0)
            m_values.publicAddress.store(probe.publicAddress);
    }
    if (options.findLocalAddress) {
        auto localIp = localAddressFor(server.ip);
        if (!localIp) {
            m_host.raiseError(ErrorCode::NetworkFailed);
            return false;
        }
        if (*localIp != 0) {
            NetAddress local = m_values.local.load();
            local.ip = *localIp;
            m_values.local.store(local);
        }
        m_values.gatewayIp = gatewayFor(m_values.local.load().ip);
    }
    if (!m_transport.startThread()) {
        m_host.raiseError(ErrorCode::NetworkFailed);
        return false;
    }
    // With a gateway search running, HELLO waits for its end: the server tests reachability at once, and a
    // gateway keeps the verdict on that first datagram for the whole flow, so a test that arrives before the
    // forwarding would keep failing after it.
    if (!startPortMapping(options.gatewayFinder))
        sendHello();
    m_host.startLogin();
    if (m_values.reachable)
        m_values.showFlags1 |= NodeValues::kWord1Reachable;
    return true;
}

bool TreeClient::startPortMapping(std::shared_ptr<GatewayFinder> finder)
{
    // Only a node that is not known to be reachable and sits on a network with a gateway asks for a forwarding;
    // the server tests reachability again after the HELLO that follows.
    if (!finder || m_role != NodeRole::Viewer || m_values.reachable || m_values.gatewayIp == 0)
        return false;
    m_portMapper = std::make_unique<PortMapper>(std::move(finder));
    return m_portMapper->startSearch(m_values.local.load().ipText(), [this](bool found) { onGatewaySearch(found); });
}

void TreeClient::onGatewaySearch(bool found)
{
    if (found && !m_values.reachable) {
        const NetAddress local = m_values.local.load();
        if (m_portMapper->addMapping(local.port, local.ipText(), {}))
            sendHello();
    }
    sendHello();
}

void TreeClient::endPortMapping()
{
    // Ended before it is released: the search's callback reaches the mapper through m_portMapper.
    if (m_portMapper)
        m_portMapper->end();
    m_portMapper.reset();
}

void TreeClient::awaitGatewaySearch()
{
    if (m_portMapper)
        m_portMapper->awaitSearch();
}

uint16_t TreeClient::mappedPort() const
{
    return m_portMapper ? m_portMapper->mappedPort() : 0;
}

}  // namespace trv
