#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace trvserver {

// The plays of a media file on the show's stream time, shared by the file's sound and pictures so that each
// play starts both at the same moment. A play is over once every part has given all of its own (a part that
// ends first stays silent, or keeps its last picture); the next one then begins where the part that got
// furthest stands, so that no part ever goes back on what it has sent. Without repeat the file's show
// finishes there instead. Network thread only.
class MediaLoop {
public:
    enum class Repeat { No, Yes };
    enum class Part { Audio, Video };

    explicit MediaLoop(Repeat repeat)
        : m_repeat(repeat)
    {
    }

    // `part` plays the file: it takes part in every play from the first on.
    void join(Part part);
    // `part` has made its output up to `ms` of the show's stream time.
    void reached(Part part, uint32_t ms);
    // When `part` is to play the file from its start again: none while its current play goes on.
    std::optional<uint32_t> nextPlayMs(Part part) const;
    // `part` starts the play nextPlayMs() gave.
    void startPlay(Part part);
    // `part` has given all of its current play.
    void ended(Part part);
    // `part` cannot read its file again; it takes no part in any play from now on.
    void fail(Part part);

    // Plays started after the first.
    uint32_t repeats() const { return m_play; }
    // Without repeat: every part has ended or failed, and nothing more will play.
    bool finished() const { return m_finished; }

private:
    struct PartState {
        bool joined = false;
        bool ended = false;   // in the play `play`
        uint32_t play = 0;    // the play it is in
        uint32_t reachedMs = 0;
    };
    PartState& state(Part part) { return m_parts[static_cast<size_t>(part)]; }
    const PartState& state(Part part) const { return m_parts[static_cast<size_t>(part)]; }
    void maybeNextPlay();

    const Repeat m_repeat;
    std::array<PartState, 2> m_parts{};
    uint32_t m_play = 0;
    uint32_t m_playStartMs = 0;
    bool m_finished = false;
};

}  // namespace trvserver
