#pragma once

#include "net/AnswerLimiter.h"
#include "net/Connection.h"
#include "net/ConnectionHost.h"
#include "net/DatagramSocket.h"
#include "net/PacketCipher.h"
#include "net/TransportListener.h"
#include "net/UdpSocket.h"
#include "util/CriticalSection.h"
#include "util/WorkerThread.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

enum class Quiet { No, Yes };
enum class CipherChoice { Control, Session };

// The viewer's one UDP endpoint and its network thread: the slot table of up to 255 connections, both packet
// ciphers, the traffic counters, and the loop that receives one datagram, makes one send pass over every
// connection and, when nothing happened, waits up to 5 ms for the next datagram. Callers on the network thread that wait for an answer
// (connect, call) pump this same loop.
//
// Answers to a CONNECT (ACCEPT, CLOSE) that go to an address which never completed a handshake with this
// node are paced by an AnswerLimiter, so that nobody can aim this node at a stranger; peers that did are
// answered without limit.
//
// Tests and benchmarks may drive the loop themselves instead of starting the thread (`startDriven`,
// `runOnce`), put a datagram layer in front of the socket (fault shim, fake network) and replace the idle
// wait.
class TransportManager : public WorkerThread, public ConnectionHost {
public:
    static constexpr size_t kSlotCount = 256;  // slot 255 is never used
    static constexpr uint8_t kUsableSlots = 255;
    static constexpr uint32_t kIdleSleepMs = 5;
    static constexpr uint32_t kRestartPauseMs = 15000;
    static constexpr size_t kMaxBindAddressLength = 128;
    static constexpr uint32_t kCloseRepeatMs = 20;
    static constexpr int kCloseRepeats = 3;

    // Both ciphers are keyed with the deployment's control key.
    explicit TransportManager(std::string_view controlKey);
    ~TransportManager() override;

    // Only while closed and stopped, and with a listener: binds the socket on `port` (and `bindAddress`
    // when given, dotted text of up to 128 characters). A failure runs stop (not quiet) and answers false.
    bool openEndpoint(TransportListener* listener, uint16_t port, std::string_view bindAddress = {});
    // Only while open and stopped: non-blocking socket, highest priority, the thread. A failure runs stop.
    bool startThread();
    // As startThread, but no thread: the caller drives runOnce (tests, benchmarks).
    bool startDriven();
    // Reopens the socket (the silence rule of the tree). Without a port it first pauses 15 s, in slices
    // that end early when the transport stops, and drops the bind address.
    bool restart(std::optional<uint16_t> port, std::string_view bindAddress = {});
    // Stops the thread (waiting for it), closes every connection with reason 10 (each sends its CLOSEs),
    // lets the listener say farewell unless quiet, closes the socket and returns the session cipher to
    // the control key. Not to be called from the network thread.
    void stop(Quiet quiet);

    // Keys the session cipher; only while the transport does not run (before startThread or startDriven,
    // or after stop), from the thread that starts and stops it. The network thread enciphers and deciphers
    // with it unlocked: a key changed under it would race it and leave a stream under two keys. False, with
    // nothing changed, while the transport runs, and for an empty key (the control key stays). stop returns
    // the cipher to the control key.
    bool setSessionKey(std::string_view key);
    bool sessionKeySet() const { return m_sessionKeySet.load(std::memory_order_acquire); }

    // The one send path of every datagram: enciphers the payload as its kind requires (into a copy: the
    // caller's datagram stays as it was, so a failed send can be repeated) and sends it. True when the
    // whole datagram went out. Kinds that outgoingCipher leaves clear go out as given: a server answers a
    // probe from onProbe with a ProbeAnswer through here.
    bool sendPacket(std::span<const uint8_t> datagram, const NetAddress& to);
    // A CONTROL datagram with `code`; refuses an empty payload or one above 1016 bytes.
    bool sendControl(std::span<const uint8_t> payload, const NetAddress& to, ControlCode code);
    // One loop pass for a waiting caller; true at once when stopping, else whether `slot` still holds a
    // connection and the transport still runs.
    bool pump(uint8_t slot);

    std::optional<std::vector<uint8_t>> encipher(std::span<const uint8_t> data, CipherChoice cipher) const;
    std::optional<std::vector<uint8_t>> decipher(std::span<const uint8_t> data, CipherChoice cipher) const;

