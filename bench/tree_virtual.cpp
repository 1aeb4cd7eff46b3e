// The relay tree at scale, in virtual time: the net tests' scripted stream server, a root fed with numbered
// messages and N viewers, each behind 1 % loss, on the fake datagram network. Prints how long the tree takes
// to form, its depth, the delay at each level, the share of a measured window that reaches every node and
// the process CPU per node and virtual second.
// Usage: bench_tree_virtual [viewers, default 200] [stream kbit/s, default 2000]
#include "Percentile.h"
#include "ProcessTimes.h"
#include "net/support/FakeDatagramNetwork.h"
#include "net/support/TreeTestbed.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace trv;
using namespace trv::bench;
using namespace trv::test;

namespace {

constexpr uint32_t kMessageBytes = 1000;
// While the tree forms, a trickle: a joiner's first reader starts at the oldest message held, and a backlog
// of seconds of full-rate stream could not be caught up under a rate cap only a little above the stream.
constexpr uint32_t kTrickleSpacingMs = 500;
constexpr uint32_t kFormLimitMs = 600'000;
constexpr uint32_t kSettleMs = 5'000;   // full rate before the window, so that every link paces at it
constexpr uint32_t kWindowMs = 20'000;  // messages fed in this span are measured
constexpr uint32_t kGraceMs = 5'000;    // full rate after the window, for the window's last messages
constexpr uint32_t kLossPpm = 10'000;
// A producer's node usually has more upload than a viewer's; the testbed's tree test gives it four.
constexpr uint8_t kRootFullChildren = 4;
constexpr uint32_t kNever = UINT32_MAX;

NetAddress nodeAddress(int i)
{
    return {40123, 0x0A000000u + static_cast<uint32_t>(i)};
}

// When each node came to hold each message, by message number, and at what depth it stood then.
struct Track {
    int reader = -1;
    uint32_t seen = 0;
    std::vector<uint32_t> storedMs;
    std::vector<uint16_t> depth;
    uint32_t parentChanges = 0;
    NetAddress parent;
};

class Bench {
public:
    // R a fifth above the stream where the one-byte rate unit reaches that far; 255 (2.09 Mbit/s) at most.
    Bench(int viewers, uint32_t streamKbps)
        : m_viewerCount(viewers)
        , m_streamKbps(streamKbps)
        , m_rateUnit(static_cast<uint8_t>(std::min<uint32_t>(255, (streamKbps * 1000 * 6 / 5 + 8191) / 8192)))
        , m_server(m_network.addEndpoint(m_serverAddress), m_serverAddress, m_rateUnit)
    {
    }

    // Nodes come off the network before they are destroyed, so that stopping one does not run the others.
    ~Bench()
    {
        for (size_t i = m_nodes.size(); i-- > 0;)
            m_network.detach(m_nodes[i]->manager);
    }

    int run();

private:
    bool feed();
    bool observe();
    void startFeeding(uint64_t spacingUs);
    int withParent() const;
    uint16_t depthOf(int i) const { return m_nodes[static_cast<size_t>(i)]->values.depth.load(); }
    void printSearch() const;
    void printDepths() const;
    void printDelays(uint32_t first, uint32_t last) const;
    void printDelivery(uint32_t first, uint32_t last) const;
    // Rounds of the network until `done` holds or `limitMs` of virtual time passed; whether `done` held.
    // Notes the longest round: a node waiting in a call or connect runs the others inside its own round.
    bool runUntil(const std::function<bool()>& done, uint32_t limitMs, const char* phase);

