#pragma once

#include "net/JoinMessages.h"
#include "net/LinkList.h"
#include "net/NodeValues.h"
#include "net/OfferBook.h"
#include "net/PortMapper.h"
#include "net/ServerMessages.h"
#include "net/TransportListener.h"
#include "net/TreeHost.h"
#include "net/TreeLinkOwner.h"
#include "session/VersionTag.h"
#include "net/ViewerMessages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trv {

enum class NodeRole {
    Viewer,  // finds a parent and relays
    Root,    // the producer's node: the stream starts here, it never looks for a parent
};

class StreamClock;
class StreamHistory;
class TransportManager;

// Counters of the tree, written on the network thread and read by the diagnostics.
struct TreeCounters {
    std::atomic<uint32_t> parentRequests{0};  // since the last parent
    std::atomic<uint8_t> treeInfos{0};
    std::atomic<uint8_t> failedConnects{0};
    std::atomic<uint32_t> slowParents{0};
    std::atomic<uint32_t> hellos{0};
    std::atomic<uint32_t> silentParents{0};
    std::atomic<uint32_t> slowChildren{0};
    std::atomic<uint64_t> ignoredControl{0};  // from the wrong sender, of the wrong length or for another show
};

// This node's side of the relay tree: the transport's listener. It finds and changes the parent, accepts
// children within the limits, answers the server and other viewers, interprets tree control from the parent
// and reports the node's status. All of it runs on the network thread, except `start` (before the thread).
class TreeClient final : public TransportListener, public TreeLinkOwner {
public:
    static constexpr uint32_t kParentRequestIntervalMs = 3000;
    static constexpr uint32_t kMaxParentRequests = 22;  // the 23rd unanswered one ends the search
    static constexpr uint32_t kBroadcastSpacingMs = 1500;
    static constexpr uint32_t kOfferEvaluationDelayMs = 1250;
    static constexpr uint32_t kSlowParentIntervalMs = 20000;
    static constexpr uint32_t kStatusSpacingMs = 2000;
    static constexpr uint32_t kHoldMs = 20000;
    static constexpr uint32_t kSyncHoldRepeatMs = 10000;
    static constexpr uint32_t kSilenceMs = 60000;
    static constexpr uint32_t kRecentSendMs = 30000;
    static constexpr uint32_t kStartDelayMs = 1000;
    // Candidates gathered from TREE_INFOs between two broadcasts.
    static constexpr size_t kMaxCandidates = 64;

    TreeClient(TransportManager& transport, NodeValues& values, StreamHistory& history, StreamClock& clock,
               TreeHost& host, NodeRole role = NodeRole::Viewer, VersionTag version = VersionTag::viewer());
    ~TreeClient() override;

    struct StartOptions {
        std::string bindAddress;      // empty: every local address
        bool findLocalAddress = true;  // ask the routing table which local IP reaches the server
        // Searches the LAN for a gateway that can forward this node's port; none: no forwarding is asked for.
        std::shared_ptr<GatewayFinder> gatewayFinder;
    };
    // Once, on the window thread, before the network thread exists: binds the endpoint, measures the
    // bandwidth, finds the local address and gateway, starts the thread and says HELLO. A failure raises
    // its error and answers false.
    bool start(const StartOptions& options);
    bool started() const { return m_started; }
    // Part of start: a node that is not known to be reachable and has a gateway searches for the gateway
    // device and, when one answers, forwards its port there; HELLO follows the search either way. True when
    // the search started (its end says HELLO).
    bool startPortMapping(std::shared_ptr<GatewayFinder> finder);
    // Ends the port forwarding: waits for a running gateway search and removes what it added. Window thread,
    // once the network thread has stopped; the transport's farewell and the destructor do it too.
    void endPortMapping();
    // Waits for a running gateway search to end, its HELLO included. Window thread.
    void awaitGatewaySearch();
    // The port forwarded on the gateway for this node; 0 when none.
    uint16_t mappedPort() const;
    // When the controller may start the tree: a second after the client was made.
    bool startDue() const;

    // ---- TransportListener.
    bool accept(Connection& connection, std::span<const uint8_t> userData) override;
    void onControl(const PacketBuffer& datagram) override;
    void tick() override;
    void farewell() override;

    // Stream control messages: from the parent, and those made from RELAY_OFFER and ADDRESS_CHECK.
    void onTreeMessage(std::span<const uint8_t> body) override;
    void sendHello();
    void reportStatus(bool urgent);
    // Takes the best offer newer than this node and connects to it; false when there was none.
    bool chooseParent();
    void broadcastJoin(bool position, bool predictPorts);
    // Makes `connection`, whose handshake is done, the link to the parent at `parent`.
    void attachParent(Connection& connection, const NetAddress& parent, bool sameLan, uint32_t responseTimeMs);

