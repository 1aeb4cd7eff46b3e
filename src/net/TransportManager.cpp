/*
 * Runs a UDP transport of numbered connection slots: each pass reads at most one datagram,
 * deciphers it with the control or session cipher and hands it to the listener, the CONNECT
 * handshake or the slot's Connection, then collects each slot's next packet, seals it and sends
 * all of them as one batch. Two locks split the state: m_tableLock guards the slot table,
 * m_sendLock the socket, sealing, the answer budget and pending CLOSE repeats; where code holds
 * both, the table lock is taken first. A caller opens the endpoint, then starts either the thread
 * or a driven loop calling step; stop tears down in order and rekeys the session cipher with the
 * control key.
 */
#include "net/TransportManager.h"

#include "net/ConnectionPayloads.h"
#include "net/TickCount.h"
#include "platform/Clock.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <new>

namespace trv {

// The answer budget is seeded from the high-resolution counter; both ciphers start on the control
// key.
TransportManager::TransportManager(std::string_view controlKey)
    : m_controlKey(controlKey)
    , m_io(&m_socket)
    , m_answers(static_cast<uint32_t>(plat::highResCounter()))
    , m_idleWait([this] { waitForTraffic(); })
    , m_lastSendTick(plat::tickCount())
    , m_lastReceiveTick(plat::tickCount())
{
    m_controlCipher.setKey(m_controlKey);
    m_sessionCipher.setKey(m_controlKey);
}

TransportManager::~TransportManager()
{
    // A stop from the destructor is quiet, so the listener's farewell is not called.
    stop(Quiet::Yes);
}

uint32_t TransportManager::nowMs() const
{
    return plat::tickCount();
}

void TransportManager::requestStop()
{
    m_stopping.store(true, std::memory_order_release);
    WorkerThread::requestStop();
}

void TransportManager::setDatagramLayer(DatagramSocket* layer)
{
    // A null layer returns to the manager's own socket; the layer replaces only the I/O path,
    // while opening, blocking mode and closing still act on m_socket.
    m_io = layer ? layer : &m_socket;
}

void TransportManager::setIdleWait(std::function<void()> wait)
{
    // An empty function restores the default wait instead of storing a callable that would throw
    // std::bad_function_call when idleWait runs.
    m_idleWait = wait ? std::move(wait) : std::function<void()>([this] { waitForTraffic(); });
}

void TransportManager::waitForTraffic()
{
    // On the real clock the wait ends the moment a datagram arrives, so that a message relayed down the tree
    // loses no time at a hop. A manual clock's tests move time themselves: there the pass waits for them.
    if (m_socket.isOpen() && dynamic_cast<const plat::RealClock*>(&plat::clock()))
        m_io->waitForDatagram(kIdleSleepMs);
    else
        plat::sleepMs(kIdleSleepMs);
}

void TransportManager::idleWait()
{
    m_idleWait();
}

void TransportManager::setReceiveRateSettings(const ReceiveRateSettings& settings)
{
    // Taken under the table lock because connectTo and handleConnect copy these settings into each
    // new connection while holding it.
    ScopedLock lock(m_tableLock);
    m_rateSettings = settings;
}

// ---- Life cycle -----------------------------------------------------------------------------------------

bool TransportManager::openSocketLocked()
{
    // Callers hold m_sendLock, which also guards every send, so no datagram goes out while the
    // socket is being replaced.
    return m_socket.openSocket(SOCK_DGRAM, IPPROTO_UDP, m_port, m_bindAddress);
}

bool TransportManager::openEndpoint(TransportListener* listener, uint16_t port, std::string_view bindAddress)
{
    // A second open is refused: the socket must be closed, the worker stopped and a listener
    // given.
    if (!listener || m_socket.isOpen() || !isStopped())
        return false;
    // A too-long bind address is refused whole here, whereas restart cuts it to
    // kMaxBindAddressLength.
    if (bindAddress.size() > kMaxBindAddressLength)
        return false;
    m_port = port;
    m_bindAddress.assign(bindAddress);
    m_listener = listener;
    bool opened;
    {
        ScopedLock lock(m_sendLock);
        opened = openSocketLocked();
    }
    // A failed open still runs a full, non-quiet stop, so the listener's farewell is called.
    if (!opened)
        stop(Quiet::No);
    return opened;
}

bool TransportManager::startThread()
{
    if (!m_socket.isOpen() || !isStopped())
        return false;
    // The loop polls with receiveOne and must not block on a read, so non-blocking mode is set
    // before the thread starts; each failure here undoes the open through stop.
    if (!m_socket.setBlocking(Blocking::No)) {
        stop(Quiet::No);
        return false;
    }
    setPriority(ThreadPriority::Highest);
    // Both flags are set before start so the first pass on the new thread sees a running,
    // unstopped manager; from here on setSessionKey is refused.
    m_running.store(true, std::memory_order_release);
    m_stopping.store(false, std::memory_order_release);
    if (!start()) {
        stop(Quiet::No);
        return false;
    }
    return true;
}

bool TransportManager::startDriven()
{
    // Same checks as startThread but no thread: the caller drives passes through step or runOnce.
    // Unlike startThread, a failure here leaves the socket open.
    if (!m_socket.isOpen() || !isStopped())
        return false;
    if (!m_socket.setBlocking(Blocking::No))
        return false;
    m_running.store(true, std::memory_order_release);
    m_stopping.store(false, std::memory_order_release);
    return true;
}

bool TransportManager::restart(std::optional<uint16_t> port, std::string_view bindAddress)
{
    // Only a manager with an open socket can restart; the old socket is closed under the send lock
    // so no send uses it meanwhile.
    if (!m_socket.isOpen())
        return false;
    {
        ScopedLock lock(m_sendLock);
        m_socket.closeSocket();
    }
    // With a port, rebinds at once to the new port and address; without one, keeps m_port, pauses
    // up to kRestartPauseMs and rebinds with an empty bind address.
    if (port) {
        m_port = *port;
        m_bindAddress.assign(bindAddress.substr(0, kMaxBindAddressLength));
    } else {
        // The pause runs on the network thread: in slices, so that a stop need not wait for all of it.
        uint32_t start = plat::tickCount();
        while (!stopping() && plat::tickCount() - start < kRestartPauseMs)
            plat::sleepMs(50);
        m_bindAddress.clear();
    }
    // The time since anything was heard starts over from the rebind.
    m_lastReceiveTick.store(plat::tickCount(), std::memory_order_relaxed);
    ScopedLock lock(m_sendLock);
    return openSocketLocked() && m_socket.setBlocking(Blocking::No);
}

void TransportManager::stop(Quiet quiet)
{
    requestStop();
    WorkerThread::stop(0);
    {
        ScopedLock lock(m_tableLock);
        // Closed connections are purged first, the rest closed with ShuttingDown and purged again,
        // and detached ones freed, all under the table lock.
        purge();
        for (auto& connection : m_slots)
            if (connection)
                connection->close(CloseReason::ShuttingDown);
        purge();
        m_detached.clear();
    }
    // The CLOSE repeats still owed go out now, 20 ms apart as always.
    for (;;) {
        {
            ScopedLock lock(m_sendLock);
            sendDueCloses(plat::tickCount(), false);
            // The loop ends when nothing is owed or the socket is already closed; any repeats
            // still queued are then dropped.
            if (m_pendingCloses.empty() || !m_socket.isOpen()) {
                m_pendingCloses.clear();
                break;
            }
        }
        idleWait();
    }
    // Farewell comes after the CLOSE repeats and before the socket closes, so the socket is still
    // open when the listener runs.
    if (quiet == Quiet::No && m_listener)
        m_listener->farewell();
    {
        ScopedLock lock(m_sendLock);
        m_socket.closeSocket();
    }
    {
        ScopedLock lock(m_tableLock);
        // With m_lastSlot back at 0, the next slot search starts at slot 1.
        m_lastSlot = 0;
    }
    m_listener = nullptr;
    m_sessionKeySet.store(false, std::memory_order_release);
    // The session key is forgotten and the session cipher rekeyed with the control key, so a new
    // session needs setSessionKey before its next start.
    m_sessionCipher.setKey(m_controlKey);
    m_lastReceiveTick.store(plat::tickCount(), std::memory_order_relaxed);
    // m_running goes false last; only then does setSessionKey succeed again.
    m_running.store(false, std::memory_order_release);
}

bool TransportManager::setSessionKey(std::string_view key)
{
    // Refused while running, so the key cannot change under a pass that is using it.
    if (m_running.load(std::memory_order_acquire))
        return false;
    bool keyed = m_sessionCipher.setKey(key);
    // Records whether setKey accepted the key; this flag is what incomingCipher and outgoingCipher
    // are given when choosing a cipher.
    m_sessionKeySet.store(keyed, std::memory_order_release);
    return keyed;
}

// ---- The loop -------------------------------------------------------------------------------------------

void TransportManager::step()
{
    // A pass that neither read nor sent anything waits before the next one.
    if (!runOnce())
        idleWait();
}

bool TransportManager::runOnce()
{
    purge();
    if (m_listener)
        m_listener->tick();
    // Closed connections are removed before the listener's tick; the result is whether the pass
    // read or sent anything.
    return pass();
}

bool TransportManager::pass()
{
    // Both halves always run; the send is not skipped after a read, as a short-circuiting || would
    // do.
    bool received = receiveOne();
    bool sent = sendPass();
    return received || sent;
}

bool TransportManager::pump(uint8_t slot)
{
    // Runs one pass, without purge or tick, for a caller waiting on a slot. During a stop it
    // returns true at once without a pass; otherwise true means the slot is still occupied and the
    // manager not stopping.
    if (stopping())
        return true;
    if (!pass())
        idleWait();
    ScopedLock lock(m_tableLock);
    return slot < kUsableSlots && m_slots[slot] && !stopping();
}

bool TransportManager::pump(const Connection& waiting)
{
    if (stopping())
        return true;
    if (!pass())
        idleWait();
    ScopedLock lock(m_tableLock);
    // Checked by identity: the slot must still hold this very connection, not one created in it
    // since.
    return m_slots[waiting.localSlot()].get() == &waiting && !stopping();
}

bool TransportManager::receiveOne()
{
    // Most passes read nothing: the buffer waits for the next pass instead of being made again each time.
    if (!m_spare)
        m_spare = PacketBuffer::allocate();
    // An allocation failure reads nothing this pass and reports no activity.
    if (!m_spare)
        return false;
    NetAddress from;
    int n = m_io->receiveFrom(m_spare->datagramSpace(), from);
    // Nothing read or an error: the spare buffer is kept for the next pass.
    if (n <= 0)
        return false;
    // The buffer now belongs to this datagram; the next pass allocates a fresh spare.
    PacketPtr packet = std::move(m_spare);
    uint32_t now = plat::tickCount();
    // Byte count and receive time cover every datagram read, including those dropped below as
    // malformed.
    m_bytesReceived.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    m_lastReceiveTick.store(now, std::memory_order_relaxed);
    // A datagram of three bytes or fewer is dropped before header() is read; sealLocked shows kind
    // and flags sit in byte 3. It still counts as activity.
    if (n <= 3) {
        m_droppedMalformed.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    packet->setPeer(from);
    packet->setLength(static_cast<size_t>(n));
    PacketHeader header = packet->header();
    // incomingCipher chooses clear, control or session from the header and whether a session key
    // is set; no choice means the combination is refused.
    auto cipher = incomingCipher(header, sessionKeySet());
    if (!header.knownKind() || !cipher) {
        m_droppedMalformed.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (*cipher != PayloadCipher::Clear) {
        // Deciphering works in place on the payload after the header; a failure drops the datagram
        // as malformed.
        const PacketCipher& c = *cipher == PayloadCipher::Session ? m_sessionCipher : m_controlCipher;
        if (!c.decipherInPlace(packet->payload())) {
            m_droppedMalformed.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }

    // CONTROL and PROBE reach the listener whatever their slot or source, even during a stop;
    // every other kind is dropped once stopping.
    switch (header.kind()) {
    case PacketKind::CONTROL:
        if (m_listener)
            m_listener->onControl(*packet);
        return true;
    case PacketKind::PROBE:
        if (m_listener)
            m_listener->onProbe(*packet);
        return true;
    default:
        break;
    }
    if (stopping())
        return true;
    if (header.kind() == PacketKind::CONNECT) {
        handleConnect(*packet, now);
        return true;
    }
    ScopedLock lock(m_tableLock);
    // A slot number at or above kUsableSlots, or an empty slot, routes nowhere and counts as
    // unrouted.
    Connection* connection = header.slot < kUsableSlots ? m_slots[header.slot].get() : nullptr;
    if (!connection) {
        m_droppedUnrouted.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Only a datagram from the connection's own IP credits its peer in the answer budget.
    notePeerHeard(header.slot, *connection, from);
    // The connection takes the packet under the table lock, with the time read just after the
    // datagram arrived.
    connection->receive(std::move(packet), now);
    return true;
}

bool TransportManager::sendPass()
{
    uint32_t now = plat::tickCount();
    {
        ScopedLock lock(m_sendLock);
        // CLOSE repeats that have fallen due go out first, each through sendClose.
        sendDueCloses(now, false);
    }
    // The batch and its buffers are reused across passes; moving it out means a nested pass
    // started from a consumer's call finds none and builds its own.
    std::unique_ptr<SendBatch> batch = std::move(m_sendBatch);
    if (!batch)
        batch = std::make_unique<SendBatch>();
    auto& entries = batch->entries;
    // A changed m_sendPasses after the loop tells that nested passes ran while nextPacket was
    // being called.
    const uint64_t passNumber = ++m_sendPasses;
    {
        ScopedLock lock(m_tableLock);
        for (size_t slot = 0; slot < kUsableSlots; ++slot) {
            Connection* connection = m_slots[slot].get();
            if (!connection)
                continue;
            // At most one packet per slot per pass.
            OutgoingPacket out = connection->nextPacket(now);
            if (out)
                entries.push_back({slot, connection, std::move(out), false});
        }
        // A consumer asked for data may make a call, whose wait runs passes of its own: they may have sent
        // and freed a control packet collected above, or purged its connection. Only what is still there
        // goes out.
        if (m_sendPasses != passNumber)
            std::erase_if(entries, [this](const SendBatch::Entry& entry) {
                // An entry stays only if its slot still holds the same connection and, for a
                // queued control packet, that packet is still at the front of the connection's
                // control queue.
                return m_slots[entry.slot].get() != entry.connection ||
                       (entry.out.queued && entry.connection->controlQueue().front() != entry.out.queued);
            });
    }
    // Nothing collected: the batch goes back unused and the pass reports no send.
    if (entries.empty()) {
        m_sendBatch = std::move(batch);
        return false;
    }
    // One sealed-byte buffer per entry; the array only grows, so later passes reuse it.
    if (batch->bytes.size() < entries.size())
        batch->bytes.resize(entries.size());
    auto& datagrams = batch->datagrams;
    datagrams.clear();
    {
        ScopedLock lock(m_sendLock);
        uint64_t bytesSent = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const PacketBuffer* packet = entries[i].out.packet();
            // Sealing copies into the entry's own buffer, leaving the packet's bytes as they were.
            std::span<const uint8_t> bytes = sealLocked(packet->datagram(), batch->bytes[i]);
            // An entry that fails to seal gets no datagram, so datagrams hold the sealed entries
            // in order and the result loop below walks them with its own index.
            entries[i].sealed = !bytes.empty();
            if (entries[i].sealed) {
                datagrams.push_back({bytes, packet->peer()});
                bytesSent += bytes.size();
            }
        }
        // sendBatch fills each datagram's result; bytesSent counts every sealed datagram whether
        // or not it went out.
        m_io->sendBatch(datagrams);
        m_bytesSent.fetch_add(bytesSent, std::memory_order_relaxed);
        m_lastSendTick.store(plat::tickCount(), std::memory_order_relaxed);
    }
    bool lastResult = false;
    {
        ScopedLock lock(m_tableLock);
        size_t next = 0;
        for (SendBatch::Entry& entry : entries) {
            bool sent = false;
            if (entry.sealed) {
                const OutgoingDatagram& datagram = datagrams[next++];
                // A send counts only when the full datagram length was written.
                sent = datagram.result == static_cast<int>(datagram.bytes.size());
            }
            // The connection may have left its slot while the lock was free (closed by another thread).
            if (m_slots[entry.slot].get() == entry.connection)
                entry.connection->packetSent(entry.out, sent);
            // The pass reports the outcome of its last entry.
            lastResult = sent;
        }
    }
    entries.clear();
    m_sendBatch = std::move(batch);
    return lastResult;
}

void TransportManager::purge()
{
    ScopedLock lock(m_tableLock);
    // Detached connections are freed here, on a later pass, not inside detach.
    m_detached.clear();
    for (auto& slot : m_slots) {
        if (!slot || slot->state() != ConnectionState::Closed)
            continue;
        // The connection leaves its slot before its close notification runs, so the slot already
        // reads empty to whatever that notification reaches; it is destroyed at the end of the
        // iteration.
        std::unique_ptr<Connection> connection = std::move(slot);
        connection->close(CloseReason::None, Notify::Yes);
    }
}

// ---- Sending --------------------------------------------------------------------------------------------

std::span<const uint8_t> TransportManager::sealLocked(std::span<const uint8_t> datagram,
                                                     std::array<uint8_t, kMaxDatagramSize>& out)
{
    // Anything shorter than a header or longer than kMaxDatagramSize is refused; an empty span
    // means not sealed.
    if (datagram.size() < kPacketHeaderSize || datagram.size() > kMaxDatagramSize)
        return {};
    std::copy(datagram.begin(), datagram.end(), out.begin());
    auto bytes = std::span(out).first(datagram.size());
    // The session-key flag is cleared and set again only when the session cipher is applied, so
    // the flag always matches the cipher used.
    out[3] &= static_cast<uint8_t>(~kFlagSessionKey);
    auto kind = static_cast<PacketKind>(out[3] & kFlagKindMask);
    PayloadCipher cipher = outgoingCipher(kind, sessionKeySet());
    if (cipher != PayloadCipher::Clear) {
        const PacketCipher& c = cipher == PayloadCipher::Session ? m_sessionCipher : m_controlCipher;
        // Only the payload after the header is enciphered; the header goes out clear.
        if (!c.encipherInPlace(bytes.subspan(kPacketHeaderSize)))
            return {};
        if (cipher == PayloadCipher::Session)
            out[3] |= kFlagSessionKey;
    }
    return bytes;
}

bool TransportManager::sendPacket(std::span<const uint8_t> datagram, const NetAddress& to)
{
    std::array<uint8_t, kMaxDatagramSize> out;
    ScopedLock lock(m_sendLock);
    std::span<const uint8_t> bytes = sealLocked(datagram, out);
    if (bytes.empty())
        return false;
    int n = m_io->sendTo(bytes, to);
    // The whole sealed length is counted as sent even if sendTo wrote less; the return value tells
    // the caller.
    m_bytesSent.fetch_add(bytes.size(), std::memory_order_relaxed);
    m_lastSendTick.store(plat::tickCount(), std::memory_order_relaxed);
    return n == static_cast<int>(bytes.size());
}

bool TransportManager::sendControl(std::span<const uint8_t> payload, const NetAddress& to, ControlCode code)
{
    // An empty or oversized payload is refused before a header is built; writeDatagram returning 0
    // means it could not be written.
    if (payload.empty() || payload.size() > kMaxPayloadSize)
        return false;
    std::array<uint8_t, kMaxDatagramSize> datagram;
    size_t length
        = writeDatagram(datagram, PacketHeader::make(PacketKind::CONTROL, 0, static_cast<uint8_t>(code)), payload);
    return length != 0 && sendPacket(std::span(datagram).first(length), to);
}

bool TransportManager::sendClose(const NetAddress& to, uint8_t slot, uint16_t reason)
{
    // Every CLOSE, repeats included, draws on the per-IP answer budget; a refused one is counted
    // as suppressed.
    if (!admitAnswer(to, plat::tickCount()))
        return false;
    std::array<uint8_t, kMaxDatagramSize> datagram;
    size_t length = buildClose(datagram, slot, static_cast<CloseReason>(reason));
    return length != 0 && sendPacket(std::span(datagram).first(length), to);
}

void TransportManager::sendCloseBurst(const NetAddress& to, uint8_t remoteSlot, uint16_t reason)
{
    // The first CLOSE goes now; kCloseRepeats - 1 more are queued kCloseRepeatMs apart, unless
    // kMaxPendingCloses are already owed, when only this one goes.
    sendClose(to, remoteSlot, reason);
    ScopedLock lock(m_sendLock);
    if (m_pendingCloses.size() < kMaxPendingCloses)
        m_pendingCloses.push_back({to, remoteSlot, reason, plat::tickCount() + kCloseRepeatMs, kCloseRepeats - 1});
}

void TransportManager::sendDueCloses(uint32_t nowMs, bool all)
{
    for (auto it = m_pendingCloses.begin(); it != m_pendingCloses.end();) {
        // tickReached compares by signed difference, so due times survive the counter's wrap; all
        // forces every entry out now.
        if (all || tickReached(nowMs, it->dueTick)) {
            sendClose(it->to, it->slot, it->reason);
            // Advancing from the due time rather than from now keeps the repeats evenly spaced
            // even when a pass runs late.
            it->dueTick += kCloseRepeatMs;
            if (--it->remaining <= 0) {
                it = m_pendingCloses.erase(it);
                continue;
            }
        }
        ++it;
    }
}

bool TransportManager::admitAnswer(const NetAddress& to, uint32_t nowMs)
{
    ScopedLock lock(m_sendLock);
    if (m_answers.admit(to.ip, nowMs))
        return true;
    m_suppressedAnswers.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void TransportManager::notePeerHeard(uint8_t slot, const Connection& connection, const NetAddress& from)
{
    // Only the peer's own IP proves anything: a stranger can aim a datagram at any slot.
    if (!from.sameIp(connection.remoteAddress()))
        return;
    ScopedLock lock(m_sendLock);
    m_answers.notePeer(slot, from.ip);
}

std::optional<std::vector<uint8_t>> TransportManager::encipher(std::span<const uint8_t> data, CipherChoice cipher) const
{
    return (cipher == CipherChoice::Session ? m_sessionCipher : m_controlCipher).encipher(data);
}

std::optional<std::vector<uint8_t>> TransportManager::decipher(std::span<const uint8_t> data, CipherChoice cipher) const
{
    return (cipher == CipherChoice::Session ? m_sessionCipher : m_controlCipher).decipher(data);
}

// ---- Connections ----------------------------------------------------------------------------------------

uint64_t TransportManager::newNonce()
{
    // The high-resolution counter, made unique: two connections opened within one tick of a coarse or
    // virtual clock must still tell their CONNECTs apart.
    uint64_t nonce = plat::highResCounter();
    // Example: counters 500, 500, 499 give nonces 500, 501, 502.
    if (nonce <= m_lastNonce)
        nonce = m_lastNonce + 1;
    m_lastNonce = nonce;
    return nonce;
}

int TransportManager::findFreeSlotLocked()
{
    for (int step = 0; step < kUsableSlots; ++step) {
        // Searches round-robin from the slot after the last one handed out, so freed slots are
        // reused in turn rather than the lowest first; with m_lastSlot 4 and kUsableSlots 8 the
        // order is 5, 6, 7, 0 and on.
        int slot = (m_lastSlot + 1 + step) % kUsableSlots;
        if (!m_slots[slot]) {
            m_lastSlot = static_cast<uint8_t>(slot);
            return slot;
        }
    }
    return -1;
}

Connection* TransportManager::createLocked(int slot, const ConnectionSetup& setup)
{
    {
        ScopedLock lock(m_sendLock);
        // The slot's answer-budget record is cleared first, so credit earned by its previous peer
        // does not carry over.
        m_answers.forgetSlot(static_cast<uint8_t>(slot));
    }
    try {
        // An allocation failure leaves the slot empty and returns null.
        m_slots[slot] = std::make_unique<Connection>(*this, setup);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_slots[slot].get();
}

Connection* TransportManager::connectTo(const NetAddress& parent, const NetAddress& relay, uint16_t ackInterval,
                                        uint32_t timeoutMs, std::span<const uint8_t> userData)
{
    // Only one outgoing connect at a time; the Clear guard resets the flag on every return path.
    if (stopping() || m_connectInProgress || parent.isNone() || userData.size() > kConnectUserDataMax)
        return nullptr;
    m_connectInProgress = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_connectInProgress};

    Connection* connection = nullptr;
    {
        ScopedLock lock(m_tableLock);
        // One connection per remote IP: an existing link to the parent's IP refuses the new one.
        for (const auto& existing : m_slots)
            if (existing && existing->remoteAddress().sameIp(parent))
                return nullptr;
        int slot = findFreeSlotLocked();
        if (slot < 0)
            return nullptr;
        ConnectionSetup setup;
        setup.localSlot = static_cast<uint8_t>(slot);
        setup.remote = parent;
        setup.ackInterval = ackInterval;
        setup.nonce = newNonce();
        setup.state = ConnectionState::Connecting;
        setup.rate = m_rateSettings;
        setup.nowMs = plat::tickCount();
        connection = createLocked(slot, setup);
        if (!connection)
            return nullptr;
    }
    // The handshake runs with the table lock released, and the slot is checked again afterwards
    // because the connection may have left it meanwhile.
    bool accepted = connection->connect(relay, timeoutMs, userData);
    ScopedLock lock(m_tableLock);
    if (m_slots[connection->localSlot()].get() != connection)
        return nullptr;
    if (!accepted) {
        // A false result from connect closes the connection with ConnectTimedOut, whatever the
        // cause.
        connection->close(CloseReason::ConnectTimedOut);
        return nullptr;
    }
    connection->setState(ConnectionState::Connected);
    return connection;
}

void TransportManager::handleConnect(PacketBuffer& packet, uint32_t nowMs)
{
    if (stopping())
        return;
    PacketHeader header = packet.header();
    auto connect = ConnectPayload::parse(packet.payload());
    // An acknowledgement interval of 0 would make the receiver divide by zero counting packets.
    if (!connect || connect->ackInterval == 0) {
        m_droppedMalformed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    NetAddress source = packet.peer();

    // A relay CONNECT is forwarded only toward an IP this node already has a connection with; the
    // copy names the original source in forward and drops the relay flag, so the next hop treats
    // it as direct and takes forward as the requester.
    if (connect->relay()) {
        bool known = false;
        {
            ScopedLock lock(m_tableLock);
            for (const auto& existing : m_slots)
                if (existing && existing->remoteAddress().sameIp(connect->forward))
                    known = true;
        }
        // An unknown target is dropped without being counted.
        if (!known)
            return;
        NetAddress target = connect->forward;
        ConnectPayload forwarded = *connect;
        forwarded.forward = source;
        forwarded.flags &= static_cast<uint8_t>(~ConnectPayload::kFlagRelay);
        auto bytes = encodeRecord(forwarded);
        std::array<uint8_t, kMaxDatagramSize> datagram;
        size_t length = writeDatagram(datagram, header, bytes);
        if (length != 0 && sendPacket(std::span(datagram).first(length), target))
            m_relayedConnects.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    // For a forwarded CONNECT the requester is the node named in forward, not the relay that sent
    // the datagram.
    NetAddress requester = connect->forward.isNone() ? source : connect->forward;
    ScopedLock lock(m_tableLock);
    for (const auto& existing : m_slots) {
        if (!existing || !existing->remoteAddress().sameIp(requester))
            continue;
        // Same remote slot and nonce means a repeat of the CONNECT already accepted; anything else
        // from that IP is refused as SameIpConnected.
        if (existing->remoteSlot() == header.slot && existing->nonce() == connect->nonce) {
            // Our ACCEPT was lost: say it again, within the budget (a forger can repeat a CONNECT too).
            if (admitAnswer(requester, nowMs))
                existing->queueAccept();
        } else {
            sendClose(requester, header.slot, static_cast<uint16_t>(CloseReason::SameIpConnected));
        }
        return;
    }
    int slot = findFreeSlotLocked();
    if (slot < 0) {
        // A full table answers Refused.
        sendClose(requester, header.slot, static_cast<uint16_t>(CloseReason::Refused));
        return;
    }
    // The ACCEPT is paid for now: a CONNECT that may not be answered takes no slot either.
    // Only the handshake's answers are budgeted here; a child link itself sends one payload until its peer
    // acknowledges, and drops a peer that answers nothing.
    if (!admitAnswer(requester, nowMs))
        return;
    ConnectionSetup setup;
    setup.localSlot = static_cast<uint8_t>(slot);
    setup.remote = requester;
    // The requester's slot from the header is where this connection's answers are addressed.
    setup.remoteSlot = header.slot;
    setup.ackInterval = connect->ackInterval;
    setup.nonce = connect->nonce;
    setup.state = ConnectionState::Connecting;
    setup.rate = m_rateSettings;
    setup.nowMs = nowMs;
    Connection* connection = createLocked(slot, setup);
    if (!connection) {
        sendClose(requester, header.slot, static_cast<uint16_t>(CloseReason::AcceptOutOfMemory));
        return;
    }
    // A connection whose ACCEPT cannot be queued is closed before the listener sees it.
    if (!connection->queueAccept()) {
        connection->close(CloseReason::AcceptNotQueued);
        return;
    }
    // The state becomes Connected before accept, so the listener gets a connection already marked
    // live.
    connection->setState(ConnectionState::Connected);
    connection->setNonce(connect->nonce);
    // Without a listener every CONNECT is refused.
    bool accepted = m_listener && m_listener->accept(*connection, connect->userDataBytes());
    if (!accepted) {
        // The slot may have been emptied or refilled meanwhile (the listener may pump); only ours goes. A
        // listener that closed it with a reason of its own (a bad join record, another show) says so.
        CloseReason reason = CloseReason::ConnectRefused;
        if (m_slots[slot].get() == connection) {
            std::unique_ptr<Connection> refused = std::move(m_slots[slot]);
            if (refused->closeReason() != CloseReason::None)
                reason = refused->closeReason();
            refused->discard();
        }
        // sendClose draws on the answer budget again, after the charge for the ACCEPT above, so
        // this CLOSE can be suppressed.
        sendClose(requester, header.slot, static_cast<uint16_t>(reason));
    }
}

void TransportManager::closeSlot(uint8_t slot, CloseReason reason)
{
    ScopedLock lock(m_tableLock);
    // Out-of-range and empty slots are ignored; the closed connection stays in its slot until
    // purge.
    if (slot < kUsableSlots && m_slots[slot])
        m_slots[slot]->close(reason);
}

void TransportManager::noteCloseReceived(uint16_t reason)
{
    // Only the most recent reason is kept.
    m_lastCloseReason.store(reason, std::memory_order_relaxed);
}

void TransportManager::detach(Connection& connection)
{
    ScopedLock lock(m_tableLock);
    auto& slot = m_slots[connection.localSlot()];
    // The connection moves to m_detached, staying alive until the next purge or stop clears that
    // list.
    if (slot.get() == &connection)
        m_detached.push_back(std::move(slot));
}

Connection* TransportManager::connectionAt(uint8_t slot) const
{
    // Cheap enough for debug builds: no thread (a driven loop), or this is it.
    assert((threadId() == 0 || threadId() == static_cast<int>(::gettid())) && "connectionAt off the network thread");
    ScopedLock lock(const_cast<CriticalSection&>(m_tableLock));
    return slot < kUsableSlots ? m_slots[slot].get() : nullptr;
}

size_t TransportManager::connectionCount() const
{
    ScopedLock lock(const_cast<CriticalSection&>(m_tableLock));
    // Counts occupied slots, Closed ones included until purged.
    return static_cast<size_t>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const auto& c) { return c != nullptr; }));
}

}  // namespace trv
