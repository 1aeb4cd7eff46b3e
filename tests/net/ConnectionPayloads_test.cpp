/*
 * Tests the byte layouts of the connection payloads: ACK, CLOSE, CONNECT and ACCEPT, plus the
 * stream payload length rule. Each test builds bytes with a trv builder, checks lengths or
 * offsets, then parses them back through DatagramView and the payload views. A layout change
 * therefore fails in both directions at once.
 */
#include "net/ConnectionPayloads.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using trv::PacketKind;

TEST(Ack, LargestAckIs1020BytesWith506Missing)
{
    // 600 numbers from 65500 upward; the uint16_t iota wraps after 65535, so entry 35 is 65535 and
    // entry 36 is 0.
    std::vector<uint16_t> missing(600);
    std::iota(missing.begin(), missing.end(), uint16_t{65500});  // wraps past 65535
    // Larger than any datagram, and filled with 0xEE so that bytes the builder leaves alone stand
    // out.
    std::vector<uint8_t> out(1100, 0xEE);
    // Slot 9, cumulative acknowledgement 65499 and a rate of 123456 bit/s, with more missing
    // numbers than fit.
    size_t length = trv::buildAck(out, 9, 65499, 123456, missing);
    ASSERT_EQ(length, 1020u);  // 8 + 2 * 506: the list stops at 506 entries
    auto datagram = trv::DatagramView::parse(std::span(out).first(length));
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->header.kind(), PacketKind::ACK);
    EXPECT_EQ(datagram->header.sequence, 65499);  // cumulative acknowledgement
    EXPECT_EQ(datagram->header.slot, 9);
    auto ack = trv::AckView::parse(datagram->payload);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->rateBitsPerSecond, 123456u);
    ASSERT_EQ(ack->missingCount(), 506u);
    EXPECT_EQ(ack->missing(0), 65500);
    EXPECT_EQ(ack->missing(35), 65535);
    EXPECT_EQ(ack->missing(36), 0);
    // The cast repeats the wrap: 65500 + 505 = 66005, which reads as 469.
    EXPECT_EQ(ack->missing(505), uint16_t(65500 + 505));
    EXPECT_EQ(ack->missing(506), 0);  // outside the list reads nothing
}

TEST(Ack, SmallAckBytes)
{
    const uint16_t missing[] = {3, 0x0105};
    std::vector<uint8_t> out(32);
    // 4-byte header, 4-byte rate and two 2-byte entries make 12.
    ASSERT_EQ(trv::buildAck(out, 1, 2, 0x01020304, missing), 12u);
    const std::vector<uint8_t> expected = {
        0x02, 0x00, 0x01, 0x01,  // cumulative 2, slot 1, kind ACK
        0x04, 0x03, 0x02, 0x01,  // rate
        0x03, 0x00, 0x05, 0x01,  // missing 3 and 261
    };
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), expected);
}

TEST(Ack, RefusesMalformedPayloads)
{
    // The 4-byte rate plus 507 entries, one more than the 506 a 1020-byte datagram can hold.
    std::vector<uint8_t> payload(4 + 2 * 507, 0);
    EXPECT_FALSE(trv::AckView::parse(payload));                     // 507 entries
    EXPECT_TRUE(trv::AckView::parse(std::span(payload).first(4 + 2 * 506)));
    // Three list bytes are not a whole number of 2-byte entries.
    EXPECT_FALSE(trv::AckView::parse(std::span(payload).first(7)));  // odd list
    EXPECT_FALSE(trv::AckView::parse(std::span(payload).first(3)));
    // Exactly the rate with no list is a valid ACK that reports nothing missing.
    auto empty = trv::AckView::parse(std::span(payload).first(4));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->missingCount(), 0u);
}

