#pragma once

#include "ShowAudio.h"
#include "ShowPictures.h"
#include "ShowVideo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace trvserver {

// The show's sound and pictures as the producer sends them, each optional, made on one clock: every call hands
// both the same time of the show's clock, and both count their stamps from the first call alike, so a frame
// and a sound stamped alike are due at the same moment. Also what the show's media asks of the entry record and
// the layout. Network thread only, after construction.
class ShowMedia {
public:
    // Show flags bits 16 and 17: the show has sound, the show has video.
    static constexpr uint32_t kFlagSound = 1u << 16;
    static constexpr uint32_t kFlagVideo = 1u << 17;

    explicit ShowMedia(std::unique_ptr<ShowAudio> audio = nullptr, std::unique_ptr<ShowVideo> video = nullptr,
                       ShowPictures pictures = ShowPictures());

    bool hasSound() const { return m_audio != nullptr; }
    bool hasVideo() const { return m_video != nullptr; }
    ShowAudio* audio() { return m_audio.get(); }
    ShowVideo* video() { return m_video.get(); }
    // The show flags of the media: kFlagSound and kFlagVideo as the show has them.
    uint32_t showFlags() const;

    // The audio and video messages due at `nowMs` of the show's clock (the first call starts both).
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs);
    // The media has played to its end and will not start again.
    bool finished() const;

    // The record the producer hands each new child: layout id 1, compact, the background if there is one; with
    // video, the video element, visible, over the whole layout, or its left three quarters beside pictures; the
    // pictures in the right quarter.
    std::vector<uint8_t> presetRecord() const;

private:
    std::unique_ptr<ShowAudio> m_audio;
    std::unique_ptr<ShowVideo> m_video;
    ShowPictures m_pictures;
};

}  // namespace trvserver
