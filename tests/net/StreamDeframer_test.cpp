/*
 * Checks StreamDeframer, which rebuilds messages written by appendStreamMessage from a byte stream
 * fed in arbitrary pieces. Each message is an 8-byte prefix carrying the body length and a history
 * number, then the body. feed hands each complete message to a callback and returns a Result. A
 * body numbered 0 and longer than 16001 bytes is skipped and counted. A numbered body over 65535
 * bytes fails with a TooLong that stays until reset, and a callback returning false stops the feed
 * with Refused.
 */
#include "net/StreamDeframer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Result = trv::StreamDeframer::Result;

struct Message {
    uint32_t number;
    std::vector<uint8_t> body;
    bool operator==(const Message&) const = default;
};

// The body is deterministic so that a misplaced byte shows up: byte i is seed + 31 * i truncated
// to 8 bits, so seed 2 gives 2, 33, 64.
std::vector<uint8_t> bodyOf(size_t length, uint8_t seed)
{
    std::vector<uint8_t> body(length);
    for (size_t i = 0; i < length; ++i)
        body[i] = static_cast<uint8_t>(seed + i * 31);
    return body;
}

// Feeds `stream` in pieces of `chunk` bytes and collects what comes out.
std::vector<Message> deframe(const std::vector<uint8_t>& stream, size_t chunk, trv::StreamDeframer& deframer,
                             size_t* maxBuffered = nullptr)
{
    std::vector<Message> out;
    // The last piece may be shorter: with 10 bytes and chunk 4 the pieces are 4, 4 and 2.
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
        size_t n = std::min(chunk, stream.size() - pos);
        auto result = deframer.feed(std::span(stream).subspan(pos, n), [&](const trv::StreamMessageView& m) {
            // Copies the body, so each collected Message owns its bytes.
            out.push_back({m.historyNumber, {m.body.begin(), m.body.end()}});
            return true;
        });
        EXPECT_EQ(result, Result::Ok);
        if (maxBuffered)
            *maxBuffered = std::max(*maxBuffered, deframer.bufferedBytes());
    }
    return out;
}

TEST(StreamDeframer, EveryChunkSizeGivesTheSameMessages)
{
    // The list includes empty bodies, a body numbered 0 of 16001 bytes (the largest not skipped)
    // and bodies longer than 1016 bytes, so a message spans many pieces.
    const std::vector<Message> sent = {
        {1, bodyOf(1, 1)},      {2, bodyOf(1016, 2)}, {0, bodyOf(2, 3)},   {3, {}},
        {0, bodyOf(16001, 4)},  {4, bodyOf(7, 5)},    {5, bodyOf(3000, 6)}, {0, {}},
        {6, bodyOf(8, 7)},
    };
    std::vector<uint8_t> stream;
    for (const auto& m : sent)
        trv::appendStreamMessage(stream, m.number, m.body);

    std::vector<size_t> chunks;
    for (size_t c = 1; c <= 300; ++c)
        chunks.push_back(c);
    // Extra sizes sit around 1016 and around 16009, which is the 16001-byte message plus its
    // 8-byte prefix; the last size feeds the whole stream at once.
    for (size_t c : {1015, 1016, 1017, 4096, 16009, 16010})
        chunks.push_back(c);
    chunks.push_back(stream.size());
    for (size_t chunk : chunks) {
        trv::StreamDeframer deframer;
        EXPECT_EQ(deframe(stream, chunk, deframer), sent) << "chunk " << chunk;
        EXPECT_EQ(deframer.bufferedBytes(), 0u);
        EXPECT_EQ(deframer.droppedTreeControl(), 0u);
    }
}

