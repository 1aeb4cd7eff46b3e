#include "net/ConnectionConsumer.h"
#include "net/SendWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trv {
namespace {

struct FreedCounter : ConnectionConsumer {
    int freed = 0;
    int stopAfter = -1;
    bool deliver(std::span<const uint8_t>) override { return true; }
    bool spaceFreed() override { return ++freed != stopAfter; }
    void nothingToSend() override {}
    void connectionClosed(Connection&) override {}
    bool handleCall(std::span<uint8_t>, size_t&) override { return true; }
};

// An ACK payload, kept alive for the view into it.
struct Ack {
    std::array<uint8_t, kMaxPayloadSize> bytes{};
    size_t length = 0;
    Ack(std::initializer_list<uint16_t> missing, uint32_t rate = 0)
    {
        std::vector<uint16_t> list(missing);
        ByteWriter writer(bytes);
        writeAckPayload(writer, rate, list);
        length = writer.position();
    }
    AckView view() const { return *AckView::parse(std::span(bytes).first(length)); }
};

std::vector<uint8_t> payload(uint8_t fill)
{
    return std::vector<uint8_t>(16, fill);
}

std::vector<int> sendAll(SendWindow& window, uint32_t nowMs = 0)
{
    std::vector<int> sent;
    while (PacketPtr p = window.next(nowMs))
        sent.push_back(p->header().sequence);
    return sent;
}

using Result = SendWindow::AckResult;

TEST(SendWindow, HoldsAtMost256Packets)
{
    SendWindow window;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(window.append(payload(static_cast<uint8_t>(i))));
    EXPECT_FALSE(window.hasRoom());
    EXPECT_FALSE(window.append(payload(0)));
    EXPECT_FALSE(window.append({}));  // an empty payload is no DATA
    EXPECT_EQ(window.held(), 256u);
    std::vector<uint8_t> tooLong(kMaxPayloadSize + 1);
    SendWindow other;
    EXPECT_FALSE(other.append(tooLong));
}

TEST(SendWindow, FirstSendsInOrderThenNothing)
{
    SendWindow window;
    for (int i = 0; i < 3; ++i)
        window.append(payload(static_cast<uint8_t>(10 + i)));
    PacketPtr first = window.next(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), PacketKind::DATA);
    EXPECT_EQ(first->length(), 4u + 16);
    EXPECT_EQ(first->payload()[0], 10);
    EXPECT_EQ(sendAll(window), (std::vector<int>{1, 2}));
    EXPECT_EQ(window.next(0), nullptr);
    EXPECT_EQ(window.held(), 3u);  // a copy went out; the window keeps its own until acknowledged
}

TEST(SendWindow, AckFreesUpToTheCumulativeNumberOncePerPacket)
{
    FreedCounter consumer;
    SendWindow window;
    window.setConsumer(&consumer);
    for (int i = 0; i < 10; ++i)
        window.append(payload(0));
    sendAll(window);
    EXPECT_EQ(window.takeAck(3, Ack({}).view(), 0), Result::Accepted);
    EXPECT_EQ(consumer.freed, 4);
    EXPECT_EQ(window.baseSequence(), 4);
    // An older ACK that arrives late frees nothing more.
    EXPECT_EQ(window.takeAck(1, Ack({}).view(), 0), Result::Accepted);
    EXPECT_EQ(window.baseSequence(), 4);
    // A consumer answering false ends the processing.
    consumer.stopAfter = 6;
    EXPECT_EQ(window.takeAck(9, Ack({}).view(), 0), Result::Stopped);
    EXPECT_EQ(window.baseSequence(), 6);
}

TEST(SendWindow, RetransmitsTheMissingListBeforeFirstSends)
{
    SendWindow window;
    for (int i = 0; i < 12; ++i)
        window.append(payload(0));
    for (int i = 0; i < 10; ++i)
        window.next(0);
    ASSERT_EQ(window.takeAck(2, Ack({4, 6}).view(), 0), Result::Accepted);
    EXPECT_EQ(sendAll(window), (std::vector<int>{4, 6, 10, 11}));
}

TEST(SendWindow, MissingNumberAlreadyAcknowledgedIsSkipped)
{
    SendWindow window;
    for (int i = 0; i < 8; ++i)
        window.append(payload(0));
    for (int i = 0; i < 6; ++i)
        window.next(0);
    ASSERT_EQ(window.takeAck(4, Ack({}).view(), 0), Result::Accepted);
    // A late ACK still lists 2 and 3, which the first one acknowledged: each such entry is passed over
    // and that pass goes to first sends; 5 is resent after them.
    ASSERT_EQ(window.takeAck(1, Ack({2, 3, 5}).view(), 0), Result::Accepted);
    EXPECT_EQ(sendAll(window), (std::vector<int>{6, 7, 5}));
}

