/*
 * Tests VorbisDecoder, which opens at a quality index by priming from a header set fetched through
 * a HeaderSetSource, then decodes payloads of several audio packets into 16-bit PCM. compiledIn
 * reads the sets stored as resources of this test executable, while given hands one fixed set to
 * every id, so a test can supply damaged sets. The packets come from trvtest's encoder run over a
 * sweep. slice and decodeAll cut the packets into messages and join the PCM, so a piecewise decode
 * can serve as the reference for one-shot decodes.
 */
#include "media/VorbisDecoder.h"

#include "media/VorbisHeaderSet.h"
#include "media/VorbisQuality.h"
#include "media/VorbisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using trv::PcmFormat;
using trv::VorbisDecoder;
using trv::VorbisHeaderSet;
using trv::VorbisQuality;
using trvtest::audioPayload;
using trvtest::encodedPackets;
using Packets = std::vector<std::vector<uint8_t>>;

// This test executable carries the stored sets as its own "VORBIS" resources, as the plug-in module does.
VorbisDecoder::HeaderSetSource compiledIn()
{
    return VorbisDecoder::moduleResources("test_media_VorbisDecoder");
}

// A source that gives `set` for every id.
VorbisDecoder::HeaderSetSource given(const std::vector<uint8_t>& set)
{
    // The lambda keeps a reference to `set`, so the vector must outlive the source. It ignores the
    // id it is given.
    return [&set](uint16_t) { return std::span<const uint8_t>(set); };
}

Packets slice(const Packets& packets, size_t from, size_t to)
{
    // `to` is clamped to the packet count, but `from` must not pass it. For example, slice(p, 1,
    // p.size()) gives every packet but the first.
    return Packets(packets.begin() + static_cast<ptrdiff_t>(from),
                   packets.begin() + static_cast<ptrdiff_t>(std::min(to, packets.size())));
}

// The PCM of `packets` sent `perMessage` to a message.
std::vector<int16_t> decodeAll(VorbisDecoder& decoder, const Packets& packets, size_t perMessage)
{
    std::vector<int16_t> out;
    // The last message may be shorter: ten packets at three per message are sent as 3, 3, 3 and 1.
    for (size_t i = 0; i < packets.size(); i += perMessage) {
        auto pcm = decoder.decode(audioPayload(slice(packets, i, i + perMessage)));
        if (!pcm)
            return {};
        out.insert(out.end(), pcm->begin(), pcm->end());
    }
    return out;
}

TEST(VorbisDecoderTest, QualityNinePrimesStereo44100AndZeroMono8000)
{
    VorbisDecoder decoder(compiledIn());
    ASSERT_TRUE(decoder.open(9));
    // 176400 is 44100 samples a second times a 4-byte stereo frame; 16000 is 8000 times 2 bytes
    // for mono.
    EXPECT_EQ(decoder.outputFormat(), (PcmFormat{1, 2, 44100, 176400, 4, 16, 0}));
    ASSERT_TRUE(decoder.open(0)) << "a new open closes the old stream";
    EXPECT_EQ(decoder.outputFormat(), (PcmFormat{1, 1, 8000, 16000, 2, 16, 0}));
    decoder.close();
    // A second close is allowed. After it the decoder is not ready, has no format, and refuses to
    // decode.
    decoder.close();
    EXPECT_FALSE(decoder.ready());
    EXPECT_FALSE(decoder.outputFormat());
    EXPECT_FALSE(decoder.decode(audioPayload({{1, 2, 3}}))) << "closed";
}

TEST(VorbisDecoderTest, QualitiesWithoutASetFailAndLeaveTheDecoderClosed)
{
    VorbisDecoder decoder(compiledIn());
    for (unsigned index = 10; index <= 15; ++index) {
        // Each round opens quality 9 first, so every failing open also shows that it closes a
        // stream that was open.
        ASSERT_TRUE(decoder.open(9));
        EXPECT_FALSE(decoder.open(index)) << index;
        EXPECT_FALSE(decoder.ready());
        EXPECT_FALSE(decoder.decode({})) << index;
    }
}

