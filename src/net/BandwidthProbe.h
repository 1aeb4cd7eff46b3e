#pragma once

#include "net/DatagramSocket.h"
#include "net/NetAddress.h"
#include "net/ProbePackets.h"
#include "session/VersionTag.h"

#include <cstdint>
#include <optional>

namespace trv {

struct ProbeSetup {
    NetAddress server;
    uint32_t streamRateBitsPerSecond = 0;  // the show's nominal rate, told to the server in every probe
    uint32_t showId = 0;
    VersionTag version = VersionTag::viewer();
    uint32_t localIp = 0;  // an answered public IP other than this one means a NAT between us and the server
};

struct ProbeResult {
    // The viewer's bandwidth; 0 when the server never answered or the probe could not be sent.
    uint32_t bandwidthBitsPerSecond = 0;
    // As the server last saw the viewer; only meaningful when `answers` > 0.
    NetAddress publicAddress;
    bool natDetected = false;
    // The timing probe could not be sent: the server is unreachable from here.
    bool sendFailed = false;
    int exchanges = 0;
    int answers = 0;
    // Read and dropped: datagrams from anyone but the server, and the server's datagrams too short to answer.
    int strangerDatagrams = 0;
    int shortAnswers = 0;
};

// Measures the viewer's bandwidth and learns its public address from the stream server, before the network
// thread runs. Each exchange sends a timing probe and a bulk probe and waits a while for the server's
// answer; the server says how many more exchanges it wants. It reads time only through the process clock
// and waits only through the endpoint, so it runs in virtual time on a fake network.
class BandwidthProbe {
public:
    static constexpr int kMaxExchanges = 10;
    static constexpr uint32_t kAnswerWaitMs = 333;
    // Behind a NAT the server's figure understates what the viewer can pass on; it is never taken lower.
    static constexpr uint32_t kNatFloorBitsPerSecond = 65536;

    BandwidthProbe(DatagramSocket& socket, const ProbeSetup& setup);

    // The whole probe; at most kMaxExchanges × kAnswerWaitMs of waiting, plus the time strangers' datagrams
    // cost to read.
    ProbeResult run();

private:
    enum class Sent { Yes, Failed };

    Sent sendExchange();
    // The server's answer of this exchange, waiting up to kAnswerWaitMs for it.
    std::optional<ProbeAnswer> awaitAnswer(ProbeResult& result);

    DatagramSocket& m_socket;
    ProbeSetup m_setup;
    ProbeFiller m_filler;  // seeded at the start of each run: the bulk probes of one run continue one sequence
};

}  // namespace trv
