/*
 * open() parses the stored header set of a quality index and feeds its three packets to libvorbis.
 * decode() then splits a message payload into packets with AudioPacketReader and passes each to
 * decodePacket. decodePacket turns the output into 16-bit samples through toSample, appending them
 * to one PCM buffer. That buffer is allocated on the first decode and reused, so each returned
 * span is overwritten by the next call. close() drops the codec state and the buffer, but not the
 * counters, which keep growing across opens.
 */
#include "media/VorbisDecoder.h"

#include "media/AudioPacketReader.h"
#include "media/VorbisCodecState.h"
#include "media/VorbisHeaderSet.h"
#include "media/VorbisQuality.h"
#include "platform/Resources.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <new>

namespace trv {

namespace {

// 882000 bytes give 441000 samples, which is 220500 stereo frames.
constexpr size_t kPcmBufferSamples = VorbisDecoder::kPcmBufferBytes / sizeof(int16_t);
constexpr int kPcmBits = 16;

// libvorbis only reads packets, but its packet record takes a mutable pointer.
ogg_packet packetOf(std::span<const uint8_t> bytes)
{
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    return packet;
}

}  // namespace

VorbisDecoder::HeaderSetSource VorbisDecoder::moduleResources(std::string module)
{
    // The module name is moved into the lambda, so the source keeps its own copy after the
    // caller's string is gone.
    return [module = std::move(module)](uint16_t resourceId) {
        return plat::findResource(module, "VORBIS", resourceId);
    };
}

VorbisDecoder::VorbisDecoder(HeaderSetSource source) : m_source(std::move(source)) {}

VorbisDecoder::~VorbisDecoder() = default;

bool VorbisDecoder::open(unsigned qualityIndex)
{
    close();
    const VorbisQuality* quality = VorbisQuality::find(qualityIndex);
    if (!quality || !m_source)
        return false;
    const std::optional<VorbisHeaderSet> set = VorbisHeaderSet::parse(m_source(quality->resourceId));
    if (!set)
        return false;
    auto codec = std::make_unique<VorbisCodecState>();
    // Headers go in the set's order with its recorded flags and numbers; the first refusal returns
    // and frees the half-built state, leaving the decoder closed.
    for (const VorbisHeaderSet::Record& record : set->records) {
        ogg_packet packet = packetOf(record.packet);
        packet.b_o_s = record.beginsStream ? 1 : 0;
        packet.e_o_s = record.endsStream ? 1 : 0;
        packet.granulepos = record.granulePosition;
        packet.packetno = static_cast<ogg_int64_t>(record.packetNumber);
        if (vorbis_synthesis_headerin(&codec->info, &codec->comment, &packet) < 0)
            return false;
    }
    if (vorbis_synthesis_init(&codec->dsp, &codec->info) != 0)
        return false;
    codec->dspReady = true;
    if (vorbis_block_init(&codec->dsp, &codec->block) != 0)
        return false;
    m_codec = std::move(codec);
    return true;
}

void VorbisDecoder::close()
{
    m_codec.reset();
    m_pcm.reset();
    m_pcmSamples = 0;
}

std::optional<std::span<const int16_t>> VorbisDecoder::decode(std::span<const uint8_t> payload)
{
    if (!m_codec)
        return std::nullopt;
    if (!m_pcm) {
        m_pcm.reset(new (std::nothrow) int16_t[kPcmBufferSamples]);
        if (!m_pcm)
            return std::nullopt;
    }
    // Each decode writes from the start of the buffer, replacing the previous result.
    m_pcmSamples = 0;
    AudioPacketReader reader(payload);
    while (auto packet = reader.next()) {
        if (!decodePacket(*packet)) {
            // After an overflow the remaining packets of this payload are not fed at all.
            ++m_counters.overflows;
            break;
        }
    }
    if (reader.malformed())
        ++m_counters.malformedPayloads;
    return std::span<const int16_t>(m_pcm.get(), m_pcmSamples);
}

// Feeds one packet and appends the samples it completes; false when they did not all fit.
bool VorbisDecoder::decodePacket(std::span<const uint8_t> packet)
{
    ogg_packet op = packetOf(packet);
    // A rejected packet still falls through to the drain below, so PCM already pending in the DSP
    // state is still collected.
    if (packet.empty() || vorbis_synthesis(&m_codec->block, &op) != 0)
        ++m_counters.rejectedPackets;
    else
        vorbis_synthesis_blockin(&m_codec->dsp, &m_codec->block);

    const auto channels = static_cast<size_t>(m_codec->info.channels);
    float** pcm = nullptr;
    int n = 0;
    while ((n = vorbis_synthesis_pcmout(&m_codec->dsp, &pcm)) > 0) {
        // Room is counted in whole frames: with 2 channels and 5 samples left, room is 2, so no
        // frame is split.
        const size_t room = (kPcmBufferSamples - m_pcmSamples) / channels;
        const size_t frames = std::min(static_cast<size_t>(n), room);
        int16_t* out = m_pcm.get() + m_pcmSamples;
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < frames; ++i)
                out[i * channels + c] = toSample(pcm[c][i]);
        m_pcmSamples += frames * channels;
        // All n frames are consumed even when fewer were copied: the rest are dropped, not kept
        // for the next decode.
        vorbis_synthesis_read(&m_codec->dsp, n);
        if (frames < static_cast<size_t>(n))
            return false;
    }
    return true;
}

std::optional<PcmFormat> VorbisDecoder::outputFormat() const
{
    if (!m_codec)
        return std::nullopt;
    PcmFormat format;
    format.channels = static_cast<uint16_t>(m_codec->info.channels);
    format.samplesPerSecond = static_cast<uint32_t>(m_codec->info.rate);
    format.bitsPerSample = kPcmBits;
    // blockAlign is bytes per frame: stereo gives 2 * 2 = 4, and at 44100 Hz that is 176400 bytes
    // a second.
    format.blockAlign = static_cast<uint16_t>(format.channels * (kPcmBits / 8));
    format.averageBytesPerSecond = format.samplesPerSecond * format.blockAlign;
    return format;
}

int16_t VorbisDecoder::toSample(float x)
{
    if (x > 1.0f)
        return 32767;
    // -32767 keeps the clipping symmetric with +32767.
    if (x < -1.0f)
        return -32767;
    if (x != x)  // NaN from a damaged packet: a cast would be undefined
        return 0;
    // Truncation toward zero: 0.5 gives 16383.5, stored as 16383.
    return static_cast<int16_t>(x * 32767.0f);
}

}  // namespace trv
