#include "MediaLoop.h"

#include <algorithm>

namespace trvserver {

void MediaLoop::join(Part part)
{
    PartState& p = state(part);
    p = PartState{};
    p.joined = true;
    p.play = m_play;
}

void MediaLoop::reached(Part part, uint32_t ms)
{
    PartState& p = state(part);
    p.reachedMs = std::max(p.reachedMs, ms);
}

std::optional<uint32_t> MediaLoop::nextPlayMs(Part part) const
{
    const PartState& p = state(part);
    if (!p.joined || p.play == m_play)
        return std::nullopt;
    return m_playStartMs;
}

void MediaLoop::startPlay(Part part)
{
    PartState& p = state(part);
    p.play = m_play;
    p.ended = false;
}

void MediaLoop::ended(Part part)
{
    PartState& p = state(part);
    if (p.play != m_play)
        return;
    p.ended = true;
    maybeNextPlay();
}

void MediaLoop::fail(Part part)
{
    state(part).joined = false;
    maybeNextPlay();
}

void MediaLoop::maybeNextPlay()
{
    if (m_finished)
        return;
    bool anyJoined = false;
    uint32_t furthestMs = m_playStartMs;
    for (const PartState& p : m_parts) {
        if (!p.joined)
            continue;
        anyJoined = true;
        if (p.play != m_play || !p.ended)
            return;
        furthestMs = std::max(furthestMs, p.reachedMs);
    }
    // With repeat a file no part can read again leaves the show silent and still, as a file that cannot be
    // read from its start again always has.
    if (m_repeat == Repeat::No) {
        m_finished = true;
        return;
    }
    if (!anyJoined)
        return;
    ++m_play;
    m_playStartMs = furthestMs;
}

}  // namespace trvserver
