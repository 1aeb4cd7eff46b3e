#pragma once

#include "net/NetAddress.h"
#include "net/ServerMessages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace trvserver {

// What the stream server knows of the tree: every node that said HELLO or reported its status, keyed by its
// local address, with what its last TREE_STATUS said. It hands out parent candidates with room. Pure state:
// the caller passes the time and owns the locking.
class TreeRegistry {
public:
    static constexpr uint32_t kSilentNodeMs = 15000;  // three missed status refreshes
    static constexpr uint8_t kFailuresBeforeRelay = 3;

    struct Node {
        trv::NetAddress local;
        trv::NetAddress publicAddress;  // the source the server sees
        trv::NetAddress parent;         // as the node reports it; none without a parent
        bool root = false;
        bool hasParent = false;
        uint16_t depth = 0;
        uint8_t freeFull = 0;
        uint8_t freeLan = 0;
        uint8_t fullChildren = 0;
        uint8_t lanChildren = 0;
        uint8_t maxFullChildren = 0;
        uint32_t newestHistoryNumber = 0;
        uint32_t audioUnderflows = 0;
        bool reachable = false;
        uint8_t failedConnects = 0;
        uint32_t slowParentReports = 0;
        uint32_t linksLost = 0;
        uint32_t lastHeardMs = 0;
        uint32_t statusReports = 0;
        std::vector<uint32_t> heldUntilMs;  // full places held for requesters, each until then
    };

    // Hold a full place for each requester a node is offered to, for `holdMs` or until the requester reports
    // that it could not connect, and offer at most `perAnswer` nodes: otherwise every newcomer of a crowd
    // tries the same node at once and most of them wait a whole request cycle for the next try.
    void holdPlaces(uint32_t holdMs, size_t perAnswer);

    // The producer: always a candidate while it has room, never expired.
    void setRoot(const trv::NetAddress& local, uint8_t maxFullChildren);

    // HELLO: the node exists; its local IP is not in the message, so the source's IP stands in until its
    // first status names the real one. A node already known from the same source is that node.
    Node& noteHello(const trv::NetAddress& local, const trv::NetAddress& source, uint32_t nowMs);
    Node& noteStatus(const trv::TreeStatus& status, const trv::NetAddress& source, uint32_t nowMs);
    // CONNECT_FAILED: whether the node keeps failing, so that the server should find it a place.
    bool noteConnectFailed(const trv::ConnectFailed& failed, const trv::NetAddress& source, uint32_t nowMs);
    // LINK_LOST, SLOW_PARENT and PARENT_REQUEST of a node the server does not know change nothing: such a
    // node has no address to answer and no place in the tree.
    void noteLinkLost(const trv::LinkLost& lost, uint32_t nowMs);
    void noteSlowParent(const trv::SlowParent& slow, uint32_t nowMs);
    // PARENT_REQUEST: the node searches, so it has no parent now, whatever its last status said.
    void noteParentRequest(const trv::ParentRequest& request, uint32_t nowMs);

    // Up to 16 nodes that can take `requester` as a child: shallow first, the producer while it has room,
    // LAN places for nodes that share its public IP (a viewer asks such a node for nothing else); never the
    // requester itself or one of its descendants. Nodes of equal depth take turns, so that a crowd of
    // newcomers spreads over them.
    std::vector<trv::TreeCandidate> candidatesFor(const trv::NetAddress& requesterLocal,
                                                  const trv::NetAddress& requesterPublic, uint32_t nowMs = 0);
    // Nodes with room for a node that keeps failing to connect, by the same rules as candidatesFor: where to
    // send RELAY_OFFER.
    std::vector<trv::NetAddress> relayHelpersFor(const trv::NetAddress& requesterLocal, size_t most) const;

    // Forgets nodes not heard from for kSilentNodeMs; how many went.
    size_t expire(uint32_t nowMs);

    const Node* find(const trv::NetAddress& local) const;
    std::vector<Node> nodes() const;
    size_t size() const { return m_nodes.size(); }

private:
    Node& nodeAt(const trv::NetAddress& local);
    Node* known(const trv::NetAddress& local);
    enum class Place { None, Full, Lan };
    // The place `node` has for a child with this public address, beside the places held for others.
    Place placeFor(const Node& node, const trv::NetAddress& requesterPublic) const;
    // One place held at the node at `address` is free again. A place a joiner took is not released: it stays
    // held until the hold runs out, by when the node's own status counts it.
    void releaseHeldPlace(const trv::NetAddress& address);
    bool descendsFrom(const Node& node, const trv::NetAddress& ancestorLocal) const;
    const Node* byAnyAddress(const trv::NetAddress& address) const;

    std::map<uint64_t, Node> m_nodes;
    uint32_t m_rotation = 0;
    uint32_t m_holdMs = 0;  // 0: no places are held
    size_t m_perAnswer = trv::TreeInfo::kMaxCandidates;
};

}  // namespace trvserver
