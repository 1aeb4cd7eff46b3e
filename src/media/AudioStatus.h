#pragma once

#include "net/AudioClockSource.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace trv {

class AudioPlayer;

// What the audio player tells the rest of the viewer, published so that the network thread, the stream clock
// and the controller's tick read it without touching the player, which a preset may destroy at any time. One
// per show, owned by the controller; the player writes it on the window thread.
class AudioStatus final : public AudioClockSource {
public:
    // How long every stream media message other than sound and video waits behind its arrival.
    std::atomic<uint32_t> presentationDelayMs{0};
    std::atomic<bool> playerExists{false};
    // Not held back by an underflow: true while buffering for the first time, false from an underflow until
    // playback starts again.
    std::atomic<bool> playing{true};
    // From a message's arrival until it is heard, for the last message written.
    std::atomic<uint32_t> latencyMs{0};
    std::atomic<uint32_t> underflows{0};
    // Process clock (ms) of the first moment sound was heard; 0 before that.
    std::atomic<uint64_t> firstAudibleMs{0};
    // Process clock (ms) when the first playback began: the time of the first sample a recording holds.
    std::atomic<uint64_t> firstPlayMs{0};

    // The stream time of the sample now heard, 0 when nothing plays. Any thread: it takes the player's lock
    // for a moment, never the window thread.
    uint32_t audioPositionMs() override;
    // The player's level meter, 0 to 100 (while it buffers, how full its buffer is); 0 without a player.
    // Window thread, where the player changes it.
    int meterLevel();

    // The player registers while it lives; detach() returns only once no call is inside the player.
    void attach(AudioPlayer* player);
    void detach(AudioPlayer* player);

private:
    std::mutex m_mutex;
    AudioPlayer* m_player = nullptr;  // guarded by m_mutex
};

}  // namespace trv