    plat::ScopedManualClock m_clock;
    FakeDatagramNetwork m_network{*m_clock};
    const int m_viewerCount;
    const uint32_t m_streamKbps;
    const uint8_t m_rateUnit;
    NetAddress m_serverAddress{40100, 0x0A0000FE};
    ScriptedStreamServer m_server;
    std::vector<std::unique_ptr<TreeNode>> m_nodes;  // the root first
    std::vector<Track> m_tracks;                     // by node, the root first
    uint32_t m_fed = 0;
    bool m_feeding = false;
    uint64_t m_spacingUs = 0;
    uint64_t m_nextFeedUs = 0;
    uint32_t m_longestRoundMs = 0;
    uint64_t m_rounds = 0;  // passes over the nodes, also those run inside a waiting node's own round
    double m_wallStart = 0;
    uint32_t m_startMs = 0;
};

bool Bench::runUntil(const std::function<bool()>& done, uint32_t limitMs, const char* phase)
{
    const uint32_t start = plat::tickCount();
    uint32_t nextReportMs = start;
    while (!done()) {
        const uint32_t before = plat::tickCount();
        if (before - start >= limitMs)
            return false;
        if (static_cast<int32_t>(before - nextReportMs) >= 0) {
            std::fprintf(stderr, "  %-8s %7.1f s virtual, %6.1f s real: %d of %d with a parent, %u fed\n", phase,
                         (before - m_startMs) / 1000.0, wallSeconds() - m_wallStart, withParent(), m_viewerCount,
                         m_fed);
            nextReportMs = before + 10'000;
        }
        m_network.round();
        m_longestRoundMs = std::max(m_longestRoundMs, plat::tickCount() - before);
    }
    return true;
}

bool Bench::feed()
{
    if (!m_feeding)
        return false;
    const uint64_t nowUs = uint64_t{plat::tickCount()} * 1000;
    bool any = false;
    while (m_nextFeedUs <= nowUs) {
        ++m_fed;
        std::vector<uint8_t> body(kMessageBytes, static_cast<uint8_t>(m_fed));
        m_nodes[0]->history.store(body, m_fed);
        m_nextFeedUs += m_spacingUs;
        any = true;
    }
    return any;
}

void Bench::startFeeding(uint64_t spacingUs)
{
    m_feeding = true;
    m_spacingUs = spacingUs;
    m_nextFeedUs = uint64_t{plat::tickCount()} * 1000;
}

// Every round, before the nodes run: what each history gained since the last round was stored in this
// virtual millisecond or the one before. Each node's own reader (where its playback would read) walks what
// it stores, so a message that never came is never seen, at no search of the history.
bool Bench::observe()
{
    ++m_rounds;
    const uint32_t now = plat::tickCount();
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        TreeNode& node = *m_nodes[i];
        Track& track = m_tracks[i];
        if (track.reader < 0) {
            auto reader = node.history.allocateReader();
            if (!reader)
                continue;
            track.reader = *reader;
            node.history.position(track.reader, track.seen);
        }
        const uint16_t depth = node.values.depth.load();
        for (;;) {
            StreamHistory::ReadResult read = node.history.read(track.reader);
            if (read.status == StreamHistory::ReadResult::Status::Failed)
                track.reader = -1;  // released: the history was cleared
            if (read.status != StreamHistory::ReadResult::Status::Message)
                break;
            if (track.storedMs.size() <= read.number) {
                track.storedMs.resize(read.number + 4096, kNever);
                track.depth.resize(read.number + 4096, 0);
            }
            track.storedMs[read.number] = now;
            track.depth[read.number] = depth;
            track.seen = read.number;
        }
        const NetAddress parent = node.client->parentAddress();
        if (!(parent == track.parent)) {
            if (track.parent.ip != 0)
                ++track.parentChanges;
            track.parent = parent;
        }
    }
    return false;
}

int Bench::withParent() const
{
    int count = 0;
    for (size_t i = 1; i < m_nodes.size(); ++i)
        count += m_nodes[i]->client->hasParent() ? 1 : 0;
    return count;
}

void Bench::printSearch() const
{
    // What the viewers still without a parent went through: the first place to look when the tree stalls.
    uint64_t requests = 0, infos = 0, failed = 0, slow = 0, candidates = 0;
    int orphans = 0;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const TreeClient& c = *m_nodes[i]->client;
        if (c.hasParent())
            continue;
        ++orphans;
        requests += c.counters().parentRequests;
        infos += c.counters().treeInfos;
        failed += c.counters().failedConnects;
        slow += c.counters().slowParents;
        candidates += c.candidateCount();
    }
    int withRoom = 0;
    for (const auto& [key, k] : m_server.known())
        withRoom += (k.root || k.hasParent) && k.freeFull > 0 ? 1 : 0;
    std::printf("  %d without a parent: on average %.1f parent requests, %.1f tree infos, %.1f failed connects, "
                "%.1f slow parents, %.1f candidates; the server knows %zu nodes, %d in the tree with room\n",
                orphans, orphans ? double(requests) / orphans : 0, orphans ? double(infos) / orphans : 0,
                orphans ? double(failed) / orphans : 0, orphans ? double(slow) / orphans : 0,
                orphans ? double(candidates) / orphans : 0, m_server.known().size(), withRoom);
}

