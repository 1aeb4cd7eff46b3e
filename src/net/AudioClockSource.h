#pragma once

#include <cstdint>

namespace trv {

// What the stream clock needs from the audio output: the stream time of the sample being heard. Implemented
// by the audio element, which sits above the transport; its owner registers it with the node's StreamClock.
// Called from whichever thread reads the clock (window or network thread), so it must not block or post.
class AudioClockSource {
public:
    virtual ~AudioClockSource() = default;

    // Stream time in ms of the sample now heard; 0 when nothing is playing.
    virtual uint32_t audioPositionMs() = 0;
};

}  // namespace trv
