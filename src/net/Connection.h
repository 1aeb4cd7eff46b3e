#pragma once

#include "net/AtomicAddress.h"
#include "net/ConnectionConsumer.h"
#include "net/ConnectionHost.h"
#include "net/ControlQueue.h"
#include "net/NetAddress.h"
#include "net/PacketBuffer.h"
#include "net/ReceiveWindow.h"
#include "net/SendWindow.h"
#include "net/WireFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace trv {

enum class ConnectionState : uint8_t { Closed = 0, Connecting = 1, Connected = 2 };
enum class Notify { No, Yes };

struct CallResult {
    enum class Status {
        Reply,     // `reply` holds the CALL_REPLY packet
        NoReply,   // no slot, nothing queued, or no answer while the peer was silent
        Vanished,  // the connection left its slot during the wait
    };
    Status status = Status::NoReply;
    PacketPtr reply;
};

// The packet a connection offers to the send pass.
struct OutgoingPacket {
    PacketPtr owned;                 // a copy of a DATA packet: the caller frees it after the attempt
    PacketBuffer* queued = nullptr;  // the control queue's head: dropped by packetSent only after it went out
    const PacketBuffer* packet() const { return owned ? owned.get() : queued; }
    explicit operator bool() const { return packet() != nullptr; }
};

// How a connection starts: set by the transport when it fills a slot.
struct ConnectionSetup {
    uint8_t localSlot = 0;
    NetAddress remote;
    uint8_t remoteSlot = 0;
    uint16_t ackInterval = 16;
    uint64_t nonce = 0;
    ConnectionState state = ConnectionState::Connecting;
    ReceiveRateSettings rate;
    uint32_t nowMs = 0;
};

// A reliable, ordered, paced byte channel between one slot of this transport and one of a peer's: DATA
// acknowledged every N packets and resent from the peer's missing lists, calls answered by the peer, the
// handshake and the close. All of it runs on the network thread. The connection does no I/O and reads no
// clock: packets come in through `receive`, go out through `nextPacket`, and the time is passed in or
// asked of the host.
class Connection {
public:
    static constexpr size_t kCallSlots = 50;
    static constexpr uint32_t kCallResendMs = 200;
    static constexpr int kConnectAttempts = 8;
    static constexpr uint32_t kMaxSendCreditMs = 500;
    static constexpr uint32_t kMinimumRateBitsPerSecond = 16384;
    // Recovery from a stalled exchange (see nextPacket and onData).
    static constexpr uint32_t kProbeAfterMs = 200;
    static constexpr uint32_t kRecoveryAckSpacingMs = 20;

    Connection(ConnectionHost& host, const ConnectionSetup& setup);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // ---- Operations of the relay tree and the statistics (virtual so their tests can stand in fakes).
    virtual uint16_t ackInterval() const;
    // Feeds `bytes` into the receive-rate estimate and answers it; 0 bytes only reads it.
    virtual uint32_t feedReceiveRate(uint32_t bytes, uint32_t nowMs);
    // The handshake: up to 8 CONNECTs (through `relay` when its IP is set and is not the peer's), each
    // followed by a wait of timeoutMs / 8 that pumps the loop. True once the peer accepted.
    virtual bool connect(const NetAddress& relay, uint32_t timeoutMs, std::span<const uint8_t> userData);
    virtual uint32_t lastAckTick() const;
    virtual uint32_t ageMs(uint32_t nowMs) const;
    virtual uint32_t lastReceiveTick() const;
    virtual uint64_t bytesReceived() const;
    virtual uint32_t packetsReceived() const;
    virtual uint32_t missingReported() const;
    virtual uint32_t nextSendTime() const;
    virtual bool sendWindowHasRoom() const;
    virtual uint32_t lastPeerRate() const;
    virtual uint32_t highestPeerRate() const;
    // Acknowledgement intervals sent beyond the last ACK; -1 when closed.
    virtual int outstandingAckIntervals() const;
    virtual NetAddress remoteAddress() const;
    virtual uint32_t userValue() const;
    virtual ConnectionConsumer* consumer() const;
    virtual void setUserValue(uint32_t value);
    // 0 = none.
    virtual void setRateCap(uint32_t bitsPerSecond);
    virtual void setRateFloor(uint32_t bitsPerSecond);
    virtual void setConsumer(ConnectionConsumer* consumer);
    // One DATA packet of 1..1016 bytes, only when connected; false when the window is full.
    virtual bool sendData(std::span<const uint8_t> bytes);
    // Sends a CALL and pumps the loop until the reply comes; resent every 200 ms, past the deadline for as
    // long as the peer keeps sending anything within `timeoutMs`.
    virtual CallResult call(std::span<const uint8_t> request, uint32_t timeoutMs);
    virtual void resetReceiveRate(uint32_t nowMs);
    // Marks the connection closed, keeping the first reason given. With notify (the purge's call) it also
    // leaves the slot table, sends CLOSE three times, drops its queue and tells the consumer.
    virtual void close(CloseReason reason, Notify notify = Notify::No);

