#pragma once

#include "media/VorbisQuality.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace trv {

struct VorbisCodecState;

// Encodes 16-bit interleaved PCM into the Vorbis packets of a quality index. Viewers never receive the header
// packets: they prime their decoders from the stored set of the quality, so the packets decode only when they
// come from exactly the encoder set-up those sets were made with (another set-up's codebooks turn them into
// noise). This class is that set-up, for the tool that makes the sets and for the producer.
class VorbisEncoder {
public:
    using Packet = std::vector<uint8_t>;

    VorbisEncoder();
    ~VorbisEncoder();
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    // Starts a stream in the format of `qualityIndex`; false for an index without a set or when libvorbis
    // refuses. Closes first.
    bool open(unsigned qualityIndex);
    void close();
    bool ready() const { return m_codec != nullptr; }
    const VorbisQuality* quality() const { return m_quality; }

    // The three header packets of the stream as libvorbis makes them (its own, longer comment header).
    std::span<const Packet> headers() const { return m_headers; }

    // Takes whole frames of interleaved samples; returns the packets they completed (often none).
    std::vector<Packet> encode(std::span<const int16_t> samples);
    // Ends the stream and returns its last packets; the encoder is closed afterwards.
    std::vector<Packet> finish();
    // The granule position (the number of frames decoded once the packet is in) of each packet the last
    // encode() or finish() returned, in the same order.
    const std::vector<int64_t>& granules() const { return m_granules; }
    // The block size (samples) of each of those packets, in the same order.
    const std::vector<int>& blockSizes() const { return m_blockSizes; }

private:
    std::vector<Packet> drain();

    std::unique_ptr<VorbisCodecState> m_codec;
    const VorbisQuality* m_quality = nullptr;
    std::vector<Packet> m_headers;
    std::vector<int64_t> m_granules;
    std::vector<int> m_blockSizes;
};

}  // namespace trv
