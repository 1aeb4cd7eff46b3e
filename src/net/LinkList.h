#pragma once

#include "net/NetAddress.h"
#include "net/TreeLink.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// What other threads may know of one link.
struct LinkSnapshot {
    LinkDirection direction = LinkDirection::ToParent;
    ChildKind kind = ChildKind::Full;
    NetAddress peerLocal;
    NetAddress peerConnection;
    uint32_t receiveRateBitsPerSecond = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesQueued = 0;
    uint32_t keepAlivesSent = 0;
};

// Every tree link of a node, under the link-list lock: the network thread adds, drives and retires links;
// other threads count them and read their figures. A retired link is kept until the next sweep, because
// the call that retired it may still be running inside one of its own methods.
class LinkList {
public:
    LinkList() = default;
    ~LinkList();
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;

    TreeLink& add(std::unique_ptr<TreeLink> link);
    // Takes the link out of the list; it is freed at the next sweep.
    void retire(TreeLink& link);
    // Frees retired links. Network thread, with no link method running.
    void sweep();

    size_t fullChildCount() const;
    size_t lanChildCount() const;
    size_t childCount() const;
    bool hasParent() const;
    // The parent link's receive rate and bytes received, as last read on the network thread; 0 without one.
    uint32_t parentRate() const;
    uint64_t parentBytesReceived() const;
    // Whether a link's peer reported this local address or is reached at this public IP.
    bool isLinkedWith(const NetAddress& local, uint32_t publicIp) const;
    // The port of the link whose peer is reached at `ip`.
    std::optional<uint16_t> portOfPeer(uint32_t ip) const;
    void closeAll(CloseReason reason);
    // Queues a copy on every child link.
    void forwardToChildren(std::span<const uint8_t> body);
    void chatToParent(std::span<const uint8_t> payload);
    void chatToChildren(std::span<const uint8_t> payload);
    std::vector<LinkSnapshot> snapshot() const;
    // The parent link; network thread only.
    TreeLink* parent() const;

private:
    TreeLink* parentLocked() const;
    template <typename Pred>
    size_t countIf(Pred pred) const;
    template <typename Fn>
    void forEach(LinkDirection direction, Fn fn);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TreeLink>> m_links;    // guarded by m_mutex
    std::vector<std::unique_ptr<TreeLink>> m_retired;  // guarded by m_mutex
};

}  // namespace trv