void Bench::printDepths() const
{
    // Depth 0 under a parent: connected, but the parent's identity call has not told it its depth yet.
    std::map<uint16_t, int> byDepth;
    int untold = 0;
    for (int i = 1; i <= m_viewerCount; ++i) {
        if (!m_nodes[static_cast<size_t>(i)]->client->hasParent())
            continue;
        if (depthOf(i) == 0)
            ++untold;
        else
            ++byDepth[depthOf(i)];
    }
    uint16_t deepest = byDepth.empty() ? 0 : byDepth.rbegin()->first;
    std::printf("depth: max %u; nodes per level:", deepest);
    for (const auto& [depth, count] : byDepth)
        std::printf(" L%u %d", depth, count);
    if (untold)
        std::printf("; %d not yet told their depth", untold);
    std::printf("\n");
}

void Bench::printDelays(uint32_t first, uint32_t last) const
{
    // By the depth each node stood at when it stored the message.
    std::map<uint16_t, std::vector<uint32_t>> byDepth;
    const Track& root = m_tracks[0];
    for (size_t i = 1; i < m_tracks.size(); ++i) {
        const Track& t = m_tracks[i];
        for (uint32_t n = first; n <= last && n < t.storedMs.size(); ++n)
            if (t.storedMs[n] != kNever)
                byDepth[t.depth[n]].push_back(t.storedMs[n] - root.storedMs[n]);
    }
    std::printf("\nDelay from the root storing a message to a node at level L storing it (virtual ms):\n\n");
    std::printf("| level | samples | median | 95th pct | max  | median added by the level |\n");
    std::printf("|-------|---------|--------|----------|------|---------------------------|\n");
    double previousMedian = 0;
    for (auto& [depth, delays] : byDepth) {
        double median = percentile(delays, 0.5);
        double p95 = percentile(delays, 0.95);
        uint32_t max = *std::max_element(delays.begin(), delays.end());
        std::printf("| %5u | %7zu | %6.0f | %8.0f | %4u | %25.0f |\n", depth, delays.size(), median, p95, max,
                    median - previousMedian);
        previousMedian = median;
    }
}

void Bench::printDelivery(uint32_t first, uint32_t last) const
{
    const uint32_t messages = last - first + 1;
    uint32_t toEvery = 0;
    uint64_t held = 0;
    uint32_t worstNode = messages;
    for (uint32_t n = first; n <= last; ++n) {
        bool every = true;
        for (size_t i = 1; i < m_tracks.size(); ++i) {
            const Track& t = m_tracks[i];
            bool has = n < t.storedMs.size() && t.storedMs[n] != kNever;
            held += has ? 1 : 0;
            every &= has;
        }
        toEvery += every ? 1 : 0;
    }
    uint32_t parentChanges = 0;
    for (size_t i = 1; i < m_tracks.size(); ++i) {
        const Track& t = m_tracks[i];
        uint32_t count = 0;
        for (uint32_t n = first; n <= last && n < t.storedMs.size(); ++n)
            count += t.storedMs[n] != kNever ? 1 : 0;
        worstNode = std::min(worstNode, count);
        parentChanges += t.parentChanges;
    }
    std::printf("\ndelivered: %u of %u window messages (%.2f %%) reached every node; %.3f %% of node-messages "
                "held; the worst node held %u (%.2f %%); parent changes over the whole run: %u\n",
                toEvery, messages, 100.0 * toEvery / messages,
                100.0 * static_cast<double>(held) / (double(messages) * m_viewerCount), worstNode,
                100.0 * worstNode / messages, parentChanges);
}

