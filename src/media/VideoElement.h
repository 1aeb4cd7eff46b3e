#pragma once

#include "layout/ElementFactory.h"
#include "layout/LayoutElement.h"
#include "media/MultiPartObject.h"
#include "media/VideoSurface.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace trv {

class AudioStatus;

// The layout element of kind 1, index 0: the show's video. It gathers frames (whole, or sent in parts), holds
// each timed frame until the sound reaches its time stamp (or, without sound, a local clock), decodes it and
// paints the picture stretched into its rectangle of the layout. Driven by a 5 ms timer of its own hidden
// window. Window thread only.
class VideoElement final : public LayoutElement {
public:
    static constexpr uintptr_t kFrameTimer = 1;
    static constexpr uint32_t kTickMs = 5;
    static constexpr uint64_t kFlagVideo = 1ull << 17;
    // Without sound the first frame waits for this many messages.
    static constexpr size_t kGatherMessages = 10;
    // Without sound, a frame this far from the local clock moves the clock to it.
    static constexpr int32_t kResyncMs = 5000;
    // Messages kept while frames wait: about 30 s at 25 frames a second. A show whose sound never starts
    // would otherwise gather its video for ever; the oldest go first.
    static constexpr size_t kMaxQueued = 750;
    static constexpr size_t kHeadBytes = 5;  // first byte and time stamp, as VideoFrameMessage lays them out

    struct Counters {
        uint64_t shown = 0;          // frames decoded into the picture
        uint64_t failed = 0;         // frames the decoder refused; the picture stayed
        uint64_t dropped = 0;        // frames without a picture size, or too short
        uint64_t overflowed = 0;     // messages dropped from a full queue
        uint64_t invalidations = 0;  // repaints asked for
        uint64_t decoderBuilds = 0;
    };

    // The maker of kind 1; `audio` tells whether a player exists and where it is; it must outlive the elements.
    static ElementMaker maker(AudioStatus& audio);

    VideoElement(const ElementPlacement& placement, AudioStatus& audio);

    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) override;
    bool readPayload(PresetReader& reader, const PayloadContext& context) override;
    void onStreamMessage(StreamMessage message) override;
    void drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect& area) override;

    // One timer step: shows every due frame, painting only the last.
    void onTimer();
    const Counters& counters() const { return m_counters; }
    size_t queuedMessages() const { return m_queue.size(); }
    std::optional<unsigned> sizeIndex() const { return m_sizeIndex; }

private:
    struct Queued {
        std::vector<uint8_t> bytes;
        uint32_t arrivalTick = 0;
    };

    std::optional<std::vector<uint8_t>> assemble();
    bool isDue(const std::vector<uint8_t>& frame);
    void show(const std::vector<uint8_t>& frame, bool render);

    AudioStatus& m_audio;
    VideoSurface m_surface;
    std::optional<unsigned> m_sizeIndex;
    std::deque<Queued> m_queue;
    MultiPartObject m_assembler;
    std::optional<std::vector<uint8_t>> m_pending;
    uint32_t m_clockOffset = 0;  // without sound: tick count minus stream time
    Counters m_counters;
};

}  // namespace trv
