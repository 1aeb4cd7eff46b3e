#include "media/AudioMessage.h"
#include "media/AudioMessageWriter.h"
#include "media/AudioPacketReader.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using trv::AudioMessage;
using trv::AudioMessageWriter;
using trv::AudioPacketReader;
using trv::VorbisDecoder;
using trv::VorbisQuality;

// `seconds` of a tone at half of full scale on every channel; 0 Hz is silence (zeros).
std::vector<int16_t> tone(const VorbisQuality& quality, double hz, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * quality.rateHz);
    std::vector<int16_t> samples(frames * quality.channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < quality.channels; ++c)
            samples[i * quality.channels + c] = static_cast<int16_t>(
                hz == 0 ? 0 : std::lround(16000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / quality.rateHz)));
    return samples;
}

// Writes the samples in 20 ms pieces, as a producer fed in real time does, then ends the stream.
std::vector<std::vector<uint8_t>> writeAll(AudioMessageWriter& writer, const std::vector<int16_t>& samples)
{
    std::vector<std::vector<uint8_t>> out;
    const size_t piece = writer.quality().rateHz / 50 * writer.quality().channels;
    for (size_t at = 0; at < samples.size(); at += piece) {
        size_t n = std::min(piece, samples.size() - at);
        for (auto& m : writer.write(std::span<const int16_t>(samples).subspan(at, n)))
            out.push_back(std::move(m));
    }
    for (auto& m : writer.finish())
        out.push_back(std::move(m));
    return out;
}

size_t packetCount(const AudioMessage& message)
{
    AudioPacketReader reader(message.payload);
    size_t count = 0;
    while (reader.next())
        ++count;
    EXPECT_FALSE(reader.malformed());
    return count;
}

TEST(AudioMessageWriterTest, ToneBecomesMessagesOf100To500MsWithStampsBackToBackThatDecodeToTheTone)
{
    for (unsigned index : {0u, 2u, 5u, 9u}) {
        const VorbisQuality& quality = *VorbisQuality::find(index);
        AudioMessageWriter writer(quality, 5000);
        ASSERT_TRUE(writer.ready()) << index;
        std::vector<std::vector<uint8_t>> messages = writeAll(writer, tone(quality, 440, 3.0));
        ASSERT_GE(messages.size(), 6u) << index;

        const std::vector<uint8_t> set = trvtest::committedSet(quality.resourceId);
        VorbisDecoder decoder([&set](uint16_t) { return std::span<const uint8_t>(set); });
        ASSERT_TRUE(decoder.open(index));
        std::vector<int16_t> decoded;
        uint32_t expectedStamp = 5000;
        for (size_t k = 0; k < messages.size(); ++k) {
            std::optional<AudioMessage> m = AudioMessage::parse(messages[k]);
            ASSERT_TRUE(m) << index << " message " << k;
            EXPECT_FALSE(m->silence);
            EXPECT_EQ(m->qualityIndex, index);
            EXPECT_GE(packetCount(*m), k + 1 < messages.size() ? 2u : 1u);
            // Each message starts where the samples of the one before end.
            EXPECT_NEAR(m->timeStampMs, expectedStamp, 1) << index << " message " << k;
            auto pcm = decoder.decode(m->payload);
            ASSERT_TRUE(pcm);
            size_t before = decoded.size();
            decoded.insert(decoded.end(), pcm->begin(), pcm->end());
            uint32_t ms = static_cast<uint32_t>((decoded.size() - before) / quality.channels * 1000 / quality.rateHz);
            if (k > 0 && k + 1 < messages.size()) {
                EXPECT_GE(ms, 100u) << index << " message " << k;
                EXPECT_LE(ms, 500u) << index << " message " << k;
            }
            expectedStamp = 5000 + static_cast<uint32_t>(decoded.size() / quality.channels * 1000 / quality.rateHz);
        }
        EXPECT_NEAR(static_cast<double>(decoded.size()) / quality.channels / quality.rateHz, 3.0, 0.1) << index;
        EXPECT_GT(trvtest::toneShare(decoded, quality.channels, quality.rateHz, 440), 0.9) << index;
        EXPECT_LT(trvtest::toneShare(decoded, quality.channels, quality.rateHz, 1000), 0.01) << index;
    }
}

TEST(AudioMessageWriterTest, ASilentStretchBecomesSilenceMessagesAndTheTimelineGoesOn)
{
    const VorbisQuality& quality = *VorbisQuality::find(5);
    std::vector<int16_t> samples = tone(quality, 440, 1.0);
    std::vector<int16_t> quiet = tone(quality, 0, 1.5);
    std::vector<int16_t> again = tone(quality, 440, 1.0);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    samples.insert(samples.end(), again.begin(), again.end());
    AudioMessageWriter writer(quality);
    std::vector<std::vector<uint8_t>> messages = writeAll(writer, samples);

    size_t silences = 0;
    uint32_t silentMs = 0;
    std::optional<uint32_t> previousStamp;
    std::optional<uint32_t> silenceEndsAt;
    for (const auto& bytes : messages) {
        std::optional<AudioMessage> m = AudioMessage::parse(bytes);
        ASSERT_TRUE(m);
        if (previousStamp)
            EXPECT_GT(m->timeStampMs, *previousStamp);
        previousStamp = m->timeStampMs;
        if (silenceEndsAt) {
            // The message after a silence starts where the silence's bytes end.
            EXPECT_NEAR(m->timeStampMs, *silenceEndsAt, 1);
            silenceEndsAt.reset();
        }
        if (!m->silence)
            continue;
        ++silences;
        EXPECT_EQ(m->silenceBytes % quality.frameBytes(), 0u);
        uint32_t ms = static_cast<uint32_t>(uint64_t{m->silenceBytes} * 1000 / quality.bytesPerSecond());
        silentMs += ms;
        silenceEndsAt = m->timeStampMs + ms;
        // Only the silent stretch: after the first second's tone, before the second's.
        EXPECT_GE(m->timeStampMs, 1000u);
        EXPECT_LE(m->timeStampMs + ms, 2500u + 1);
    }
    EXPECT_GE(silences, 3u);
    EXPECT_GE(silentMs, 1000u) << "most of the 1.5 s is sent as silence";
}