TEST(VorbisDecoderTest, SetsThatCannotPrimeFailOpen)
{
    const std::vector<uint8_t> good = trvtest::committedSet(205);
    const auto parsed = VorbisHeaderSet::parse(good);
    ASSERT_TRUE(parsed);
    // The setup packet is the set's last record, so it starts at the set's size minus the setup
    // packet's length.
    const size_t setupStart = good.size() - parsed->setup().packet.size();
    auto changed = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> set = good;
        set[offset] = value;
        return set;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> set;
    };
    const std::vector<Case> cases = {
        {"no resource", {}},
        {"not three whole records", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"the stream's beginning not flagged on the identification", changed(8, 0)},
        {"a setup header of another packet type", changed(setupStart, 3)},
        {"the setup's codebook sync damaged", changed(setupStart + 8, 0x00)},
    };
    for (const Case& c : cases) {
        VorbisDecoder decoder(given(c.set));
        EXPECT_FALSE(decoder.open(9)) << c.what;
        EXPECT_FALSE(decoder.ready()) << c.what;
        EXPECT_FALSE(decoder.decode({})) << c.what;
    }
    // This control case shows that given() with the unchanged set opens, so each failure above
    // comes from its own change.
    VorbisDecoder decoder(given(good));
    EXPECT_TRUE(decoder.open(9)) << "the unchanged set primes";
}

TEST(VorbisDecoderTest, SamplesClipToSymmetricFullScaleAndTruncate)
{
    struct Case {
        float x;
        int16_t sample;
    };
    // The float is scaled by 32767 and truncated toward zero, so 0.5 becomes 16383.5, which
    // truncates to 16383. Values beyond ±1 clip to ±32767 and never reach -32768.
    for (const Case& c : std::vector<Case>{{1.0f, 32767},
                                           {1.0001f, 32767},
                                           {-1.0f, -32767},
                                           {-1.0001f, -32767},
                                           {-0.5f, -16383},
                                           {0.5f, 16383},
                                           {0.0f, 0},
                                           {100.0f, 32767},
                                           {-100.0f, -32767}})
        EXPECT_EQ(VorbisDecoder::toSample(c.x), c.sample) << c.x;
}

TEST(VorbisDecoderTest, EmptyPayloadGivesAnEmptyBlock)
{
    VorbisDecoder decoder(compiledIn());
    ASSERT_TRUE(decoder.open(3));
    auto pcm = decoder.decode({});
    // An empty payload gives an engaged result holding no samples, which is not a failure.
    ASSERT_TRUE(pcm);
    EXPECT_TRUE(pcm->empty());
}

// Audio packets alone, decoded by a decoder primed only from the stored set, give back the sweep: aligned from
// the first sample, each channel in its place.
TEST(VorbisDecoderTest, RoundTripOfEveryQuality)
{
    for (unsigned index = 0; index < VorbisQuality::kCount; ++index) {
        SCOPED_TRACE("quality " + std::to_string(index));
        const VorbisQuality& quality = *VorbisQuality::find(index);
        const std::vector<int16_t> source = trvtest::sweep(quality, 1.5);
        const Packets packets = encodedPackets(index, source);
        ASSERT_GT(packets.size(), 4u);

        VorbisDecoder decoder(compiledIn());
        ASSERT_TRUE(decoder.open(index));
        auto first = decoder.decode(audioPayload({packets[0]}));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->empty()) << "the first packet only opens the overlap";
        // The remaining packets go three to a message. The output may run longer than the source
        // but must hold whole frames of channels.
        const std::vector<int16_t> decoded = decodeAll(decoder, slice(packets, 1, packets.size()), 3);
        ASSERT_GE(decoded.size(), source.size());
        ASSERT_EQ(decoded.size() % quality.channels, 0u);
        for (unsigned c = 0; c < quality.channels; ++c)
            EXPECT_GE(trvtest::correlation(source, decoded, quality.channels, c), 0.99) << "channel " << c;
        EXPECT_EQ(decoder.counters().rejectedPackets, 0u);
    }
}

