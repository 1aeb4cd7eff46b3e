// Any bytes as the audio messages a hostile parent could send, fed to the player as they arrive while it
// plays: the history window, the flags, then records of (u16 length, message, u8 ms until the next). The
// player runs on a manual clock with the null device; whatever comes, it keeps within its ring, says nothing
// of a position while it does not play, and its figures stay in range.
#include "FuzzCheck.h"
#include "media/AudioPlayer.h"
#include "media/AudioStatus.h"
#include "platform/Clock.h"
#include "platform/sound/NullSoundDevice.h"
#include "session/ShowState.h"

#include <span>
#include <vector>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> in(data, size);
    if (in.size() < 3)
        return 0;
    plat::ScopedManualClock clock;
    trv::ShowState& state = trv::showState();
    state.historyWindowMs = (in[0] | in[1] << 8) % 6000;  // D from 0 to 6 s
    state.showFlags.store(trv::AudioPlayer::kFlagSound | ((in[2] & 1) ? trv::AudioPlayer::kFlagCatchUpOnePerTick : 0));
    in = in.subspan(3);

    trv::AudioStatus status;
    trv::AudioPlayer player(std::make_unique<plat::NullSoundDevice>(), status,
                            trv::VorbisDecoder::moduleResources("fuzz_audio_player"));
    auto tick = [&] {
        clock->advance(trv::AudioPlayer::kTickMs);
        player.tick();
        const bool playing = player.ringPlaying();
        const uint32_t position = player.audioPositionMs();
        check(playing || position == 0);
        check(player.bufferedMs() <= 110'250);  // the ring at the smallest byte rate
        check(status.presentationDelayMs.load() <= 3u * static_cast<uint32_t>(state.historyWindowMs));
    };
    while (in.size() >= 2) {
        const size_t length = in[0] | in[1] << 8;
        in = in.subspan(2);
        const size_t take = std::min(length, in.size());
        player.queueMessage(std::vector<uint8_t>(in.begin(), in.begin() + static_cast<long>(take)), plat::tickCount());
        in = in.subspan(take);
        const int gapTicks = in.empty() ? 1 : in[0] % 32;
        if (!in.empty())
            in = in.subspan(1);
        for (int i = 0; i < gapTicks; ++i)
            tick();
    }
    // Play out what is left.
    for (int i = 0; i < 400 && (player.ringPlaying() || player.queuedMessages() > 0); ++i)
        tick();
    state.historyWindowMs = 10000;
    state.showFlags.store(0);
    return 0;
}
