/*
 * Drives one end of a Connection as a test stream: it sends bytesToSend bytes made from sendSeed
 * and checks what arrives against the stream of receiveSeed. Each packet holds a little-endian
 * two-byte count and then that many stream bytes. Once all data is out, keep-alives with count 0
 * keep acknowledgements coming until everything is acknowledged.
 */
#include "net/support/StreamEndpoint.h"

#include "platform/Clock.h"

#include <algorithm>
#include <array>

namespace trv::test {

StreamEndpoint::StreamEndpoint(Connection& connection, uint64_t bytesToSend, uint8_t sendSeed, uint8_t receiveSeed)
    : m_connection(&connection)
    , m_toSend(bytesToSend)
    , m_sendSeed(sendSeed)
    , m_receiveSeed(receiveSeed)
{
    connection.setConsumer(this);
    m_allAcknowledged = bytesToSend == 0;
}

StreamEndpoint::~StreamEndpoint()
{
    if (m_connection)
        m_connection->setConsumer(nullptr);
}

uint8_t StreamEndpoint::streamByte(uint8_t seed, uint64_t index)
{
    // Position-dependent, so a lost, repeated or swapped packet shows.
    uint64_t x = index * 0x9E3779B97F4A7C15ull + seed;
    x ^= x >> 29;
    return static_cast<uint8_t>(x * 0xBF58476D1CE4E5B9ull >> 56);
}

bool StreamEndpoint::deliver(std::span<const uint8_t> payload)
{
    if (payload.size() < 2) {
        m_corrupt = true;
        return true;
    }
    // Example: the payload [3, 0, a, b, c, ...] gives count 3, and a, b and c are checked against
    // stream bytes at, at+1 and at+2. A bad count or a bad byte marks the stream corrupt, but the
    // packet is still taken.
    size_t count = payload[0] | (payload[1] << 8);
    if (count > payload.size() - 2) {
        m_corrupt = true;
        return true;
    }
    uint64_t at = m_received.load();
    for (size_t i = 0; i < count; ++i)
        if (payload[2 + i] != streamByte(m_receiveSeed, at + i))
            m_corrupt = true;
    m_received = at + count;
    return true;
}

bool StreamEndpoint::sendPacket(bool keepAlive)
{
    std::array<uint8_t, kPayload> payload{};
    // A keep-alive carries count 0; a data packet takes up to kPayload - 2 of the bytes left. The
    // whole array is sent, with zeros after the data.
    size_t count = keepAlive ? 0 : static_cast<size_t>(std::min<uint64_t>(kPayload - 2, m_toSend - m_sentBytes));
    payload[0] = static_cast<uint8_t>(count);
    payload[1] = static_cast<uint8_t>(count >> 8);
    for (size_t i = 0; i < count; ++i)
        payload[2 + i] = streamByte(m_sendSeed, m_sentBytes + i);
    if (!m_connection->sendData(payload))
        return false;
    m_sentBytes += count;
    // The counters move only when sendData accepts the packet, so a refused packet is built again
    // on the next call.
    ++m_queuedPackets;
    if (!keepAlive)
        ++m_dataPackets;
    return true;
}

void StreamEndpoint::fill()
{
    if (!m_connection)
        return;
    while (m_sentBytes < m_toSend && m_connection->sendWindowHasRoom())
        if (!sendPacket(false))
            break;
}

bool StreamEndpoint::spaceFreed()
{
    ++m_ackedPackets;
    if (m_sentBytes >= m_toSend && m_ackedPackets >= m_dataPackets)
        m_allAcknowledged = true;
    return true;
}

void StreamEndpoint::nothingToSend()
{
    if (!m_connection)
        return;
    fill();
    if (m_sentBytes < m_toSend || m_allAcknowledged)
        return;
    // Acknowledgements come every N arriving packets: keep some in flight until the last data is through.
    uint32_t now = plat::tickCount();
    uint64_t inFlight = m_queuedPackets - m_ackedPackets;
    // A keep-alive goes out when fewer than two acknowledgement intervals of packets are in
    // flight, or when kKeepAliveEveryMs has passed since the last one.
    if (inFlight < 2u * m_connection->ackInterval() || now - m_lastKeepAliveMs >= kKeepAliveEveryMs) {
        if (sendPacket(true)) {
            ++m_keepAlives;
            m_lastKeepAliveMs = now;
        }
    }
}

void StreamEndpoint::connectionClosed(Connection&)
{
    m_closed = true;
    m_connection = nullptr;
}

bool StreamEndpoint::handleCall(std::span<uint8_t> payload, size_t& replyLength)
{
    // The reply is each request byte plus one, with 255 wrapping to 0, written in place.
    for (uint8_t& b : payload)
        ++b;
    replyLength = payload.size();
    ++m_callsHandled;
    return true;
}

}  // namespace trv::test
