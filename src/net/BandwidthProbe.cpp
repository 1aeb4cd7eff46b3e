#include "net/BandwidthProbe.h"

#include "net/WireFormat.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>

namespace trv {

BandwidthProbe::BandwidthProbe(DatagramSocket& socket, const ProbeSetup& setup)
    : m_socket(socket)
    , m_setup(setup)
    , m_filler(kProbeFillerSeed)
{
}

ProbeResult BandwidthProbe::run()
{
    m_filler = ProbeFiller(kProbeFillerSeed);
    ProbeResult result;
    int allowed = kMaxExchanges;
    bool ended = false;
    uint32_t best = 0;
    do {
        if (sendExchange() == Sent::Failed) {
            result.sendFailed = true;
            return result;
        }
        if (auto answer = awaitAnswer(result)) {
            ++result.answers;
            if (answer->exchangesLeft == 0)
                ended = true;
            else
                allowed = std::min<int>(answer->exchangesLeft, kMaxExchanges);
            if (answer->publicAddress.ip != m_setup.localIp)
                result.natDetected = true;
            result.publicAddress = answer->publicAddress;
            best = std::max(best, answer->bandwidthBitsPerSecond);
        }
        ++result.exchanges;
    } while (result.exchanges < allowed && !ended);

    if (best > 0) {
        // The server learns the figure before any NAT floor: it is what it measured.
        std::array<uint8_t, kPacketHeaderSize + kFinalReportSize> report;
        size_t length = buildFinalReport(report, best, m_setup.showId, m_setup.version);
        m_socket.sendTo(std::span(report).first(length), m_setup.server);
    }
    if (best < kNatFloorBitsPerSecond && result.natDetected)
        best = kNatFloorBitsPerSecond;
    result.bandwidthBitsPerSecond = best;
    return result;
}

BandwidthProbe::Sent BandwidthProbe::sendExchange()
{
    std::array<uint8_t, kPacketHeaderSize + kBulkProbeSize> datagram;
    size_t length = buildTimingProbe(datagram, m_setup.streamRateBitsPerSecond, m_setup.showId, m_setup.version);
    if (m_socket.sendTo(std::span(datagram).first(length), m_setup.server) != static_cast<int>(length))
        return Sent::Failed;
    // Only the timing probe's failure says the server is out of reach; a bulk probe that does not go out
    // just weakens this exchange's measurement.
    length = buildBulkProbe(datagram, m_setup.streamRateBitsPerSecond, m_setup.showId, m_setup.version, m_filler);
    m_socket.sendTo(std::span(datagram).first(length), m_setup.server);
    return Sent::Yes;
}

std::optional<ProbeAnswer> BandwidthProbe::awaitAnswer(ProbeResult& result)
{
    std::array<uint8_t, kMaxDatagramSize> buffer;
    uint32_t startTick = plat::tickCount();
    for (;;) {
        uint32_t waitedMs = plat::tickCount() - startTick;
        if (waitedMs >= kAnswerWaitMs || !m_socket.waitForDatagram(kAnswerWaitMs - waitedMs))
            return std::nullopt;
        NetAddress from;
        int length = m_socket.receiveFrom(buffer, from);
        if (length == 0)
            return std::nullopt;  // the endpoint closed
        if (length < 0)
            continue;  // an empty datagram or a failed read: nothing to judge
        // Anyone can send to our port. Only the server (judged by IP, as for its control messages) may set
        // the public address and the bandwidth, and a stranger's datagram must not use up the server's
        // exchange either: keep waiting for the server.
        if (!from.sameIp(m_setup.server)) {
            ++result.strangerDatagrams;
            continue;
        }
        auto answer = ProbeAnswer::parse(std::span(buffer).first(static_cast<size_t>(length)));
        if (!answer)
            ++result.shortAnswers;
        return answer;
    }
}

}  // namespace trv