    // The limits the first TREE_INFO fixes from the bandwidth (or `start` from a fixed bandwidth).
    void fixLimits(uint8_t rateUnit);

    const LinkList& links() const { return m_links; }
    LinkList& links() { return m_links; }
    const TreeCounters& counters() const { return m_counters; }
    const OfferBook& offers() const { return m_offers; }
    bool hasParent() const { return m_hasParent.load(std::memory_order_relaxed); }
    NetAddress parentAddress() const { return m_parentAddress.load(); }
    size_t candidateCount() const { return m_candidates.size(); }

    // ---- TreeLinkOwner (network thread).
    uint32_t nowMs() const override;
    NetAddress ownLocalAddress() const override { return m_values.local.load(); }
    TreeIdentity ownIdentity() const override { return m_values.identity(); }
    void adoptIdentity(const TreeIdentity& fromParent) override;
    void chatArrived(std::span<const uint8_t> payload, ChatSource from) override;
    void showFinished() override;
    void reportLost(const NetAddress& peerLocal, const NetAddress& peerConnection) override;
    uint32_t keepAliveIntervalMs() const override;
    ShowCounters showCounters() const override;
    void countSilentParent() override { ++m_counters.silentParents; }
    void countSlowChild() override { ++m_counters.slowChildren; }
    void linkClosed(TreeLink& link) override;

private:
    bool fromServer(const PacketBuffer& datagram) const;
    // Search thread.
    void onGatewaySearch(bool found);
    void onTreeInfo(std::span<const uint8_t> payload);
    void onPublicAddress(std::span<const uint8_t> payload);
    void onJoinOffer(std::span<const uint8_t> payload, const NetAddress& source);
    void onJoinRequest(std::span<const uint8_t> payload, const NetAddress& source);
    void onClockSync(std::span<const uint8_t> payload);
    void onOpenUrl(std::span<const uint8_t> payload);
    void onFindParent(std::span<const uint8_t> body);
    void onAddressedNote(std::span<const uint8_t> body);
    void onPing(std::span<const uint8_t> body);
    void onPlayerForward(std::span<const uint8_t> body);
    void sendOffer(const AddressPair& joiner, bool lan, uint8_t flags);
    bool connectTo(const Offer& offer);
    void tickWithParent(uint32_t now);
    void tickWithoutParent(uint32_t now);
    bool holdApplies() const;
    void sendParentRequest();
    TreeStatus buildStatus() const;
    JoinRecord buildJoinRecord(bool parentOnLan) const;
    bool audioHealthy() const;
    bool linkedWith(const NetAddress& local, const NetAddress& publicAddress) const;
    template <typename R>
    void send(const R& record, const NetAddress& to)
    {
        auto payload = encodeRecord(record);
        sendPayload(payload, R::kCode, to);
    }
    void sendPayload(std::span<const uint8_t> payload, ControlCode code, const NetAddress& to);

    TransportManager& m_transport;
    NodeValues& m_values;
    StreamHistory& m_history;
    StreamClock& m_clock;
    TreeHost& m_host;
    const NodeRole m_role;
    const VersionTag m_version;
    LinkList m_links;
    OfferBook m_offers;
    TreeCounters m_counters;

    // Network thread, unless marked.
    TreeLink* m_parent = nullptr;
    std::atomic<bool> m_hasParent{false};  // read by any thread
    bool m_parentOnLan = false;
    AtomicAddress m_parentAddress;         // read by any thread
    TreeInfo m_treeInfo;  // the last one; its candidates go back to the server in PARENT_REQUEST
    std::vector<TreeCandidate> m_candidates;
    bool m_requestPending = false;
    uint32_t m_requestDueMs = 0;
    uint32_t m_lastBroadcastMs = 0;
    uint32_t m_evaluationMs = 0;
    bool m_evaluationDue = false;
    uint32_t m_nextSlowParentMs = 0;
    uint32_t m_holdUntilMs = 0;
    bool m_ackValid = false;
    std::array<uint8_t, TreeStatus::kEchoSize> m_acknowledged{};
    uint8_t m_refreshSeconds = 0;
    uint32_t m_nextStatusMs = 0;
    bool m_inTick = false;
    bool m_started = false;      // window thread
    const uint32_t m_createdMs;
    std::atomic<bool> m_inFarewell{false};
    std::atomic<bool> m_statusAcked{false};
    // Last, so that it goes first: its search thread calls into the members above.
    std::unique_ptr<PortMapper> m_portMapper;  // window thread; used by the search thread while it runs
};

}  // namespace trv
