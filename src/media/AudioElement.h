#pragma once

#include "layout/ButtonElement.h"
#include "layout/ElementFactory.h"
#include "layout/LayoutElement.h"
#include "media/AudioPlayer.h"
#include "media/LevelMeter.h"
#include "media/VorbisDecoder.h"

#include <memory>
#include <string>

namespace trv {

class AudioStatus;

// The layout element of kind 0, index 0: the show's audio player with its level meter. It runs the player on
// a 16 ms timer of its own window and mutes on a click of a "Mute" button or command 1. Window thread only.
class AudioElement final : public LayoutElement {
public:
    static constexpr uintptr_t kOutputTimer = 1;
    static constexpr uint32_t kMuteCommand = 1;
    static constexpr char kNoDeviceText[] = "No audio device found, please check your soundcard!";

    // The maker of kind 0: the player for index 0 (nullptr, with kNoDeviceText, when no sound device opens),
    // a MuteButton for the others. `status` must outlive every element it makes.
    static ElementMaker maker(AudioStatus& status,
                              VorbisDecoder::HeaderSetSource headerSets = VorbisDecoder::moduleResources());

    AudioElement(const ElementPlacement& placement, std::unique_ptr<plat::SoundDevice> device, AudioStatus& status,
                 VorbisDecoder::HeaderSetSource headerSets);
    ~AudioElement() override;

    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) override;
    bool readPayload(PresetReader& reader, const PayloadContext& context) override;
    void onStreamMessage(StreamMessage message) override;
    void paintOwnWindow(plat::PaintContext& paint) override;
    void drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect& area) override;

    void toggleMute();
    void setMute(bool muted);
    bool isMuted() const { return m_player && m_player->muted(); }
    // Before the main view closes: the sound fades out instead of stopping dead.
    void fadeOut();

    // Exists once the element is registered.
    AudioPlayer& player() { return *m_player; }
    // The player of the element table, if there is one.
    static AudioElement* find();

private:
    void onTimer();
    void repaintMuteState();

    // Made only once registered: a player publishes into the show's status as soon as it exists.
    std::unique_ptr<AudioPlayer> m_player;
    bool m_ending = false;  // its destruction is posted
};

// The elements of kind 0 with indexes 1 to 7: buttons that toggle the player's mute. The first one is drawn
// pressed while the player is muted.
class MuteButton final : public ButtonElement {
public:
    static constexpr char kName[] = "Mute";

    explicit MuteButton(const ElementPlacement& placement);
    void onStreamMessage(StreamMessage) override {}

protected:
    bool highlighted() const override;
    // The player of the moment: it may come after the button, or be made again after a lost device.
    plat::WindowHandle clickTarget() const override;
};

}  // namespace trv
