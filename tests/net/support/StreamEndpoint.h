#pragma once

#include "net/Connection.h"
#include "net/ConnectionConsumer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace trv::test {

// A consumer that sends a known byte stream over its connection and checks the stream it receives: every
// byte once, in order. DATA payloads are 1016 bytes: u16 count of stream bytes, the bytes, zero padding;
// a count of 0 is a keep-alive, sent at the end so that the peer keeps acknowledging until the last data
// is through. Calls are answered with every byte plus one.
class StreamEndpoint final : public ConnectionConsumer {
public:
    StreamEndpoint(Connection& connection, uint64_t bytesToSend, uint8_t sendSeed, uint8_t receiveSeed);
    ~StreamEndpoint() override;

    // The byte at `index` of the stream made with `seed`.
    static uint8_t streamByte(uint8_t seed, uint64_t index);

    bool deliver(std::span<const uint8_t> payload) override;
    bool spaceFreed() override;
    void nothingToSend() override;
    void connectionClosed(Connection& connection) override;
    bool handleCall(std::span<uint8_t> payload, size_t& replyLength) override;

    // Starts sending (the first fill happens on the send pass anyway).
    void fill();

    Connection* connection() const { return m_connection; }
    uint64_t received() const { return m_received.load(); }
    uint64_t sentBytes() const { return m_sentBytes; }
    bool allAcknowledged() const { return m_allAcknowledged.load(); }
    bool corrupt() const { return m_corrupt.load(); }
    bool closed() const { return m_closed.load(); }
    uint32_t callsHandled() const { return m_callsHandled.load(); }
    uint32_t keepAlives() const { return m_keepAlives; }

private:
    static constexpr size_t kPayload = 1016;
    static constexpr uint32_t kKeepAliveEveryMs = 10;

    bool sendPacket(bool keepAlive);

    Connection* m_connection;  // network thread; null once closed
    uint64_t m_toSend;
    uint8_t m_sendSeed;
    uint8_t m_receiveSeed;
    uint64_t m_sentBytes = 0;
    uint64_t m_dataPackets = 0;   // packets holding stream bytes
    uint64_t m_queuedPackets = 0;
    uint64_t m_ackedPackets = 0;
    uint32_t m_keepAlives = 0;
    uint32_t m_lastKeepAliveMs = 0;
    std::atomic<uint64_t> m_received{0};
    std::atomic<bool> m_allAcknowledged{false};
    std::atomic<bool> m_corrupt{false};
    std::atomic<bool> m_closed{false};
    std::atomic<uint32_t> m_callsHandled{0};
};

}  // namespace trv::test