    // ---- The transport's side.
    // A datagram addressed to this slot (already deciphered). Only the peer's IP is heard: the slot byte
    // alone must not let a third party close, feed or redirect the connection. True when kept.
    bool receive(PacketPtr packet, uint32_t nowMs);
    OutgoingPacket nextPacket(uint32_t nowMs);
    // After the send pass tried `packet`: a queued head goes only once it went out.
    void packetSent(const OutgoingPacket& packet, bool sent);
    bool queueAccept();
    // The transport refused the connection before it was used: leave without CLOSE, tell the consumer.
    void discard();
    void setState(ConnectionState state) { m_state.store(state, std::memory_order_release); }
    void setNonce(uint64_t nonce) { m_nonce = nonce; }

    ConnectionState state() const { return m_state.load(std::memory_order_acquire); }
    uint8_t localSlot() const { return m_localSlot; }
    uint8_t remoteSlot() const { return m_remoteSlot.load(std::memory_order_relaxed); }
    uint64_t nonce() const { return m_nonce; }
    bool accepted() const { return m_accepted.load(std::memory_order_acquire); }
    // The kept close reason; None until closed.
    CloseReason closeReason() const { return m_closeReason; }
    const ControlQueue& controlQueue() const { return m_control; }
    uint16_t highestSent() const { return m_highestSent.load(std::memory_order_relaxed); }
    // Oldest unacknowledged packets resent because no ACK came.
    uint32_t probesSent() const { return m_probes; }

private:
    struct CallSlot {
        bool active = false;
        uint16_t number = 0;
        PacketPtr reply;
    };

    void setRemote(const NetAddress& address);
    void onAck(PacketBuffer& packet, uint32_t nowMs);
    bool onCall(PacketPtr packet);
    bool onData(PacketPtr packet, uint32_t nowMs);
    void queueAck(uint32_t nowMs);
    bool queueCall(uint16_t number, std::span<const uint8_t> request);
    void pace(size_t length, uint32_t nowMs);
    void finish(bool sendClose);

    ConnectionHost* m_host;  // network thread; cleared when the connection finishes
    const uint8_t m_localSlot;
    std::atomic<uint8_t> m_remoteSlot;
    AtomicAddress m_remote;  // read by other threads
    const uint16_t m_ackInterval;
    uint64_t m_nonce;
    std::atomic<ConnectionState> m_state;
    std::atomic<bool> m_accepted{false};
    const uint32_t m_createdMs;

    ReceiveWindow m_receive;
    SendWindow m_send;
    ControlQueue m_control;
    ConnectionConsumer* m_consumer = nullptr;  // network thread

    // Network thread, read by the statistics without a lock.
    std::atomic<uint16_t> m_highestSent{0};
    std::atomic<uint16_t> m_highestSentAtAck{0};
    std::atomic<uint32_t> m_lastAckTick{0};
    std::atomic<uint32_t> m_lastReceiveTick;
    std::atomic<uint32_t> m_lastPeerRate{0};
    std::atomic<uint32_t> m_highestPeerRate{0};
    std::atomic<uint32_t> m_rateCap{0};
    std::atomic<uint32_t> m_rateFloor{0};
    std::atomic<uint32_t> m_userValue{0};
    std::atomic<uint32_t> m_nextSendMs;

    // Network thread only.
    uint32_t m_nextSendFractionUs = 0;  // the part of a millisecond the pacing owes beyond m_nextSendMs
    uint32_t m_dataCounted = 0;
    uint32_t m_progressMs;  // the last ACK received or probe sent
    uint32_t m_probes = 0;
    uint16_t m_callCounter = 0;
    uint16_t m_expectedCall = 1;
    std::array<CallSlot, kCallSlots> m_calls;
    // The reply to the last call handled, for a repeat of it whose first reply was lost.
    PacketPtr m_lastReply;
    uint16_t m_lastReplyNumber = 0;
    CloseReason m_closeReason = CloseReason::None;
    bool m_closeReasonKept = false;
    bool m_finished = false;
};

}  // namespace trv