// A file source may hand over a long stretch in one call; libvorbis must get it in pieces its stack can take.
TEST(AudioMessageWriterTest, AMinuteWrittenAtOnceBecomesAMinuteOfMessages)
{
    const VorbisQuality& quality = *VorbisQuality::find(5);
    AudioMessageWriter writer(quality);
    std::vector<int16_t> minute(static_cast<size_t>(60 * quality.rateHz) * quality.channels);
    for (size_t i = 0; i < minute.size(); ++i)
        minute[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i / quality.channels) * 0.0627));
    std::vector<std::vector<uint8_t>> messages = writer.write(minute);
    for (auto& last : writer.finish())
        messages.push_back(std::move(last));
    ASSERT_FALSE(messages.empty());
    std::optional<AudioMessage> last = AudioMessage::parse(messages.back());
    ASSERT_TRUE(last);
    EXPECT_GE(last->timeStampMs, 59'000u);
    EXPECT_LE(last->timeStampMs, 60'000u);
}

// Beeps of 100 ms every second, so that every beep follows a gap sent as silence: decoded as a viewer decodes
// them (silence as its zeros, the packets after a gap against the last packet decoded before it), the messages
// lie back to back exactly on their stamps, and every beep starts where it was written, to the sample. A gap
// ending on a packet of another block size than the last one sent would put the sound after it 20 ms late.
TEST(AudioMessageWriterTest, SoundAfterEveryGapDecodesOnItsStamp)
{
    for (unsigned index : {0u, 3u, 5u, 9u}) {
        const VorbisQuality& quality = *VorbisQuality::find(index);
        const size_t beepFrames = quality.rateHz / 10;
        std::vector<int16_t> samples;
        for (int second = 0; second < 8; ++second) {
            std::vector<int16_t> beep = tone(quality, 880, 0.1);
            samples.insert(samples.end(), beep.begin(), beep.end());
            samples.resize(samples.size() + (quality.rateHz - beepFrames) * quality.channels, 0);
        }
        AudioMessageWriter writer(quality);
        std::vector<std::vector<uint8_t>> messages = writeAll(writer, samples);
        const std::vector<uint8_t> set = trvtest::committedSet(quality.resourceId);
        VorbisDecoder decoder([&set](uint16_t) { return std::span<const uint8_t>(set); });
        ASSERT_TRUE(decoder.open(index));
        std::vector<int16_t> decoded;  // channel 0
        size_t silences = 0;
        for (size_t k = 0; k < messages.size(); ++k) {
            std::optional<AudioMessage> m = AudioMessage::parse(messages[k]);
            ASSERT_TRUE(m);
            EXPECT_NEAR(m->timeStampMs, decoded.size() * 1000 / quality.rateHz, 1) << index << " message " << k;
            if (m->silence) {
                ++silences;
                decoded.resize(decoded.size() + m->silenceBytes / quality.frameBytes(), 0);
                continue;
            }
            auto pcm = decoder.decode(m->payload);
            ASSERT_TRUE(pcm);
            for (size_t i = 0; i < pcm->size(); i += quality.channels)
                decoded.push_back((*pcm)[i]);
        }
        EXPECT_GE(silences, 7u) << index;
        // Each beep's first loud sample lies a few samples into its second (the tone starts at phase 0).
        for (size_t second = 1; second < 7; ++second) {
            const size_t from = second * quality.rateHz - quality.rateHz / 20;
            size_t loud = from;
            while (loud < decoded.size() && std::abs(decoded[loud]) < 4000)
                ++loud;
            const double rise = std::asin(0.25) / (2 * std::numbers::pi) * quality.rateHz / 880;  // to 4000 of 16000
            EXPECT_NEAR(static_cast<double>(loud), second * quality.rateHz + rise, 3)
                << index << " beep " << second;
        }
    }
}

TEST(AudioMessageWriterTest, AWriterWithoutEncoderWritesNothing)
{
    VorbisQuality none = *VorbisQuality::find(0);
    none.index = 12;  // no set, no encoder set-up
    AudioMessageWriter writer(none);
    EXPECT_FALSE(writer.ready());
    std::vector<int16_t> samples(8000, 100);
    EXPECT_TRUE(writer.write(samples).empty());
    EXPECT_TRUE(writer.finish().empty());
}

}  // namespace