int Bench::run()
{
    const uint32_t rate = uint32_t{m_rateUnit} * 8192;
    std::printf("Relay tree in virtual time: %d viewers (each drops 1 %% of what it sends) under a root of %u "
                "full children; %u-byte messages at %u kbit/s; rate unit %u, R = %u bit/s (%.1f %% above the "
                "message rate); node bandwidth 2 R\n\n",
                m_viewerCount, kRootFullChildren, kMessageBytes, m_streamKbps, m_rateUnit, rate,
                100.0 * (double(rate) / (m_streamKbps * 1000.0) - 1));
    m_network.addActor([this] { return m_server.step(); });
    m_network.addActor([this] { return feed(); });
    m_network.addActor([this] { return observe(); });
    m_nodes.push_back(std::make_unique<TreeNode>(nodeAddress(1), m_serverAddress, NodeRole::Root, m_rateUnit));
    m_nodes[0]->values.maxFullChildren = kRootFullChildren;
    if (!m_network.attach(m_nodes[0]->manager, *m_nodes[0]->client, m_nodes[0]->address)) {
        std::fprintf(stderr, "the root could not attach\n");
        return 1;
    }
    m_server.markRoot(m_nodes[0]->address);
    for (int i = 1; i <= m_viewerCount; ++i) {
        auto node = std::make_unique<TreeNode>(nodeAddress(i + 1), m_serverAddress, NodeRole::Viewer, m_rateUnit);
        FaultPlan plan = FaultPlan::lossy(static_cast<uint64_t>(i), 0);
        plan.dropPpm = kLossPpm;
        if (!m_network.attach(node->manager, *node->client, node->address, &plan)) {
            std::fprintf(stderr, "viewer %d could not attach\n", i);
            return 1;
        }
        m_nodes.push_back(std::move(node));
    }
    m_tracks.resize(m_nodes.size());

    m_wallStart = wallSeconds();
    const double cpuStart = cpuSeconds();
    m_startMs = plat::tickCount();
    startFeeding(uint64_t{kTrickleSpacingMs} * 1000);
    const bool formed = runUntil([&] { return withParent() == m_viewerCount; }, kFormLimitMs, "forming");
    const uint32_t formMs = plat::tickCount() - m_startMs;
    if (formed)
        std::printf("all %d have a parent after %.2f s virtual (%.1f s real)\n", m_viewerCount, formMs / 1000.0,
                    wallSeconds() - m_wallStart);
    else
        std::printf("NOT FORMED: %d of %d have a parent after %.0f s virtual (%.1f s real)\n", withParent(),
                    m_viewerCount, formMs / 1000.0, wallSeconds() - m_wallStart);
    if (!formed)
        printSearch();
    printDepths();
    uint64_t suppressed = 0;
    for (const auto& node : m_nodes)
        suppressed += node->manager.suppressedAnswers();
    std::printf("while forming: the longest single round of the network took %u ms virtual; CONNECT answers held "
                "back by the answer limiters: %llu at the root, %llu in all\n",
                m_longestRoundMs, static_cast<unsigned long long>(m_nodes[0]->manager.suppressedAnswers()),
                static_cast<unsigned long long>(suppressed));
    m_longestRoundMs = 0;

    // The full stream: settle, then the measured window, then a grace period for its last messages.
    const uint64_t spacingUs = uint64_t{kMessageBytes} * 8 * 1000 / m_streamKbps;
    startFeeding(spacingUs);
    const double wallStream = wallSeconds();
    const double cpuStream = cpuSeconds();
    const uint32_t streamMs = plat::tickCount();
    const uint64_t streamRounds = m_rounds;
    auto runFor = [&](uint32_t ms, const char* phase) { runUntil([] { return false; }, ms, phase); };
    runFor(kSettleMs, "settle");
    // The window is counted in messages: a round can run on for seconds of virtual time (a node waiting in
    // a call runs the others inside it), but the messages are fed by the clock all the same.
    const uint32_t first = m_fed + 1;
    const uint32_t last = m_fed + static_cast<uint32_t>(uint64_t{kWindowMs} * 1000 / spacingUs);
    runUntil([&] { return m_fed >= last; }, 4 * kWindowMs, "window");
    runFor(kGraceMs, "grace");
    const double streamVirtualSeconds = (plat::tickCount() - streamMs) / 1000.0;
    const double streamCpu = cpuSeconds() - cpuStream;
    const double streamWall = wallSeconds() - wallStream;

    std::printf("after the stream: %d of %d have a parent; ", withParent(), m_viewerCount);
    printDepths();
    std::printf("window: messages %u to %u (%.1f s of stream); the longest single round of the network took %u "
                "ms virtual\n", first, last, (last - first + 1) * static_cast<double>(spacingUs) / 1e6,
                m_longestRoundMs);
    printDelays(first, last);
    printDelivery(first, last);
    // The fake network lets 64 busy rounds make a virtual millisecond: the more nodes, the more often some
    // node is busy, and every node then runs its loop once more per millisecond.
    std::printf("\nCPU: %.1f s for %.1f s virtual of full stream (%.1f s real), %.2f ms per node-second "
                "(%d viewers and the root), at %.1f network rounds per virtual ms; whole run %.1f s CPU; %llu "
                "datagrams delivered by the network\n",
                streamCpu, streamVirtualSeconds, streamWall,
                1000.0 * streamCpu / (streamVirtualSeconds * (m_viewerCount + 1)), m_viewerCount,
                static_cast<double>(m_rounds - streamRounds) / (streamVirtualSeconds * 1000), cpuSeconds() - cpuStart,
                static_cast<unsigned long long>(m_network.delivered()));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int viewers = argc > 1 ? std::atoi(argv[1]) : 200;
    uint32_t kbps = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 2000;
    if (viewers <= 0)
        viewers = 200;
    if (kbps == 0)
        kbps = 2000;
    Bench bench(viewers, kbps);
    return bench.run();
}