TEST(Close, ReasonInSequenceAnd1016ZeroBytes)
{
    // Filled with 0xAA so the zero check proves the builder wrote every byte.
    std::vector<uint8_t> out(1020, 0xAA);
    ASSERT_EQ(trv::buildClose(out, 4, trv::CloseReason::ChildTooSlow), 1020u);
    // Bytes 0-1 carry the reason as the little-endian sequence, byte 2 the slot and byte 3 the
    // kind.
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 2);
    EXPECT_TRUE(std::all_of(out.begin() + 4, out.end(), [](uint8_t b) { return b == 0; }));
    auto datagram = trv::DatagramView::parse(out);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(trv::closeReasonOf(datagram->header), trv::CloseReason::ChildTooSlow);
    // One byte short of the 1020 a CLOSE needs, so nothing is built.
    EXPECT_EQ(trv::buildClose(std::span(out).first(1019), 4, trv::CloseReason::Refused), 0u);
}

TEST(Connect, ByteTable)
{
    const std::vector<uint8_t> user(32, 0x5A);
    auto connect = trv::ConnectPayload::make(16, {0x1F40, 0x0A000001}, 0x1122334455667788ull, user, true);
    ASSERT_TRUE(connect);
    // 2-byte interval, 2-byte port, 4-byte IP, 8-byte nonce and 2-byte length come first; the user
    // data field then runs from 18 to 54, and the relay flag sits at 55.
    auto bytes = trv::encodeRecord(*connect);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes[0], 16);  // acknowledgement interval
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0x1F);  // forward port, network order
    EXPECT_EQ(bytes[3], 0x40);
    EXPECT_EQ(bytes[4], 10);  // forward IP 10.0.0.1
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[8], 0x88);  // nonce, little-endian
    EXPECT_EQ(bytes[15], 0x11);
    EXPECT_EQ(bytes[16], 32);  // user data length
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[18], 0x5A);
    EXPECT_EQ(bytes[49], 0x5A);
    for (size_t i = 50; i <= 54; ++i)
        EXPECT_EQ(bytes[i], 0) << i;  // unused user data
    EXPECT_EQ(bytes[55], 1);  // relay flag

    auto back = trv::ConnectPayload::parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->relay());
    EXPECT_EQ(back->nonce, 0x1122334455667788ull);
    EXPECT_EQ(std::vector<uint8_t>(back->userDataBytes().begin(), back->userDataBytes().end()), user);
}

TEST(Connect, RefusesUserDataBeyondItsField)
{
    // 38 bytes exceed the 37-byte user data field.
    EXPECT_FALSE(trv::ConnectPayload::make(16, {}, 1, std::vector<uint8_t>(38), false));
    auto bytes = trv::encodeRecord(*trv::ConnectPayload::make(16, {}, 1, {}, false));
    // 18 + 38 = 56 would reach past byte 55, the relay flag.
    bytes[16] = 38;  // a length that would reach past the record
    EXPECT_FALSE(trv::ConnectPayload::parse(bytes));
    bytes[16] = 37;
    EXPECT_TRUE(trv::ConnectPayload::parse(bytes));
    // Without byte 55 the record is incomplete.
    EXPECT_FALSE(trv::ConnectPayload::parse(std::span(bytes).first(55)));
}

TEST(Accept, OwnSlotInPayload)
{
    auto bytes = trv::encodeRecord(trv::AcceptPayload{200});
    EXPECT_EQ(bytes, (std::array<uint8_t, 1>{200}));
    EXPECT_EQ(trv::decodeRecord<trv::AcceptPayload>(bytes)->acceptorSlot, 200);
    // An empty input lacks the one slot byte.
    EXPECT_FALSE(trv::decodeRecord<trv::AcceptPayload>({}));
}

TEST(StreamPayloads, DataAndCallLengths)
{
    // A stream payload holds 1 to 1016 bytes, which is 1020 minus the 4-byte header.
    EXPECT_FALSE(trv::streamPayloadLengthOk(0));
    EXPECT_TRUE(trv::streamPayloadLengthOk(1));
    EXPECT_TRUE(trv::streamPayloadLengthOk(1016));
    EXPECT_FALSE(trv::streamPayloadLengthOk(1017));
}

}  // namespace
