#include "net/ConnectionConsumer.h"
#include "net/ReceiveWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace trv {
namespace {

// A DATA packet whose 8-byte payload repeats the low byte of its sequence.
PacketPtr data(uint16_t sequence, size_t payloadLength = 8)
{
    std::vector<uint8_t> payload(payloadLength, static_cast<uint8_t>(sequence));
    return PacketBuffer::make({40123, 0x0A000002}, PacketHeader::make(PacketKind::DATA, sequence, 1), payload);
}

struct Recorder : ConnectionConsumer {
    std::vector<uint8_t> delivered;  // first payload byte of each delivery
    int refuseAt = -1;               // refuse the delivery with this index
    bool deliver(std::span<const uint8_t> payload) override
    {
        bool refuse = static_cast<int>(delivered.size()) == refuseAt;
        delivered.push_back(payload[0]);
        return !refuse;
    }
    bool spaceFreed() override { return true; }
    void nothingToSend() override {}
    void connectionClosed(Connection&) override {}
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }
};

using Take = ReceiveWindow::TakeResult;

TEST(ReceiveWindow, DeliversInOrderWhateverTheArrivalOrder)
{
    Recorder consumer;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);
    // 3 skips 0..2 and 5 skips 4: fresh losses. 1, 0 and 2 fill gaps already seen.
    const std::pair<uint16_t, Take> arrivals[] = {
        {3, Take::StoredPastGap}, {1, Take::Stored}, {0, Take::Stored}, {2, Take::Stored}, {5, Take::StoredPastGap}};
    for (auto [s, result] : arrivals)
        EXPECT_EQ(window.take(data(s), 1000), result) << s;
    EXPECT_EQ(consumer.delivered, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(window.expected(), 4);
    EXPECT_EQ(window.heldBeyondGap(), 1u);  // 5 waits for 4
    EXPECT_EQ(window.packetsReceived(), 5u);
    EXPECT_EQ(window.totalBytes(), 5u * 12);
}

TEST(ReceiveWindow, ShortDuplicateAndOutOfWindowPackets)
{
    Recorder consumer;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);
    ASSERT_EQ(window.take(data(0), 1000), Take::Stored);  // expected is now 1
    ASSERT_EQ(window.take(data(3), 1000), Take::StoredPastGap);
    struct Case {
        uint16_t sequence;
        size_t payload;
        Take result;
    };
    const Case cases[] = {
        {5, 0, Take::Discarded},       // a 4-byte datagram is no DATA
        {0, 8, Take::Duplicate},       // delivered already
        {3, 8, Take::Duplicate},       // held already
        {65535, 8, Take::Duplicate},   // just behind, across the wrap
        {256, 8, Take::StoredPastGap}, // expected + 255: the last slot of the window
        {257, 8, Take::Discarded},     // expected + 256: beyond it
        {40000, 8, Take::Discarded},   // far away
        {1, 1, Take::Stored},          // a 5-byte datagram is the shortest DATA
    };
    for (const Case& c : cases)
        EXPECT_EQ(window.take(data(c.sequence, c.payload), 1000), c.result) << c.sequence;
    EXPECT_EQ(consumer.delivered, (std::vector<uint8_t>{0, 1}));
}

TEST(ReceiveWindow, AcknowledgementListsTheGaps)
{
    Recorder consumer;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);

    // Nothing yet: everything before the next expected number, which is 0.
    ReceiveWindow::Ack empty = window.buildAck(1000);
    EXPECT_EQ(empty.cumulative, 65535);
    EXPECT_EQ(empty.missingCount, 0u);

    for (uint16_t s : {0, 3, 5})
        window.take(data(s), 1000);
    ReceiveWindow::Ack ack = window.buildAck(1250);
    EXPECT_EQ(ack.cumulative, 0);
    EXPECT_EQ(
        std::vector<uint16_t>(ack.missingList().begin(), ack.missingList().end()), (std::vector<uint16_t>{1, 2, 4}));
    EXPECT_EQ(ack.rateBitsPerSecond, 3u * 12 * 8000 / 250);
    EXPECT_EQ(window.missingReported(), 3u);

    // The byte count starts again, and no time passed means no rate.
    EXPECT_EQ(window.buildAck(1250).rateBitsPerSecond, 0u);
    for (uint16_t s : {1, 2, 4})
        window.take(data(s), 1300);
    ReceiveWindow::Ack full = window.buildAck(1300);
    EXPECT_EQ(full.cumulative, 5);
    EXPECT_EQ(full.missingCount, 0u);
}