TEST(StreamDeframer, WaitsForIncompletePrefixAndBody)
{
    std::vector<uint8_t> stream;
    trv::appendStreamMessage(stream, 9, bodyOf(20, 0));
    trv::StreamDeframer deframer;
    int delivered = 0;
    auto count = [&](const trv::StreamMessageView&) {
        ++delivered;
        return true;
    };
    // Seven bytes are one short of the 8-byte prefix. The next 10 bytes finish it and bring 9 of
    // the 20 body bytes, so only the third feed completes the message.
    EXPECT_EQ(deframer.feed(std::span(stream).first(7), count), Result::Ok);  // prefix incomplete
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(deframer.feed(std::span(stream).subspan(7, 10), count), Result::Ok);  // body incomplete
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(deframer.feed(std::span(stream).subspan(17), count), Result::Ok);
    EXPECT_EQ(delivered, 1);
}

TEST(StreamDeframer, OverlongTreeControlIsSkippedWithoutLosingPlace)
{
    // 16002 is one too many; 200000 is more than the link's ring could ever hold.
    const std::vector<Message> sent = {
        {7, bodyOf(10, 1)}, {0, bodyOf(16002, 2)}, {8, bodyOf(10, 3)}, {0, bodyOf(200000, 4)}, {0, bodyOf(3, 5)},
    };
    std::vector<uint8_t> stream;
    for (const auto& m : sent)
        trv::appendStreamMessage(stream, m.number, m.body);
    const std::vector<Message> expected = {sent[0], sent[2], sent[4]};
    for (size_t chunk : {1u, 1016u, 70000u, 300000u}) {
        trv::StreamDeframer deframer;
        size_t maxBuffered = 0;
        EXPECT_EQ(deframe(stream, chunk, deframer, &maxBuffered), expected) << chunk;
        EXPECT_EQ(deframer.droppedTreeControl(), 2u);
        EXPECT_LE(maxBuffered, 16u);  // skipped bodies are never held
    }
}

TEST(StreamDeframer, NumberedBodyBeyondTheRingIsAnOverflow)
{
    std::vector<uint8_t> stream;
    // 65535 is the largest numbered body accepted; the prefix below asks for one byte more.
    trv::appendStreamMessage(stream, 1, bodyOf(65535, 1));  // the largest that fits
    trv::StreamDeframer fits;
    EXPECT_EQ(deframe(stream, 1016, fits).size(), 1u);

    const std::array<uint8_t, 8> prefix = {0x00, 0x00, 0x01, 0x00, 2, 0, 0, 0};  // 65536 bytes, number 2
    trv::StreamDeframer deframer;
    auto never = [](const trv::StreamMessageView&) { return true; };
    // TooLong is reported from the prefix alone, before any body byte arrives.
    EXPECT_EQ(deframer.feed(prefix, never), Result::TooLong);
    EXPECT_TRUE(deframer.failed());
    EXPECT_EQ(deframer.feed(std::span(stream).first(100), never), Result::TooLong);  // sticky
    deframer.reset();
    EXPECT_EQ(deframer.feed(stream, never), Result::Ok);
}

TEST(StreamDeframer, RefusedMessageStopsTheStream)
{
    std::vector<uint8_t> stream;
    trv::appendStreamMessage(stream, 5, bodyOf(4, 0));
    trv::appendStreamMessage(stream, 4, bodyOf(4, 0));  // not newer: the history refuses it
    trv::appendStreamMessage(stream, 6, bodyOf(4, 0));
    trv::StreamDeframer deframer;
    std::vector<uint32_t> stored;
    auto store = [&](const trv::StreamMessageView& m) {
        // Accepts only strictly increasing history numbers, so 4 after 5 is refused.
        if (!stored.empty() && m.historyNumber <= stored.back())
            return false;
        stored.push_back(m.historyNumber);
        return true;
    };
    // The refusal ends the feed, so 6, which comes after the refused message, is never offered.
    EXPECT_EQ(deframer.feed(stream, store), Result::Refused);
    EXPECT_EQ(stored, (std::vector<uint32_t>{5}));
    EXPECT_EQ(deframer.feed(stream, store), Result::Refused);
}

}  // namespace