TEST(SendWindow, AckNamingWhatWasNeverSentIsInconsistent)
{
    struct Case {
        const char* what;
        uint16_t cumulative;
        std::initializer_list<uint16_t> missing;
        Result result;
    };
    // Packets 0..9 appended, 0..5 sent.
    const Case cases[] = {
        {"acknowledges a slot that is empty", 12, {}, Result::Inconsistent},
        {"acknowledges a packet not yet sent", 7, {}, Result::Inconsistent},
        {"lists a packet not yet sent", 2, {6}, Result::Inconsistent},
        {"acknowledges the last one sent", 5, {}, Result::Accepted},
        {"acknowledges nothing new", 65535, {0}, Result::Accepted},
    };
    for (const Case& c : cases) {
        SendWindow window;
        for (int i = 0; i < 10; ++i)
            window.append(payload(0));
        for (int i = 0; i < 6; ++i)
            window.next(0);
        EXPECT_EQ(window.takeAck(c.cumulative, Ack(c.missing).view(), 0), c.result) << c.what;
    }
    // Nothing sent at all: any acknowledgement of 0 names an empty slot.
    SendWindow idle;
    EXPECT_EQ(idle.takeAck(0, Ack({}).view(), 0), Result::Inconsistent);
}

TEST(SendWindow, SequenceNumbersWrap)
{
    FreedCounter consumer;
    SendWindow window;
    window.setConsumer(&consumer);
    uint16_t last = 0;
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(window.append(payload(0)));
        while (PacketPtr p = window.next(0))
            last = p->header().sequence;
        ASSERT_EQ(window.takeAck(last, Ack({}).view(), 0), Result::Accepted) << round;
    }
    EXPECT_EQ(consumer.freed, 300 * 256);
    EXPECT_EQ(window.baseSequence(), static_cast<uint16_t>(300 * 256));
}

TEST(SendWindow, ProbeResendsTheFirstUnacknowledgedSentPacket)
{
    SendWindow window;
    EXPECT_EQ(window.probeOldest(0), nullptr);
    window.append(payload(0));
    EXPECT_EQ(window.probeOldest(0), nullptr);  // held but never sent
    window.append(payload(0));
    sendAll(window);
    window.takeAck(0, Ack({}).view(), 0);
    PacketPtr probe = window.probeOldest(0);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->header().sequence, 1);
}

// Sends 0..count-1 at `sentMs` and acknowledges 0 at `ackMs`: one round trip of ackMs - sentMs measured.
void measureRoundTrip(SendWindow& window, int count, uint32_t sentMs, uint32_t ackMs)
{
    for (int i = 0; i < count; ++i)
        window.append(payload(0));
    sendAll(window, sentMs);
    ASSERT_EQ(window.takeAck(0, Ack({}).view(), ackMs), Result::Accepted);
}

TEST(SendWindow, EveryListedPacketIsResentUntilARoundTripIsKnown)
{
    SendWindow window;
    for (int i = 0; i < 4; ++i)
        window.append(payload(0));
    sendAll(window, 1000);
    // ACKs that acknowledge nothing new measure nothing; each lists 1 again, and each time it goes out.
    for (uint32_t nowMs = 1001; nowMs <= 1001 + SendWindow::kFreeResends + 2; ++nowMs) {
        ASSERT_EQ(window.takeAck(65535, Ack({1}).view(), nowMs), Result::Accepted);
        EXPECT_EQ(sendAll(window, nowMs), (std::vector<int>{1})) << nowMs;
    }
    EXPECT_EQ(window.resendGuardMs(), 0u);
}

TEST(SendWindow, AfterItsFreeResendsAPacketWaitsARoundTripBeforeTheNext)
{
    SendWindow window;
    measureRoundTrip(window, 6, 1000, 1100);  // 100 ms: guard 100 + 25 + 2
    EXPECT_EQ(window.resendGuardMs(), 127u);
    // Packets 1..5 went out once at 1000. The peer lists 2 and 4 in an ACK, then again every 20 ms while it
    // waits for them.
    struct Step {
        uint32_t nowMs;
        std::vector<int> resent;
    };
    std::vector<Step> steps;
    // First listed: a later packet arrived, so these were lost; out at once, and again at each listing.
    for (uint32_t i = 0; i < SendWindow::kFreeResends; ++i)
        steps.push_back({1100 + 20 * i, {2, 4}});
    const uint32_t last = steps.back().nowMs;
    steps.push_back({last + 20, {}});   // the copies are in flight
    steps.push_back({last + 126, {}});  // still within the guard of the last copy
    steps.push_back({last + 127, {2, 4}});  // a round trip and a quarter after it: every copy was lost
    steps.push_back({last + 147, {}});
    for (const Step& step : steps) {
        ASSERT_EQ(window.takeAck(0, Ack({2, 4}).view(), step.nowMs), Result::Accepted);
        EXPECT_EQ(sendAll(window, step.nowMs), step.resent) << step.nowMs;
    }
}

