#pragma once

#include "media/AudioMessage.h"
#include "media/VideoFrameMessage.h"
#include "media/VideoTestSupport.h"
#include "media/VorbisDecoder.h"
#include "media/VorbisQuality.h"
#include "media/VorbisTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace trvtest {

// Everything `source` (ShowMedia, ShowAudio or ShowVideo) makes while the producer's clock runs from `fromMs`
// over `forMs` in steps of `stepMs`.
template <typename Source>
std::vector<std::vector<uint8_t>> over(Source& source, uint32_t fromMs, uint32_t forMs, uint32_t stepMs)
{
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t t = 0; t <= forMs; t += stepMs)
        for (auto& message : source.due(fromMs + t))
            out.push_back(std::move(message));
    return out;
}

// The show's messages as a viewer would take them in: the sound decoded and laid out on the show's stream time
// from 0, and the stamps of the video frames, with those of the white flash frames apart.
struct DecodedShow {
    uint32_t rateHz = 0;
    std::vector<int16_t> sound;  // channel 0; sample i is due at i / rateHz seconds of stream time
    std::vector<uint32_t> frameMs;
    std::vector<uint32_t> flashMs;
    size_t audioMessages = 0;
    size_t videoMessages = 0;
};

// Decodes `messages` in order. The sound runs back to back from the first stamp, which must be 0; each
// message's stamp is checked against where its sound falls.
inline DecodedShow decodeShow(const std::vector<std::vector<uint8_t>>& messages)
{
    DecodedShow show;
    std::unique_ptr<trv::VorbisDecoder> audio;
    std::vector<uint8_t> set;
    unsigned channels = 0;
    std::map<unsigned, std::unique_ptr<PrimedDecoder>> video;
    for (const std::vector<uint8_t>& bytes : messages) {
        if (bytes.empty())
            continue;
        if ((bytes[0] & 0x0F) == trv::VideoFrameMessage::kKind) {
            EXPECT_GE(bytes.size(), trv::VideoFrameMessage::kHeadBytes);
            EXPECT_TRUE(bytes[0] & trv::VideoFrameMessage::kWholeFrameBit);
            const unsigned sizeIndex = (bytes[0] & trv::VideoFrameMessage::kSizeIndexMask) >> 4;
            const trv::VideoSize* size = trv::VideoSize::find(sizeIndex);
            EXPECT_TRUE(size) << sizeIndex;
            if (!size)
                continue;
            const uint32_t stamp = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | uint32_t{bytes[4]} << 24;
            auto& decoder = video[sizeIndex];
            if (!decoder)
                decoder = std::make_unique<PrimedDecoder>(*size);
            std::optional<std::vector<uint8_t>> picture =
                decoder->decode(std::span(bytes).subspan(trv::VideoFrameMessage::kHeadBytes));
            EXPECT_TRUE(picture) << "the frame due at " << stamp;
            show.frameMs.push_back(stamp);
            if (picture && meanLevel(*picture) > 240)
                show.flashMs.push_back(stamp);
            ++show.videoMessages;
            continue;
        }
        std::optional<trv::AudioMessage> m = trv::AudioMessage::parse(bytes);
        EXPECT_TRUE(m);
        if (!m)
            continue;
        const trv::VorbisQuality* quality = trv::VorbisQuality::find(m->qualityIndex);
        if (!audio) {
            EXPECT_EQ(m->timeStampMs, 0u) << "the sound starts the show's stream time";
            set = committedSet(quality->resourceId);
            audio = std::make_unique<trv::VorbisDecoder>([&set](uint16_t) { return std::span<const uint8_t>(set); });
            EXPECT_TRUE(audio->open(m->qualityIndex));
            show.rateHz = quality->rateHz;
            channels = quality->channels;
        }
        EXPECT_NEAR(m->timeStampMs, show.sound.size() * 1000 / show.rateHz, 1) << "a stamp off its sound";
        ++show.audioMessages;
        if (m->silence) {
            show.sound.resize(show.sound.size() + m->silenceBytes / quality->frameBytes(), 0);
            continue;
        }
        std::optional<std::span<const int16_t>> pcm = audio->decode(m->payload);
        EXPECT_TRUE(pcm);
        if (!pcm)
            continue;
        for (size_t i = 0; i < pcm->size(); i += channels)
            show.sound.push_back((*pcm)[i]);
    }
    return show;
}

// Where each beep of `hz` starts in `sound`, in ms of stream time, to the sample: a beep is found where the sound
// grows loud after 300 ms of quiet, and its start is the sample from which 100 ms of the tone, begun at phase 0,
// match the sound best.
inline std::vector<double> beepStartsMs(std::span<const int16_t> sound, uint32_t rateHz, double hz)
{
    const size_t quietFrames = rateHz * 3 / 10;
    const size_t beepFrames = rateHz / 10;
    std::vector<double> template_(beepFrames);
    for (size_t j = 0; j < beepFrames; ++j)
        template_[j] = std::sin(2 * std::numbers::pi * hz * static_cast<double>(j) / rateHz);
    std::vector<double> starts;
    size_t lastLoud = 0;
    bool everLoud = false;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) < 4000)
            continue;
        const bool afterQuiet = !everLoud || i - lastLoud > quietFrames;
        everLoud = true;
        lastLoud = i;
        if (!afterQuiet || i + beepFrames + 64 > sound.size())
            continue;
        size_t best = i;
        double bestScore = -1e300;
        for (size_t lag = i > 64 ? i - 64 : 0; lag <= i; ++lag) {
            double score = 0;
            for (size_t j = 0; j < beepFrames; ++j)
                score += sound[lag + j] * template_[j];
            if (score > bestScore) {
                bestScore = score;
                best = lag;
            }
        }
        starts.push_back(static_cast<double>(best) * 1000.0 / rateHz);
    }
    return starts;
}

}  // namespace trvtest
