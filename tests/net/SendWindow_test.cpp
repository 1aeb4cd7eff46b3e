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

std::vector<int> sendAll(SendWindow& window)
{
    std::vector<int> sent;
    while (PacketPtr p = window.next())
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
    PacketPtr first = window.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), PacketKind::DATA);
    EXPECT_EQ(first->length(), 4u + 16);
    EXPECT_EQ(first->payload()[0], 10);
    EXPECT_EQ(sendAll(window), (std::vector<int>{1, 2}));
    EXPECT_EQ(window.next(), nullptr);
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
    EXPECT_EQ(window.takeAck(3, Ack({}).view()), Result::Accepted);
    EXPECT_EQ(consumer.freed, 4);
    EXPECT_EQ(window.baseSequence(), 4);
    // An older ACK that arrives late frees nothing more.
    EXPECT_EQ(window.takeAck(1, Ack({}).view()), Result::Accepted);
    EXPECT_EQ(window.baseSequence(), 4);
    // A consumer answering false ends the processing.
    consumer.stopAfter = 6;
    EXPECT_EQ(window.takeAck(9, Ack({}).view()), Result::Stopped);
    EXPECT_EQ(window.baseSequence(), 6);
}

TEST(SendWindow, RetransmitsTheMissingListBeforeFirstSends)
{
    SendWindow window;
    for (int i = 0; i < 12; ++i)
        window.append(payload(0));
    for (int i = 0; i < 10; ++i)
        window.next();
    ASSERT_EQ(window.takeAck(2, Ack({4, 6}).view()), Result::Accepted);
    EXPECT_EQ(sendAll(window), (std::vector<int>{4, 6, 10, 11}));
}

TEST(SendWindow, MissingNumberAlreadyAcknowledgedIsSkipped)
{
    SendWindow window;
    for (int i = 0; i < 8; ++i)
        window.append(payload(0));
    for (int i = 0; i < 6; ++i)
        window.next();
    ASSERT_EQ(window.takeAck(4, Ack({}).view()), Result::Accepted);
    // A late ACK still lists 2 and 3, which the first one acknowledged: each such entry is passed over
    // and that pass goes to first sends; 5 is resent after them.
    ASSERT_EQ(window.takeAck(1, Ack({2, 3, 5}).view()), Result::Accepted);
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
            window.next();
        EXPECT_EQ(window.takeAck(c.cumulative, Ack(c.missing).view()), c.result) << c.what;
    }
    // Nothing sent at all: any acknowledgement of 0 names an empty slot.
    SendWindow idle;
    EXPECT_EQ(idle.takeAck(0, Ack({}).view()), Result::Inconsistent);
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
        while (PacketPtr p = window.next())
            last = p->header().sequence;
        ASSERT_EQ(window.takeAck(last, Ack({}).view()), Result::Accepted) << round;
    }
    EXPECT_EQ(consumer.freed, 300 * 256);
    EXPECT_EQ(window.baseSequence(), static_cast<uint16_t>(300 * 256));
}

TEST(SendWindow, OldestIsTheFirstUnacknowledgedSentPacket)
{
    SendWindow window;
    EXPECT_EQ(window.oldest(), nullptr);
    window.append(payload(0));
    EXPECT_EQ(window.oldest(), nullptr);  // held but never sent
    window.append(payload(0));
    sendAll(window);
    window.takeAck(0, Ack({}).view());
    ASSERT_TRUE(window.oldest());
    EXPECT_EQ(window.oldest()->header().sequence, 1);
}

}  // namespace
}  // namespace trv
