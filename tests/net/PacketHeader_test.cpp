/*
 * Checks the wire layout of addresses and packet headers, the size bounds for parsing and writing
 * datagrams, which cipher covers each packet kind in each direction, and how a length-prefixed
 * datagram is found in a receive buffer. NetAddress encodes as six bytes, port then IP, both
 * big-endian. PacketHeader encodes as four bytes: a little-endian sequence, a slot, and a flags
 * byte that carries both the kind and the session-key bit. A change to any of these layouts shows
 * up here as a byte mismatch.
 */
#include "net/NetAddress.h"
#include "net/PacketHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using trv::PacketKind;
using trv::PayloadCipher;

TEST(NetAddress, NetworkOrderOnTheWire)
{
    trv::NetAddress address{40123, 0xC0A80102};  // 192.168.1.2:40123
    auto bytes = trv::encodeRecord(address);
    // 40123 is 0x9CBB, so the port's high byte 0x9C comes first, followed by the four IP octets in
    // order.
    EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x9C, 0xBB, 192, 168, 1, 2}));
    EXPECT_EQ(trv::NetAddress::parse(bytes), address);
    EXPECT_EQ(address.text(), "192.168.1.2:40123");
    EXPECT_EQ((trv::NetAddress{65535, 0xFFFFFFFF}).ipText(), "255.255.255.255");
    // Port and IP both count in the key: a map keyed by it tells apart what == tells apart.
    EXPECT_NE(address.key(), (trv::NetAddress{40124, 0xC0A80102}).key());
    EXPECT_NE(address.key(), (trv::NetAddress{40123, 0xC0A80103}).key());
    // Five bytes is one short of a record, so parse fails.
    EXPECT_FALSE(trv::NetAddress::parse(std::span(bytes).first(5)));
    // A zero IP counts as none even with a nonzero port.
    EXPECT_TRUE((trv::NetAddress{40123, 0}).isNone());
    // sameIp compares only the IP, so port 1 and port 40123 match.
    EXPECT_TRUE(address.sameIp({1, 0xC0A80102}));
}

TEST(PacketHeader, BytesAndFields)
{
    // 0x0102 is the sequence and 7 the slot; the sequence is written low byte first, as 0x02 then
    // 0x01.
    auto header = trv::PacketHeader::make(PacketKind::CALL, 0x0102, 7);
    header.flags |= trv::kFlagSessionKey;
    auto bytes = trv::encodeRecord(header);
    // sequence LE, slot, flags (kind 5 | bit 4)
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{0x02, 0x01, 7, 0x15}));
    auto back = trv::decodeRecord<trv::PacketHeader>(bytes);
    ASSERT_TRUE(back);
    // kind() and sessionKeyFlag() both read their parts back out of the same flags byte.
    EXPECT_EQ(back->kind(), PacketKind::CALL);
    EXPECT_TRUE(back->sessionKeyFlag());
    EXPECT_TRUE(back->knownKind());
    // Flags bytes of 8, 10 and 15 name no kind, so knownKind is false for them.
    for (uint8_t unused : {8, 10, 15})
        EXPECT_FALSE((trv::PacketHeader{0, 0, unused}).knownKind()) << int(unused);
}

TEST(DatagramView, DropsShortAndOversizedDatagrams)
{
    // The limit is 1020 bytes, a 4-byte header plus a 1016-byte payload; a datagram of exactly 4
    // bytes is a bare header.
    std::vector<uint8_t> datagram(1021, 0);
    EXPECT_FALSE(trv::DatagramView::parse(datagram));                          // 1021 > largest
    EXPECT_TRUE(trv::DatagramView::parse(std::span(datagram).first(1020)));
    EXPECT_FALSE(trv::DatagramView::parse(std::span(datagram).first(3)));     // 3 bytes or fewer
    auto four = trv::DatagramView::parse(std::span(datagram).first(4));
    ASSERT_TRUE(four);
    EXPECT_TRUE(four->payload.empty());
}