TEST(ReceiveWindow, OnlyANumberPastAllSeenOnesOpensAGap)
{
    Recorder consumer;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);
    const std::pair<uint16_t, Take> arrivals[] = {
        {0, Take::Stored},         // in order
        {1, Take::Stored},
        {4, Take::StoredPastGap},  // 2 and 3 lost
        {5, Take::Stored},         // next after the highest: nothing new is missing
        {3, Take::Stored},         // fills part of the known gap
        {9, Take::StoredPastGap},  // 6..8 lost
        {2, Take::Stored},         // delivers 2..5; 6..8 still missing, nothing new
        {10, Take::Stored},
        {8, Take::Stored},
    };
    for (auto [s, result] : arrivals)
        EXPECT_EQ(window.take(data(s), 1000), result) << s;
    EXPECT_EQ(window.expected(), 6);
}

TEST(ReceiveWindow, RefusedDeliveryStopsAndLosesThePacket)
{
    Recorder consumer;
    consumer.refuseAt = 1;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);
    window.take(data(1), 1000);
    window.take(data(2), 1000);
    EXPECT_EQ(window.take(data(0), 1000), Take::Refused);
    EXPECT_EQ(consumer.delivered, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(window.expected(), 2);  // 1 is gone; 2 waits for the next delivery
}

TEST(ReceiveWindow, NoConsumerFailsTheDelivery)
{
    ReceiveWindow window(1000, {});
    EXPECT_EQ(window.take(data(1), 1000), Take::StoredPastGap);  // nothing due yet
    EXPECT_EQ(window.take(data(0), 1000), Take::NoConsumer);
}

TEST(ReceiveWindow, SequenceNumbersWrap)
{
    Recorder consumer;
    ReceiveWindow window(1000, {});
    window.setConsumer(&consumer);
    for (uint32_t s = 0; s < 65536 + 300; ++s)
        ASSERT_EQ(window.take(data(static_cast<uint16_t>(s)), 1000), Take::Stored) << s;
    EXPECT_EQ(window.expected(), 300);
    EXPECT_EQ(consumer.delivered.size(), 65536u + 300);
}

TEST(ReceiveWindow, RateEstimate)
{
    // Window W = 10000 ms, stream rate R = 80000 bit/s.
    ReceiveWindow window(0, {10000, 80000});
    EXPECT_EQ(window.feedRate(0, 0), 80000u);                 // starts at R
    EXPECT_EQ(window.feedRate(1000, 100), 80000u);            // 1000 B in 100 ms is R again
    EXPECT_EQ(window.feedRate(2000, 200), 80800u);            // (9900 * 80000 + 100 * 160000) / 10000
    EXPECT_EQ(window.feedRate(0, 5200), 40400u);              // read: decayed by half the window
    EXPECT_EQ(window.feedRate(500, 200), 81191u);  // no time since the last feed: d counts as 1 ms
    // (the read at 5200 stored nothing: (9999 * 80800 + 1 * 4000000) / 10000)
    EXPECT_EQ(window.feedRate(0, 20000), 0u);                 // a whole window without data
    EXPECT_EQ(window.feedRate(0, 20001), 0u);                 // and it stays zero
    window.resetRate(30000);
    EXPECT_EQ(window.feedRate(0, 30000), 80000u);
    // A window of 0 keeps the last estimate on reads and takes each feed as it is.
    ReceiveWindow plain(0, {0, 8000});
    EXPECT_EQ(plain.feedRate(0, 99999), 8000u);
    EXPECT_EQ(plain.feedRate(100, 50), 16000u);
}

}  // namespace
}  // namespace trv
