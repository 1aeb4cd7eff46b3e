#include "media/VorbisEncoder.h"

#include "media/VorbisCodecState.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

namespace trv {

namespace {

constexpr unsigned kVbrQualityIndex = 2;
// No managed mode of libvorbis reaches down to the nominal rate of index 2 at 32 kHz mono (about 30 kbit/s is
// its floor there), so that index encodes as quality -0.1 VBR, whose block sizes are the ones it declares.
constexpr float kVbrQuality = -0.1f;

// The one encoder call per quality index. Maximum and minimum rates 0 (not -1, "unset"): the identification
// headers then hold the zeros the stored sets declare (VBR leaves them 0 by itself).
bool initInfo(vorbis_info& info, const VorbisQuality& quality)
{
    if (quality.index != kVbrQualityIndex)
        return vorbis_encode_init(&info, quality.channels, static_cast<long>(quality.rateHz), 0,
                                  static_cast<long>(quality.nominalBitsPerSecond), 0) == 0;
    if (vorbis_encode_init_vbr(&info, quality.channels, static_cast<long>(quality.rateHz), kVbrQuality) != 0)
        return false;
    // libvorbis puts its own estimate (30000) here; the field only goes into the identification header (the
    // encoder does not read it back, decoders ignore it), which declares the quality's nominal rate instead.
    info.bitrate_nominal = static_cast<long>(quality.nominalBitsPerSecond);
    return true;
}

VorbisEncoder::Packet copyPacket(const ogg_packet& packet)
{
    return VorbisEncoder::Packet(packet.packet, packet.packet + packet.bytes);
}

}  // namespace

VorbisEncoder::VorbisEncoder() = default;
VorbisEncoder::~VorbisEncoder() = default;

bool VorbisEncoder::open(unsigned qualityIndex)
{
    close();
    const VorbisQuality* quality = VorbisQuality::find(qualityIndex);
    if (!quality)
        return false;
    auto codec = std::make_unique<VorbisCodecState>();
    if (!initInfo(codec->info, *quality) || vorbis_analysis_init(&codec->dsp, &codec->info) != 0)
        return false;
    vorbis_block_init(&codec->dsp, &codec->block);
    codec->dspReady = true;
    ogg_packet identification, comment, setup;
    if (vorbis_analysis_headerout(&codec->dsp, &codec->comment, &identification, &comment, &setup) != 0)
        return false;
    m_headers = {copyPacket(identification), copyPacket(comment), copyPacket(setup)};
    m_codec = std::move(codec);
    m_quality = quality;
    return true;
}

void VorbisEncoder::close()
{
    m_codec.reset();
    m_quality = nullptr;
    m_headers.clear();
}

std::vector<VorbisEncoder::Packet> VorbisEncoder::encode(std::span<const int16_t> samples)
{
    m_granules.clear();
    m_blockSizes.clear();
    if (!m_codec)
        return {};
    const auto channels = static_cast<size_t>(m_quality->channels);
    const size_t frames = samples.size() / channels;
    // libvorbis keeps a working copy of what one call hands it on the stack: a minute at once overflows it.
    const size_t pieceFrames = m_quality->rateHz;
    std::vector<Packet> packets;
    std::vector<int64_t> granules;
    std::vector<int> blockSizes;
    for (size_t from = 0; from < frames; from += pieceFrames) {
        const size_t count = std::min(pieceFrames, frames - from);
        float** buffer = vorbis_analysis_buffer(&m_codec->dsp, static_cast<int>(count));
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < channels; ++c)
                buffer[c][i] = static_cast<float>(samples[(from + i) * channels + c]) / 32768.0f;
        vorbis_analysis_wrote(&m_codec->dsp, static_cast<int>(count));
        for (Packet& packet : drain())
            packets.push_back(std::move(packet));
        granules.insert(granules.end(), m_granules.begin(), m_granules.end());
        blockSizes.insert(blockSizes.end(), m_blockSizes.begin(), m_blockSizes.end());
    }
    m_granules = std::move(granules);
    m_blockSizes = std::move(blockSizes);
    return packets;
}

std::vector<VorbisEncoder::Packet> VorbisEncoder::finish()
{
    m_granules.clear();
    m_blockSizes.clear();
    if (!m_codec)
        return {};
    vorbis_analysis_wrote(&m_codec->dsp, 0);
    std::vector<Packet> last = drain();
    close();
    return last;
}

std::vector<VorbisEncoder::Packet> VorbisEncoder::drain()
{
    std::vector<Packet> packets;
    m_granules.clear();
    m_blockSizes.clear();
    while (vorbis_analysis_blockout(&m_codec->dsp, &m_codec->block) == 1) {
        vorbis_analysis(&m_codec->block, nullptr);
        vorbis_bitrate_addblock(&m_codec->block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&m_codec->dsp, &packet) == 1) {
            packets.push_back(copyPacket(packet));
            m_granules.push_back(packet.granulepos);
            m_blockSizes.push_back(static_cast<int>(vorbis_packet_blocksize(&m_codec->info, &packet)));
        }
    }
    return packets;
}

}  // namespace trv