TEST(DatagramView, WriteRefusesOverlongPayload)
{
    std::vector<uint8_t> out(1100);
    std::vector<uint8_t> payload(1017, 1);
    auto header = trv::PacketHeader::make(PacketKind::DATA, 1, 2);
    // writeDatagram returns the bytes written, or 0 when the payload exceeds 1016 bytes or the
    // 100-byte output cannot hold 1020.
    EXPECT_EQ(trv::writeDatagram(out, header, payload), 0u);
    EXPECT_EQ(trv::writeDatagram(out, header, std::span(payload).first(1016)), 1020u);
    EXPECT_EQ(trv::writeDatagram(std::span(out).first(100), header, std::span(payload).first(1016)), 0u);
}

// Each kind is checked with and without a session key; only DATA changes, moving from the control
// cipher to the session cipher.
TEST(PayloadCipherRules, WhichCipherCoversWhichKind)
{
    struct Case {
        PacketKind kind;
        PayloadCipher withoutSession, withSession;
    };
    const Case cases[] = {
        {PacketKind::DATA, PayloadCipher::Control, PayloadCipher::Session},
        {PacketKind::ACK, PayloadCipher::Clear, PayloadCipher::Clear},
        {PacketKind::CLOSE, PayloadCipher::Clear, PayloadCipher::Clear},
        {PacketKind::CONNECT, PayloadCipher::Control, PayloadCipher::Control},
        {PacketKind::ACCEPT, PayloadCipher::Clear, PayloadCipher::Clear},
        {PacketKind::CALL, PayloadCipher::Control, PayloadCipher::Control},
        {PacketKind::CALL_REPLY, PayloadCipher::Clear, PayloadCipher::Clear},
        {PacketKind::CONTROL, PayloadCipher::Control, PayloadCipher::Control},
        {PacketKind::PROBE, PayloadCipher::Clear, PayloadCipher::Clear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trv::outgoingCipher(c.kind, false), c.withoutSession) << int(c.kind);
        EXPECT_EQ(trv::outgoingCipher(c.kind, true), c.withSession) << int(c.kind);
    }
    auto data = trv::PacketHeader::make(PacketKind::DATA, 0, 0);
    // Incoming DATA always goes to the session cipher object, which holds the control key until a
    // session key is set.
    EXPECT_EQ(trv::incomingCipher(data, false), PayloadCipher::Session);
    EXPECT_EQ(trv::incomingCipher(data, true), PayloadCipher::Session);
    data.flags |= trv::kFlagSessionKey;
    // With the session-key flag set and no session key held, no cipher can be chosen.
    EXPECT_EQ(trv::incomingCipher(data, false), std::nullopt);  // dropped unread
    EXPECT_EQ(trv::incomingCipher(data, true), PayloadCipher::Session);
    EXPECT_EQ(trv::incomingCipher(trv::PacketHeader::make(PacketKind::CONTROL, 0, 170), false),
              PayloadCipher::Control);
}

TEST(PayloadCipherRules, CipherableLengths)
{
    // A cipherable length is a positive multiple of 8: 1016 is 127 blocks, 1012 leaves 4 bytes
    // over, and 0 fails.
    EXPECT_TRUE(trv::cipherableLength(1016));
    EXPECT_FALSE(trv::cipherableLength(1012));
    EXPECT_FALSE(trv::cipherableLength(0));
    EXPECT_TRUE(trv::cipherableLength(8));
}

TEST(PacketPrefix, DatagramInBufferStaysInside)
{
    // The buffer holds an 8-byte prefix, whose length field sits little-endian at bytes 6 and 7,
    // followed by room for 12 datagram bytes.
    std::array<uint8_t, 20> buffer{};
    trv::ByteWriter writer(buffer);
    trv::PacketPrefix{{40123, 0x7F000001}, 12}.write(writer);
    auto datagram = trv::datagramInBuffer(buffer);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->size(), 12u);
    EXPECT_EQ(datagram->data(), buffer.data() + 8);

    // A length of 3 is shorter than a header, 13 runs one byte past the 12 that follow the prefix,
    // and 0xFFFF runs far past them; each one is rejected.
    for (uint16_t bad : {uint16_t{3}, uint16_t{13}, uint16_t{0xFFFF}}) {
        buffer[6] = static_cast<uint8_t>(bad);
        buffer[7] = static_cast<uint8_t>(bad >> 8);
        EXPECT_FALSE(trv::datagramInBuffer(buffer)) << bad;
    }
    // Seven bytes cannot hold even the 8-byte prefix.
    EXPECT_FALSE(trv::datagramInBuffer(std::span(buffer).first(7)));
}

}  // namespace