    // Opens a connection to `parent` (through `relay` when its IP is set) and waits for the handshake,
    // pumping the loop. Nothing when stopping, while another connect runs, when a connection to the same
    // IP exists, when every slot is taken, or when the peer did not accept in time (closed with reason 11).
    Connection* connectTo(const NetAddress& parent, const NetAddress& relay, uint16_t ackInterval, uint32_t timeoutMs,
                          std::span<const uint8_t> userData);
    void closeSlot(uint8_t slot, CloseReason reason);

    // New connections estimate their receive rate with these (the tree sets them from the show).
    void setReceiveRateSettings(const ReceiveRateSettings& settings);

    // ---- Counters (read from any thread without a lock).
    uint64_t bytesSent() const { return m_bytesSent.load(std::memory_order_relaxed); }
    uint64_t bytesReceived() const { return m_bytesReceived.load(std::memory_order_relaxed); }
    uint32_t lastSendTick() const { return m_lastSendTick.load(std::memory_order_relaxed); }
    uint32_t lastReceiveTick() const { return m_lastReceiveTick.load(std::memory_order_relaxed); }
    uint16_t lastCloseReason() const { return m_lastCloseReason.load(std::memory_order_relaxed); }
    ReceiveStatistics socketStatistics() const { return m_socket.statistics(); }
    // Datagrams dropped as unreadable: too short, an unknown kind, undecipherable, a malformed CONNECT.
    uint64_t droppedMalformed() const { return m_droppedMalformed.load(std::memory_order_relaxed); }
    // Datagrams for a slot that holds no connection.
    uint64_t droppedUnrouted() const { return m_droppedUnrouted.load(std::memory_order_relaxed); }
    uint64_t relayedConnects() const { return m_relayedConnects.load(std::memory_order_relaxed); }
    // ACCEPTs and CLOSEs not sent because their unproven address had used up its answer budget.
    uint64_t suppressedAnswers() const { return m_suppressedAnswers.load(std::memory_order_relaxed); }

    // ---- The loop's parts, for callers that drive the transport themselves.
    // Purge, listener tick, one pass; whether the pass did anything.
    bool runOnce();
    // Receive one datagram, one send pass; whether either did anything.
    bool pass();
    // Reads and routes one datagram; whether one was read. Also the listener's way to read answers during
    // its farewell, while the thread is down.
    bool receiveOne();
    bool sendPass();
    void purge();

    // ---- Wiring.
    UdpSocket& socket() { return m_socket; }
    // Puts a datagram layer in front of the socket (nullptr: the socket itself). Only while stopped.
    void setDatagramLayer(DatagramSocket* layer);
    // The layer every datagram goes through: the socket, or what setDatagramLayer put in front of it. The
    // start-up probe sends and waits on it while the endpoint is open and the thread not yet running.
    DatagramSocket& datagramLayer() { return *m_io; }
    // Replaces the idle wait, up to 5 ms for a datagram (a fake network advances its own time instead).
    void setIdleWait(std::function<void()> wait);
    NetAddress localAddress() const { return m_socket.localAddress(); }
    // The connection in `slot`, or nullptr. Only on the network thread, or for a caller that drives the
    // loop itself: the next purge frees a closed connection, so the pointer must not outlive the pass that
    // read it. The tests and the fuzz target are its only users; other threads take snapshots instead.
    Connection* connectionAt(uint8_t slot) const;
    size_t connectionCount() const;

    // ---- ConnectionHost.
    uint32_t nowMs() const override;
    bool stopping() const override { return m_stopping.load(std::memory_order_acquire); }
    bool pump(const Connection& waiting) override;
    void noteCloseReceived(uint16_t reason) override;
    void detach(Connection& connection) override;
    void sendCloseBurst(const NetAddress& to, uint8_t remoteSlot, uint16_t reason) override;

    void requestStop() override;

protected:
    void step() override;

private:
    struct PendingClose {
        NetAddress to;
        uint8_t slot = 0;
        uint16_t reason = 0;
        uint32_t dueTick = 0;
        int remaining = 0;
    };
    // Repeats beyond this many go unsent rather than grow the list.
    static constexpr size_t kMaxPendingCloses = 2048;

