/*
 * Tests that AudioMessage::parse reads a message's head (kind and silence bit, a little-endian
 * stamp, a quality byte with two meter flags), then either a four-byte silence count or a payload
 * view into the caller's bytes, and refuses bad input with a Refusal reason. They also test that
 * AudioPacketReader walks a payload of packets, each behind a two-byte little-endian length. It
 * stops at a length that runs past the end and reports that as malformed.
 */
#include "media/AudioMessage.h"
#include "media/AudioPacketReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using trv::AudioMessage;
using trv::AudioPacketReader;
using Refusal = AudioMessage::Refusal;
using Bytes = std::vector<uint8_t>;

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A silence message of quality `quality` and a count as four little-endian bytes.
Bytes silence(uint8_t quality, uint32_t count)
{
    // The first byte 0x80 is the silence bit with kind 0, followed by a stamp of 0.
    return {0x80, 0, 0, 0, 0, quality, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
}

TEST(AudioMessageTest, FieldsOfAnAudioMessage)
{
    // In 0x37 the low four bits give quality 7, and bits 0x10 and 0x20 set the two meter flags.
    const Bytes bytes = {
        0x00,                    // kind 0, not silence
        0x78, 0x56, 0x34, 0xF2,  // time stamp 0xF2345678 ms
        0x37,                    // quality 7, colour flag, style flag
        0x03, 0x00, 1, 2, 3,     // payload: one packet of 3 bytes
    };
    auto m = AudioMessage::parse(bytes);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->silence);
    EXPECT_EQ(m->timeStampMs, 0xF2345678u);
    EXPECT_EQ(m->qualityIndex, 7);
    EXPECT_TRUE(m->meterColourFlag);
    EXPECT_TRUE(m->meterStyleFlag);
    // The payload starts right after the six-byte head and points into `bytes` itself, so it is
    // valid only while `bytes` lives.
    EXPECT_EQ(m->payload.data(), bytes.data() + 6);
    EXPECT_EQ(m->payload.size(), 5u);

    // 0x70 sets only bits that are not the kind. 0xCA gives quality 10 in its low four bits,
    // clears both flag bits, and sets high bits that are ignored.
    auto plain = AudioMessage::parse(Bytes{0x70, 1, 0, 0, 0, 0xCA});
    ASSERT_TRUE(plain) << "unused bits are ignored";
    EXPECT_EQ(plain->qualityIndex, 10) << "the decoder, not the message, refuses an index without a set";
    EXPECT_FALSE(plain->meterColourFlag);
    EXPECT_FALSE(plain->meterStyleFlag);
    EXPECT_TRUE(plain->payload.empty());
}

TEST(AudioMessageTest, SilenceCountsInTheQualitysFormat)
{
    struct Case {
        uint8_t quality;
        uint32_t count;
    };
    // Whole frames, up to 10 s: quality 9 is 44100 Hz stereo, 0 is 8000 Hz mono.
    for (const Case& c : std::vector<Case>{{9, 0}, {9, 4}, {9, 1764000}, {0, 2}, {0, 160000}, {3, 882000}}) {
        // Each count is whole frames of at most 10 s. For example, 1764000 = 44100 Hz × 4 bytes ×
        // 10 s, and 160000 = 8000 × 2 × 10.
        auto m = AudioMessage::parse(silence(c.quality, c.count));
        ASSERT_TRUE(m) << int(c.quality) << " " << c.count;
        EXPECT_TRUE(m->silence);
        EXPECT_EQ(m->silenceBytes, c.count);
        EXPECT_TRUE(m->payload.empty());
    }
}

TEST(AudioMessageTest, Refusals)
{
    struct Case {
        const char* what;
        Bytes bytes;
        Refusal refusal;
    };
    // 0xFFFFFFFC counts as −4, so it is negative rather than too long. 1764004 and 160002 are one
    // frame past 10 s. The short silence has 9 bytes where 10 are needed.
    const std::vector<Case> cases = {
        {"empty", {}, Refusal::TooShort},
        {"five bytes", {0, 0, 0, 0, 0}, Refusal::TooShort},
        {"another kind", {0x01, 0, 0, 0, 0, 0}, Refusal::NotAudio},
        {"another kind, silence bit set", {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Refusal::NotAudio},
        {"silence without its count", {0x80, 0, 0, 0, 0, 9, 4, 0, 0}, Refusal::TooShort},
        {"negative silence", silence(9, 0xFFFFFFFC), Refusal::NegativeSilence},
        {"silence of an index without a set", silence(10, 4), Refusal::SilenceWithoutFormat},
        {"half a stereo frame", silence(9, 2), Refusal::SilencePartFrame},
        {"an odd count of mono bytes", silence(0, 3), Refusal::SilencePartFrame},
        {"over 10 s of 44100 Hz stereo", silence(9, 1764004), Refusal::SilenceTooLong},
        {"over 10 s of 8000 Hz mono", silence(0, 160002), Refusal::SilenceTooLong},
    };
    for (const Case& c : cases) {
        Refusal why = Refusal::None;
        EXPECT_FALSE(AudioMessage::parse(c.bytes, &why)) << c.what;
        EXPECT_EQ(why, c.refusal) << c.what;
    }
}

TEST(AudioPacketReaderTest, PacketsOfThreeAndFiveBytes)
{
    // Each length counts only the packet's bytes, so consumed() goes 2 + 3 = 5, then 5 + 2 + 5 =
    // 12.
    const Bytes payload = {3, 0, 'a', 'b', 'c', 5, 0, 'v', 'w', 'x', 'y', 'z'};
    AudioPacketReader reader(payload);
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(Bytes(first->begin(), first->end()), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(reader.consumed(), 5u);
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(Bytes(second->begin(), second->end()), (Bytes{'v', 'w', 'x', 'y', 'z'}));
    EXPECT_EQ(reader.consumed(), 12u);
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.malformed());
}

TEST(AudioPacketReaderTest, ALengthPastTheEndDropsTheRest)
{
    struct Case {
        const char* what;
        Bytes payload;
        size_t packets;
        bool malformed;
    };
    const Bytes twoPackets = {1, 0, 'a', 0, 0};  // one byte, then an empty packet
    // A lone trailing byte cannot hold a length, and a bad length ends the walk, so valid packets
    // after it are never reached.
    const std::vector<Case> cases = {
        {"nothing", {}, 0, false},
        {"a byte and an empty packet", twoPackets, 2, false},
        {"a lone last byte", concat(twoPackets, {7}), 2, true},
        {"a length one past the end", concat(twoPackets, {2, 0, 'x'}), 2, true},
        {"the largest length", concat(twoPackets, {0xFF, 0xFF, 'x', 'y'}), 2, true},
        {"a bad length first", concat({9, 0, 'x'}, twoPackets), 0, true},
    };
    for (const Case& c : cases) {
        AudioPacketReader reader(c.payload);
        size_t packets = 0;
        while (reader.next())
            ++packets;
        EXPECT_EQ(packets, c.packets) << c.what;
        EXPECT_EQ(reader.malformed(), c.malformed) << c.what;
        // consumed() reaches the payload size exactly when the walk was not malformed.
        EXPECT_EQ(reader.consumed() == c.payload.size(), !c.malformed) << c.what;
    }
}

}  // namespace
