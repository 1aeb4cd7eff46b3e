// Any sequence of datagrams, from the one connected peer and from strangers, into a transport that holds a
// live connection and is driven in virtual time: nothing may crash, read out of bounds or leak, the table
// never holds two connections to one IP, and the peer's connection stays with the peer.
// Input: records of [u8 source][u8 ms to advance][u16 length][bytes]; payloads of the enciphered kinds are
// enciphered with the control key first, so the fuzzer chooses what the transport reads after deciphering.
#include "FuzzCheck.h"
#include "net/ConnectionPayloads.h"
#include "net/PacketCipher.h"
#include "net/TransportManager.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr const char* kKey = "fuzz-key";
const trv::NetAddress kPeer{40123, 0x0A000002};

using fuzzcheck::check;

class Feed final : public trv::DatagramSocket {
public:
    int sendTo(std::span<const uint8_t> datagram, const trv::NetAddress&) override
    {
        check(datagram.size() >= trv::kPacketHeaderSize && datagram.size() <= trv::kMaxDatagramSize);
        return static_cast<int>(datagram.size());
    }
    int receiveFrom(std::span<uint8_t> buffer, trv::NetAddress& from) override
    {
        if (m_inbox.empty())
            return -1;
        auto [bytes, source] = std::move(m_inbox.front());
        m_inbox.pop_front();
        size_t n = std::min(bytes.size(), buffer.size());
        if (n == 0)
            return -1;
        std::copy_n(bytes.begin(), n, buffer.begin());
        from = source;
        return static_cast<int>(n);
    }
    // Nothing arrives while the transport waits: only what the input already holds.
    bool waitForDatagram(uint32_t) override { return !m_inbox.empty(); }
    void push(std::vector<uint8_t> bytes, const trv::NetAddress& from) { m_inbox.emplace_back(std::move(bytes), from); }

private:
    std::deque<std::pair<std::vector<uint8_t>, trv::NetAddress>> m_inbox;
};

// Takes what comes, sends a little, answers calls with half the request.
class Sink final : public trv::ConnectionConsumer {
public:
    explicit Sink(trv::Connection& connection) : m_connection(&connection) { connection.setConsumer(this); }
    bool deliver(std::span<const uint8_t> payload) override { return payload.empty() || payload[0] != 0xFF; }
    bool spaceFreed() override { return true; }
    void nothingToSend() override
    {
        if (m_connection && m_sent < 300 && m_connection->sendData(std::vector<uint8_t>(1016, 1)))
            ++m_sent;
    }
    void connectionClosed(trv::Connection&) override { m_connection = nullptr; }
    bool handleCall(std::span<uint8_t> payload, size_t& replyLength) override
    {
        replyLength = payload.size() / 2;
        return payload.empty() || payload[0] != 0xFF;
    }

private:
    trv::Connection* m_connection;
    int m_sent = 0;
};

class Listener final : public trv::TransportListener {
public:
    bool accept(trv::Connection& connection, std::span<const uint8_t> userData) override
    {
        if (!userData.empty() && userData[0] == 0xFF)
            return false;
        sinks.push_back(std::make_unique<Sink>(connection));
        return true;
    }
    void onControl(const trv::PacketBuffer& datagram) override { check(datagram.length() <= trv::kMaxDatagramSize); }
    void tick() override {}
    void farewell() override {}
    std::vector<std::unique_ptr<Sink>> sinks;
};

std::vector<uint8_t> enciphered(std::vector<uint8_t> datagram)
{
    static trv::PacketCipher cipher;
    if (!cipher.keyed())
        cipher.setKey(kKey);
    if (datagram.size() > trv::kPacketHeaderSize) {
        auto kind = static_cast<trv::PacketKind>(datagram[3] & trv::kFlagKindMask);
        if (trv::outgoingCipher(kind, false) != trv::PayloadCipher::Clear)
            cipher.encipherInPlace(std::span(datagram).subspan(trv::kPacketHeaderSize));
    }
    return datagram;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::ScopedManualClock clock;
    Listener listener;
    Feed feed;
    {
        trv::TransportManager manager(kKey);
        if (!manager.openEndpoint(&listener, 0, "127.0.0.1"))
            return 0;
        manager.setDatagramLayer(&feed);
        manager.setIdleWait([] { clock->advance(1); });
        if (!manager.startDriven())
            return 0;

        auto connect = trv::ConnectPayload::make(16, {}, 1, {}, false);
        auto payload = trv::encodeRecord(*connect);
        std::vector<uint8_t> hello(trv::kPacketHeaderSize + payload.size());
        trv::writeDatagram(hello, trv::PacketHeader::make(trv::PacketKind::CONNECT, 0, 3), payload);
        feed.push(enciphered(hello), kPeer);
        manager.runOnce();
        trv::Connection* peer = manager.connectionAt(1);
        check(peer && peer->remoteAddress() == kPeer);

        trv::ByteReader reader({data, size});
        while (reader.remaining() >= 4) {
            uint8_t source = reader.u8();
            uint8_t advanceMs = reader.u8();
            size_t length = std::min<size_t>(reader.le16() % 1100, reader.remaining());
            auto bytes = reader.bytes(length);
            trv::NetAddress from = source % 4 == 0 ? trv::NetAddress{static_cast<uint16_t>(40000 + source), kPeer.ip}
                                                   : trv::NetAddress{40123, 0x0B000000u + source};
            feed.push(enciphered({bytes.begin(), bytes.end()}), from);
            clock->advance(advanceMs % 64);
            manager.runOnce();

            std::set<uint32_t> ips;
            for (int slot = 0; slot < trv::TransportManager::kUsableSlots; ++slot) {
                trv::Connection* c = manager.connectionAt(static_cast<uint8_t>(slot));
                if (!c)
                    continue;
                check(ips.insert(c->remoteAddress().ip).second);
                if (c == peer)
                    check(c->remoteAddress().ip == kPeer.ip);
            }
        }
        manager.stop(trv::Quiet::Yes);
    }
    return 0;
}
