#pragma once

#include "net/AtomicAddress.h"
#include "net/BoundedByteQueue.h"
#include "net/ByteRing.h"
#include "net/ConnectionConsumer.h"
#include "net/NetAddress.h"
#include "net/StreamDeframer.h"
#include "net/TreeCalls.h"
#include "net/WireFormat.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace trv {

class Connection;
class StreamHistory;
class TreeLinkOwner;

enum class LinkDirection { ToParent, ToChild };
enum class ChildKind { Full, Lan };
enum class FillSwitch { Off, On };

// The relay on one connection of the tree. To the parent: cuts the incoming byte stream into messages,
// stores the numbered ones in the history and hands tree control to the owner. To a child: reads the history
// with a reader of its own, frames messages into 1016-byte DATA payloads, keeps an idle child fed with
// keep-alives and tells it who feeds the tree. Chat travels both ways as calls. Everything runs on the
// network thread; other threads read only the figures, which are atomics.
class TreeLink final : public ConnectionConsumer {
public:
    static constexpr size_t kRingSize = 65535;
    static constexpr uint32_t kCallTimeoutMs = 6500;
    static constexpr int kMaxOutstandingAckIntervals = 3;
    static constexpr uint32_t kParentTimeoutMs = 4000;
    static constexpr uint32_t kSlowParentTimeoutMs = 8000;
    static constexpr uint32_t kChildTimeoutMs = 4000;
    // Tree control waiting for a child: past either bound the child cannot keep up and is dropped.
    static constexpr size_t kMaxQueuedMessages = 512;
    static constexpr size_t kMaxQueuedBytes = 1 << 20;
    // Chat waiting to go as calls (about 1.3 KB/s each way): past these, new lines are dropped.
    static constexpr size_t kMaxQueuedChats = 256;
    static constexpr size_t kMaxQueuedChatBytes = 256 * 1024;
    static constexpr uint32_t kPiecesBeforeAck = 1;

    struct Setup {
        LinkDirection direction = LinkDirection::ToParent;
        ChildKind kind = ChildKind::Full;
        bool priority = false;
        uint32_t startPosition = 0;  // child: the historyNumber to continue after (0 = a fresh start)
        uint32_t timeoutMs = kParentTimeoutMs;
        NetAddress peerLocal;  // child: its own word in the join record, until its calls say otherwise
    };

    // Registers itself as the connection's consumer.
    TreeLink(Connection& connection, TreeLinkOwner& owner, StreamHistory& history, const Setup& setup);
    ~TreeLink() override;
    TreeLink(const TreeLink&) = delete;
    TreeLink& operator=(const TreeLink&) = delete;

    // ---- ConnectionConsumer.
    bool deliver(std::span<const uint8_t> payload) override;
    bool spaceFreed() override;
    void nothingToSend() override;
    void connectionClosed(Connection& connection) override;
    bool handleCall(std::span<uint8_t> payload, size_t& replyLength) override;

    // Queues a tree-control message for a child (framed with number 0 at its next fill). A child whose queue
    // is full is too slow: it is closed with reason 15 and false is answered.
    bool queueMessage(std::span<const uint8_t> body);
    // Queues chat to go to the peer as a call; false (dropped) when the chat queue is full.
    bool queueChat(std::span<const uint8_t> payload);
    void close(CloseReason reason);

    LinkDirection direction() const { return m_direction; }
    bool toParent() const { return m_direction == LinkDirection::ToParent; }
    ChildKind childKind() const { return m_kind; }
    bool priority() const { return m_priority; }
    bool open() const { return m_connection.load(std::memory_order_acquire) != nullptr; }
    // The peer's own view of its local address (from its calls) and where the connection reaches it.
    NetAddress peerLocal() const { return m_peerLocal.load(); }
    NetAddress peerConnection() const { return m_peerConnection; }
    // The parent's receive rate as last read on the network thread, bits per second.
    uint32_t receiveRateSnapshot() const { return m_rateSnapshot.load(std::memory_order_relaxed); }
    uint64_t bytesReceivedSnapshot() const { return m_bytesSnapshot.load(std::memory_order_relaxed); }
    // Child side: bytes framed for the child so far.
    uint64_t bytesFramedSnapshot() const { return m_bytesFramed.load(std::memory_order_relaxed); }
    // Network thread only: the connection while it is open.
    Connection* connection() const { return m_connection.load(std::memory_order_acquire); }
    uint32_t startPosition() const { return m_startPosition; }
    uint32_t keepAlivesSent() const { return m_keepAlivesSent.load(std::memory_order_relaxed); }

private:
    // The connection while it is open and not closing.
    Connection* live() const;
    void service(FillSwitch fill);
    void fillParent(uint32_t now);
    void fillChild(uint32_t now);
    bool moveRingOut(Connection& connection);
    bool takeNextMessage(bool& took);
    void queueKeepAlive(uint32_t now);
    bool callIdentity(Connection& connection);
    bool callChat(Connection& connection, std::span<const uint8_t> payload, uint32_t now);
    void dispatchPending();
    void endLost(CloseReason reason);
    void takeSnapshot(Connection& connection, uint32_t now);

    TreeLinkOwner& m_owner;
    StreamHistory& m_history;
    const LinkDirection m_direction;
    const ChildKind m_kind;
    const bool m_priority;
    const uint32_t m_timeoutMs;
    const NetAddress m_peerConnection;
    std::atomic<Connection*> m_connection;  // written on the network thread; null once closed

    // Network thread.
    StreamDeframer m_deframer;                      // parent side
    std::deque<std::vector<uint8_t>> m_pendingControl;  // parent side: tree control not yet dispatched
    bool m_dispatching = false;
    ByteRing m_ring{0};                             // child side
    int m_reader = -1;                              // child side: history reader
    uint32_t m_startPosition = 0;
    uint32_t m_keepAliveDueMs = 0;
    uint32_t m_keepAliveCount = 0;
    uint32_t m_piecesBeforeAck = 0;
    uint32_t m_nextCallMs = 0;
    bool m_callInProgress = false;
    bool m_identitySent = false;
    TreeIdentity m_lastIdentitySent;

    BoundedByteQueue m_outgoing{kMaxQueuedMessages, kMaxQueuedBytes};  // child side; any thread may add
    BoundedByteQueue m_chat{kMaxQueuedChats, kMaxQueuedChatBytes};

    AtomicAddress m_peerLocal;
    std::atomic<uint32_t> m_rateSnapshot{0};
    std::atomic<uint64_t> m_bytesSnapshot{0};
    std::atomic<uint64_t> m_bytesFramed{0};
    std::atomic<uint32_t> m_keepAlivesSent{0};
};

}  // namespace trv
