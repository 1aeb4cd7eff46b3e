#pragma once

#include "media/PcmFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace trv {

struct VorbisCodecState;

// Turns the payload of one audio message into interleaved signed 16-bit PCM. The stream carries no Vorbis
// headers: open() primes libvorbis from the stored header set of the quality index, so viewer and producer
// agree on the codec by that index alone. Not thread-safe: the audio element calls it on its own thread.
class VorbisDecoder {
public:
    // 5 s of 44.1 kHz 16-bit stereo; allocated once per playback and reused by every decode.
    static constexpr size_t kPcmBufferBytes = 882000;
    static constexpr char kPluginModule[] = "trevolan-plugin";

    // The stored set with a resource id; empty when there is none. The bytes need only last through open().
    using HeaderSetSource = std::function<std::span<const uint8_t>(uint16_t resourceId)>;
    // The "VORBIS" resources of `module`.
    static HeaderSetSource moduleResources(std::string module = kPluginModule);

    // What a decoder dropped, for the statistics.
    struct Counters {
        uint64_t rejectedPackets = 0;    // empty, or refused by libvorbis; the rest of the payload still decodes
        uint64_t malformedPayloads = 0;  // a packet length ran past the payload; the packets before it decoded
        uint64_t overflows = 0;          // a payload decoded to more than the PCM buffer; the rest was dropped
    };

    explicit VorbisDecoder(HeaderSetSource source = moduleResources());
    ~VorbisDecoder();
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    // Closes, then primes libvorbis with the set of `qualityIndex`. False, and closed, for an index without a
    // set, a set that is missing, not three whole records, or refused by libvorbis.
    bool open(unsigned qualityIndex);
    // Frees the libvorbis state and the PCM buffer; safe when already closed.
    void close();
    bool ready() const { return m_codec != nullptr; }

    // The PCM of `payload`, valid until the next call: channels interleaved, whole frames. None when closed
    // or when the buffer cannot be allocated. The first packet after open() gives no samples.
    std::optional<std::span<const int16_t>> decode(std::span<const uint8_t> payload);

    // The format of decode()'s output; none when closed.
    std::optional<PcmFormat> outputFormat() const;
    const Counters& counters() const { return m_counters; }

    // A decoded sample as 16 bits: beyond full scale clips to +/-32767 (never -32768), the rest truncates
    // toward zero.
    static int16_t toSample(float x);

private:
    bool decodePacket(std::span<const uint8_t> packet);

    HeaderSetSource m_source;
    std::unique_ptr<VorbisCodecState> m_codec;  // libvorbis state while ready
    std::unique_ptr<int16_t[]> m_pcm;
    size_t m_pcmSamples = 0;  // samples of the last decode
    Counters m_counters;
};

}  // namespace trv
