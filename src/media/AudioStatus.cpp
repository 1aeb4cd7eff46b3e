/*
 * Reads from the attached player under one mutex, giving 0 without one; attach and detach change
 * the pointer and playerExists together.
 */
#include "media/AudioStatus.h"

#include "media/AudioPlayer.h"

namespace trv {

uint32_t AudioStatus::audioPositionMs()
{
    std::lock_guard guard(m_mutex);
    return m_player ? m_player->audioPositionMs() : 0;
}

int AudioStatus::meterLevel()
{
    std::lock_guard guard(m_mutex);
    return m_player ? m_player->meter().level() : 0;
}

void AudioStatus::attach(AudioPlayer* player)
{
    std::lock_guard guard(m_mutex);
    m_player = player;
    playerExists.store(player != nullptr);
}

void AudioStatus::detach(AudioPlayer* player)
{
    std::lock_guard guard(m_mutex);
    // A detach by a player no longer attached leaves the newer one untouched.
    if (m_player != player)
        return;
    m_player = nullptr;
    playerExists.store(false);
}

}  // namespace trv