TEST(SendWindow, GuardedEntriesArePassedOverForTheRestOfTheList)
{
    SendWindow window;
    measureRoundTrip(window, 8, 0, 40);  // guard 40 + 10 + 2 = 52
    uint32_t nowMs = 60;
    for (uint32_t i = 0; i < SendWindow::kFreeResends; ++i, nowMs += SendWindow::kFreeResendSpacingMs) {
        ASSERT_EQ(window.takeAck(0, Ack({3, 5}).view(), nowMs), Result::Accepted);
        EXPECT_EQ(sendAll(window, nowMs), (std::vector<int>{3, 5})) << nowMs;
    }
    const uint32_t lastCopyMs = nowMs - SendWindow::kFreeResendSpacingMs;
    // 3 and 5 had all their free resends; 6 was only sent at 0. All three listed: 3 and 5 are passed over.
    ASSERT_EQ(window.takeAck(0, Ack({3, 5, 6}).view(), nowMs), Result::Accepted);
    EXPECT_EQ(sendAll(window, nowMs), (std::vector<int>{6}));
    // 52 ms after their last copies both go again, before a first send appended meanwhile.
    window.append(payload(0));
    ASSERT_EQ(window.takeAck(0, Ack({3, 5}).view(), lastCopyMs + 52), Result::Accepted);
    EXPECT_EQ(sendAll(window, lastCopyMs + 52), (std::vector<int>{3, 5, 8}));
}

TEST(SendWindow, FreeResendsAreSpacedAndTheGuardIsCapped)
{
    SendWindow window;
    measureRoundTrip(window, 4, 0, 5000);  // a late first sample: 5 s
    EXPECT_EQ(window.resendGuardMs(), SendWindow::kMaxResendGuardMs);
    // ACKs listing 2 come 4 ms apart (a fresh loss, the Nth packet, the timed one): copies go 10 ms apart.
    std::vector<uint32_t> copies;
    for (uint32_t nowMs = 5000; nowMs < 5040; nowMs += 4) {
        ASSERT_EQ(window.takeAck(0, Ack({2}).view(), nowMs), Result::Accepted);
        if (!sendAll(window, nowMs).empty())
            copies.push_back(nowMs);
    }
    EXPECT_EQ(copies, (std::vector<uint32_t>{5000, 5012, 5024, 5036}));
    // The free resends are spent: the next waits for the capped guard, not for 5 s and more.
    ASSERT_EQ(window.takeAck(0, Ack({2}).view(), 5036 + 999), Result::Accepted);
    EXPECT_EQ(sendAll(window, 5036 + 999), std::vector<int>{});
    ASSERT_EQ(window.takeAck(0, Ack({2}).view(), 5036 + 1000), Result::Accepted);
    EXPECT_EQ(sendAll(window, 5036 + 1000), std::vector<int>{2});
}

TEST(SendWindow, OnlyAPacketSentOnceMeasuresTheRoundTrip)
{
    SendWindow window;
    measureRoundTrip(window, 4, 0, 30);
    ASSERT_EQ(window.resendGuardMs(), 30u + 7 + 2);
    // 1 is resent at 500 and acknowledged at 505: that ACK may answer the first copy, so 5 ms is no sample.
    ASSERT_EQ(window.takeAck(0, Ack({1}).view(), 500), Result::Accepted);
    ASSERT_EQ(sendAll(window, 500), (std::vector<int>{1}));
    ASSERT_EQ(window.takeAck(1, Ack({}).view(), 505), Result::Accepted);
    EXPECT_EQ(window.resendGuardMs(), 39u);
    // A packet sent once and acknowledged 10 ms later lowers the floor.
    window.append(payload(0));
    sendAll(window, 600);
    ASSERT_EQ(window.takeAck(4, Ack({}).view(), 610), Result::Accepted);
    EXPECT_EQ(window.resendGuardMs(), 10u + 2 + 2);
}

}  // namespace
}  // namespace trv