    bool openSocketLocked();
    void handleConnect(PacketBuffer& packet, uint32_t nowMs);
    // Every CLOSE goes through here, and so through the answer budget.
    bool sendClose(const NetAddress& to, uint8_t slot, uint16_t reason);
    // One ACCEPT or CLOSE to `to`: whether the budget allows it (counted when not).
    bool admitAnswer(const NetAddress& to, uint32_t nowMs);
    // A datagram from `from` reached `slot`: when it comes from that connection's peer, the handshake
    // is complete and the peer is answered without limit from then on.
    void notePeerHeard(uint8_t slot, const Connection& connection, const NetAddress& from);
    void sendDueCloses(uint32_t nowMs, bool all);
    // Copies `datagram` into `out`, marks the key and enciphers the payload as its kind requires: the bytes
    // to send, or empty for a datagram of a wrong size or a cipher failure. Under m_sendLock.
    std::span<const uint8_t> sealLocked(std::span<const uint8_t> datagram, std::array<uint8_t, kMaxDatagramSize>& out);
    int findFreeSlotLocked();
    Connection* createLocked(int slot, const ConnectionSetup& setup);
    uint64_t newNonce();
    void idleWait();
    // The default idle wait.
    void waitForTraffic();

    std::string m_controlKey;
    CriticalSection m_sendLock;   // around every send; also guards the socket's open state, the pending CLOSEs
                                  // and the answer budget
    CriticalSection m_tableLock;  // re-entrant: a connection that closes itself leaves the table under it
    UdpSocket m_socket;
    DatagramSocket* m_io;  // the socket or a layer over it; set while stopped
    uint16_t m_port = 0;         // host order
    std::string m_bindAddress;   // empty = any address
    std::array<std::unique_ptr<Connection>, kSlotCount> m_slots;  // guarded by m_tableLock
    std::vector<std::unique_ptr<Connection>> m_detached;          // guarded by m_tableLock: deleted by the next purge
    TransportListener* m_listener = nullptr;  // set while stopped; used by the network thread
    uint8_t m_lastSlot = 0;                   // guarded by m_tableLock
    bool m_connectInProgress = false;         // network thread
    PacketCipher m_controlCipher;
    PacketCipher m_sessionCipher;             // keyed only while not m_running
    std::atomic<bool> m_sessionKeySet{false};
    std::atomic<bool> m_stopping{true};
    // From startThread or startDriven to the end of stop: the session key stays as it is meanwhile.
    std::atomic<bool> m_running{false};
    ReceiveRateSettings m_rateSettings;       // guarded by m_tableLock
    std::vector<PendingClose> m_pendingCloses;  // guarded by m_sendLock
    AnswerLimiter m_answers;                    // guarded by m_sendLock
    std::function<void()> m_idleWait;         // set while stopped
    PacketPtr m_spare;                        // network thread: the receive buffer of the next datagram
    // What one send pass collects from the connections and sends with one call. Kept between passes so a
    // pass allocates nothing; a pass nested in another (a consumer pumping) makes its own.
    struct SendBatch {
        struct Entry {
            size_t slot;
            Connection* connection;
            OutgoingPacket out;
            bool sealed;
        };
        std::vector<Entry> entries;
        std::vector<std::array<uint8_t, kMaxDatagramSize>> bytes;
        std::vector<OutgoingDatagram> datagrams;
    };
    std::unique_ptr<SendBatch> m_sendBatch;  // network thread; null while a pass uses it
    uint64_t m_sendPasses = 0;               // network thread: send passes begun, nested ones too
    uint64_t m_lastNonce = 0;                 // guarded by m_tableLock

    std::atomic<uint64_t> m_bytesSent{0};
    std::atomic<uint64_t> m_bytesReceived{0};
    std::atomic<uint32_t> m_lastSendTick;
    std::atomic<uint32_t> m_lastReceiveTick;
    std::atomic<uint16_t> m_lastCloseReason{0};
    std::atomic<uint64_t> m_droppedMalformed{0};
    std::atomic<uint64_t> m_droppedUnrouted{0};
    std::atomic<uint64_t> m_relayedConnects{0};
    std::atomic<uint64_t> m_suppressedAnswers{0};
};

}  // namespace trv