// A packet libvorbis refuses is skipped and the rest decodes; a length past the end keeps the packets before it.
TEST(VorbisDecoderTest, DamagedPayloadsKeepWhatDecodes)
{
    constexpr unsigned kQuality = 4;
    const Packets packets = encodedPackets(kQuality, trvtest::sweep(*VorbisQuality::find(kQuality), 0.5));
    ASSERT_GT(packets.size(), 6u);
    auto pcmOf = [](const std::vector<uint8_t>& payload, VorbisDecoder::Counters& counters) {
        VorbisDecoder decoder(compiledIn());
        EXPECT_TRUE(decoder.open(kQuality));
        auto pcm = decoder.decode(payload);
        counters = decoder.counters();
        return pcm ? std::vector<int16_t>(pcm->begin(), pcm->end()) : std::vector<int16_t>{};
    };

    Packets withStrangers = slice(packets, 0, 6);  // a header packet is no audio; nor is an empty one
    // An empty packet and a header-like packet are inserted at position 3, giving eight packets.
    // Both are rejected, and the PCM must equal that of the six real packets.
    withStrangers.insert(withStrangers.begin() + 3, {{}, {1, 'v', 'o', 'r', 'b', 'i', 's'}});
    std::vector<uint8_t> cut = audioPayload(slice(packets, 0, 5));
    // Removing the last byte leaves the fifth packet's stated length past the end. Only the first
    // four packets count, and the payload is counted once as malformed.
    cut.pop_back();  // the fifth packet's length now runs past the end
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        size_t packetsThatCount;
        VorbisDecoder::Counters counters;
    };
    const std::vector<Case> cases = {
        {"strangers among the packets", audioPayload(withStrangers), 6, {2, 0, 0}},
        {"a length past the end", cut, 4, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        VorbisDecoder::Counters counters, none;
        // The reference comes from a fresh decoder given only the packets that should count, and
        // its counters are discarded into `none`.
        const std::vector<int16_t> expected = pcmOf(audioPayload(slice(packets, 0, c.packetsThatCount)), none);
        ASSERT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(pcmOf(c.payload, counters), expected) << c.what;
        EXPECT_EQ(counters.rejectedPackets, c.counters.rejectedPackets) << c.what;
        EXPECT_EQ(counters.malformedPayloads, c.counters.malformedPayloads) << c.what;
    }
}

// A payload worth more than the 5 s buffer fills it exactly with the samples a piecewise decode gives, and
// drops the rest of the message.
TEST(VorbisDecoderTest, AnOverlongPayloadStopsAtTheEndOfTheBuffer)
{
    const VorbisQuality& quality = *VorbisQuality::find(9);
    // Six seconds of sweep at quality 9 hold more PCM than the 5 s buffer, which the ASSERT below
    // confirms.
    const Packets packets = encodedPackets(9, trvtest::sweep(quality, 6.0));
    VorbisDecoder piecewise(compiledIn());
    ASSERT_TRUE(piecewise.open(9));
    const std::vector<int16_t> expected = decodeAll(piecewise, packets, 8);
    ASSERT_GT(expected.size() * sizeof(int16_t), VorbisDecoder::kPcmBufferBytes);

    VorbisDecoder decoder(compiledIn());
    ASSERT_TRUE(decoder.open(9));
    auto pcm = decoder.decode(audioPayload(packets));
    ASSERT_TRUE(pcm);
    ASSERT_EQ(pcm->size_bytes(), VorbisDecoder::kPcmBufferBytes);
    // The one-shot decode fills the buffer exactly, and its samples match the start of the
    // piecewise decode.
    EXPECT_TRUE(std::equal(pcm->begin(), pcm->end(), expected.begin()));
    EXPECT_EQ(decoder.counters().overflows, 1u);

    auto next = decoder.decode({});
    ASSERT_TRUE(next) << "the buffer is reused";
    // The next decode returns the same data pointer, so a returned span points into the decoder's
    // own buffer and is only good until the next decode.
    EXPECT_EQ(next->data(), pcm->data());
    EXPECT_TRUE(next->empty());
}

}  // namespace
