#pragma once

#include "media/VorbisEncoder.h"
#include "media/VorbisQuality.h"

#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

namespace trv {

// The producer's side of audio messages (AudioMessage.h): 16-bit PCM of one quality in, the stream's audio
// messages out. The encoder's packets are grouped into messages of about kTargetMs and at least two packets
// (so none is under 100 ms, and with packets of at most a long block none passes 500 ms), each stamped with the
// show time of its first sample, so that the stamps follow each other without gaps. A message whose samples are
// all silent in the source becomes a silence message of the same length, with no packets, as long as viewers'
// decoders stay in step across it: the packet after a gap decodes against the last packet the decoder got, so
// the gap must end on a packet of that packet's block size (else the next message decodes longer or shorter
// than its time, and its sound lands off its stamp). The gap is cut short to end on one, or, when none does,
// sent as packets.
class AudioMessageWriter {
public:
    static constexpr uint32_t kTargetMs = 200;

    // The show's time at the first sample is `startMs`.
    AudioMessageWriter(const VorbisQuality& quality, uint32_t startMs = 0);
    bool ready() const { return m_encoder.ready(); }
    const VorbisQuality& quality() const { return m_quality; }

    // Takes whole frames of interleaved samples; returns the messages they completed (often none).
    std::vector<std::vector<uint8_t>> write(std::span<const int16_t> samples);
    // Ends the stream: the messages of what is left.
    std::vector<std::vector<uint8_t>> finish();

private:
    struct Packet {
        std::vector<uint8_t> bytes;
        int64_t endFrame = 0;  // frames decoded once it is in
        int blockSize = 0;
    };
    enum class Silence { No, Yes };
    void take(std::vector<VorbisEncoder::Packet> packets);
    std::vector<std::vector<uint8_t>> messages(bool all);
    // How many of the first `count` pending packets a silence message may stand for; 0 for none.
    size_t silentPackets(size_t count) const;
    std::vector<uint8_t> message(size_t packetCount, int64_t endFrame, Silence silence) const;
    bool silentBetween(int64_t fromFrame, int64_t toFrame) const;
    uint32_t showMs(int64_t frame) const;

    const VorbisQuality& m_quality;
    const uint32_t m_startMs;
    VorbisEncoder m_encoder;
    std::deque<Packet> m_pending;  // packets not yet in a message
    int64_t m_messageStart = 0;    // the frame the next message starts at
    int64_t m_fed = 0;             // frames written so far
    int m_lastSentBlock = 0;       // block size of the last packet sent in a message; 0 before the first
    // Stretches of written frames that hold sound (a non-zero sample), oldest first, merged where they touch.
    std::deque<std::pair<int64_t, int64_t>> m_sound;
};

}  // namespace trv
