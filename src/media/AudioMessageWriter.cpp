/*
 * Encodes interleaved 16-bit samples into Vorbis packets and cuts them into stream messages of
 * about kTargetMs each. Each packet is queued with its end frame and block size. m_sound records
 * the frame ranges holding non-zero samples, and m_messageStart marks the frame where the next
 * message begins. A batch with no sound in its range goes out as a silence message instead of
 * packets. write() is called for each block of samples, and finish() flushes the last partial
 * message.
 */
#include "media/AudioMessageWriter.h"

#include "media/AudioMessage.h"

#include <algorithm>
#include <limits>

namespace trv {

namespace {

// Little-endian, low byte first, as AudioMessage::parse reads it.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

AudioMessageWriter::AudioMessageWriter(const VorbisQuality& quality, uint32_t startMs)
    : m_quality(quality)
    , m_startMs(startMs)
{
    m_encoder.open(quality.index);
}

std::vector<std::vector<uint8_t>> AudioMessageWriter::write(std::span<const int16_t> samples)
{
    const size_t channels = m_quality.channels;
    // A trailing partial frame is dropped. For example, 5 stereo samples give 2 frames, and the
    // fifth sample is not encoded.
    const size_t frames = samples.size() / channels;
    if (!ready() || frames == 0)
        return {};
    samples = samples.first(frames * channels);
    auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    if (first != samples.end()) {
        auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
        // Frame ranges are half-open. With m_fed 100 in stereo, non-zero samples at indexes 5
        // through 8 give frames 102 to 105.
        int64_t from = m_fed + static_cast<int64_t>(first - samples.begin()) / static_cast<int64_t>(channels);
        int64_t to = m_fed + static_cast<int64_t>(samples.rend() - last - 1) / static_cast<int64_t>(channels) + 1;
        // A stretch is joined to the previous one only when the two touch, which keeps m_sound
        // sorted and non-overlapping.
        if (!m_sound.empty() && m_sound.back().second >= from)
            m_sound.back().second = to;
        else
            m_sound.emplace_back(from, to);
    }
    m_fed += static_cast<int64_t>(frames);
    take(m_encoder.encode(samples));
    return messages(false);
}

std::vector<std::vector<uint8_t>> AudioMessageWriter::finish()
{
    if (!ready())
        return {};
    take(m_encoder.finish());
    return messages(true);
}

void AudioMessageWriter::take(std::vector<VorbisEncoder::Packet> packets)
{
    const std::vector<int64_t>& granules = m_encoder.granules();
    const std::vector<int>& blockSizes = m_encoder.blockSizes();
    // Each packet is paired with the granule and block size at the same index. Entries beyond the
    // shortest of the three lists are dropped.
    for (size_t i = 0; i < packets.size() && i < granules.size() && i < blockSizes.size(); ++i) {
        // A packet the message format cannot carry (a 16-bit length) cannot be sent; at these rates none is
        // near it.
        if (packets[i].size() > std::numeric_limits<uint16_t>::max())
            continue;
        m_pending.push_back({std::move(packets[i]), granules[i], blockSizes[i]});
    }
}

std::vector<std::vector<uint8_t>> AudioMessageWriter::messages(bool all)
{
    std::vector<std::vector<uint8_t>> out;
    // The target is in frames: rateHz × kTargetMs / 1000.
    const int64_t target = static_cast<int64_t>(m_quality.rateHz) * kTargetMs / 1000;
    for (;;) {
        size_t count = 0;
        // At least two packets are taken, then more until the span since m_messageStart reaches
        // the target.
        while (count < m_pending.size() && (count < 2 || m_pending[count - 1].endFrame - m_messageStart < target))
            ++count;
        bool whole = count >= 2 && m_pending[count - 1].endFrame - m_messageStart >= target;
        // A batch short of the target waits for more packets, unless finish() asked for everything
        // left.
        if (!whole && !(all && count > 0))
            break;
        const size_t silent = silentPackets(count);
        const Silence silence = silent > 0 ? Silence::Yes : Silence::No;
        // A silence message covers pending packets only up to the last one whose block size
        // matches the last one sent. m_lastSentBlock stays unchanged because no packet is sent.
        if (silence == Silence::Yes)
            count = silent;
        else
            m_lastSentBlock = m_pending[count - 1].blockSize;
        int64_t end = m_pending[count - 1].endFrame;
        out.push_back(message(count, end, silence));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(count));
        m_messageStart = end;
        // Sound stretches that end at or before the new start cannot overlap any later message, so
        // they are dropped.
        while (!m_sound.empty() && m_sound.front().second <= m_messageStart)
            m_sound.pop_front();
    }
    return out;
}

size_t AudioMessageWriter::silentPackets(size_t count) const
{
    // Before any packet was sent a viewer's decoder has none to decode the next one against.
    if (m_lastSentBlock == 0 || !silentBetween(m_messageStart, m_pending[count - 1].endFrame))
        return 0;
    // At least two packets are needed unless only one is pending.
    const size_t least = std::min<size_t>(2, count);
    for (size_t c = count; c >= least && c > 0; --c)
        if (m_pending[c - 1].blockSize == m_lastSentBlock)
            return c;
    return 0;
}

std::vector<uint8_t> AudioMessageWriter::message(size_t packetCount, int64_t endFrame, Silence silence) const
{
    std::vector<uint8_t> out;
    out.push_back(silence == Silence::Yes ? AudioMessage::kSilenceBit : 0);
    putU32(out, showMs(m_messageStart));
    out.push_back(static_cast<uint8_t>(m_quality.index & AudioMessage::kQualityMask));
    if (silence == Silence::Yes) {
        // The silence length is frames × frameBytes. For example, 4800 stereo frames at 4 bytes
        // per frame give 19200.
        putU32(out, static_cast<uint32_t>(endFrame - m_messageStart) * m_quality.frameBytes());
        return out;
    }
    for (size_t i = 0; i < packetCount; ++i) {
        const std::vector<uint8_t>& bytes = m_pending[i].bytes;
        // The u16 length is written low byte first. take() has already dropped packets over 65535
        // bytes, so every length fits.
        out.push_back(static_cast<uint8_t>(bytes.size()));
        out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

bool AudioMessageWriter::silentBetween(int64_t fromFrame, int64_t toFrame) const
{
    // Two half-open ranges overlap when each one starts before the other ends.
    return std::none_of(m_sound.begin(), m_sound.end(),
                        [&](const auto& stretch) { return stretch.first < toFrame && stretch.second > fromFrame; });
}

uint32_t AudioMessageWriter::showMs(int64_t frame) const
{
    // With startMs 1000 at 48000 Hz, frame 48000 maps to 2000 ms.
    return m_startMs + static_cast<uint32_t>(frame * 1000 / static_cast<int64_t>(m_quality.rateHz));
}

}  // namespace trv
