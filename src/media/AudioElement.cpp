/*
 * Runs the show's audio player inside a layout element, driving it from a timer on the element's
 * own window and feeding it stream messages. Mute toggles come as button-click messages or a
 * command, and each one repaints both the player and the first Mute button, whose drawing depends
 * on the player's state. When the sound device is lost, the element stops its timer and posts a
 * destroy message to itself rather than destroying itself inside the timer handler. MuteButton
 * elements of the same kind look up the current player only when clicked or drawn, so they work
 * whether the player comes before them, after them, or is made again.
 */
#include "media/AudioElement.h"

#include "layout/ElementTable.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetReader.h"
#include "media/AudioStatus.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/sound/SoundBackend.h"
#include "session/ShowState.h"

namespace trv {

namespace {

constexpr int kPlayerIndex = 0;
constexpr int kPressedMuteIndex = 1;
constexpr int kAudioKind = static_cast<int>(ElementKind::Audio);

}  // namespace

AudioElement* AudioElement::find()
{
    return dynamic_cast<AudioElement*>(elementTable().elementAt(kAudioKind, kPlayerIndex));
}

ElementMaker AudioElement::maker(AudioStatus& status, VorbisDecoder::HeaderSetSource headerSets)
{
    // The status is captured by reference and the header sets by value. Any index other than 0
    // gets a MuteButton without opening a device.
    return [&status, headerSets](const ElementPlacement& placement,
                                 std::string& errorText) -> std::unique_ptr<LayoutElement> {
        if (placement.index != kPlayerIndex)
            return std::make_unique<MuteButton>(placement);
        std::unique_ptr<plat::SoundDevice> device = plat::openSoundDevice();
        // No device means an error text and no element. ShowPreset then shows the error box and
        // skips this record's payload.
        if (!device) {
            errorText = kNoDeviceText;
            return nullptr;
        }
        return std::make_unique<AudioElement>(placement, std::move(device), status, headerSets);
    };
}

AudioElement::AudioElement(const ElementPlacement& placement, std::unique_ptr<plat::SoundDevice> device,
                           AudioStatus& status, VorbisDecoder::HeaderSetSource headerSets)
{
    ElementRegistration registration = defaultRegistration(placement.kind, placement.index);
    // When registration fails, the constructor returns early with m_player null. Every method
    // checks m_player, and the destructor returns early because registered() is false.
    if (!registerElement(placement.kind, placement.index, placement.visible, registration.name, placement.rect,
                         registration.transparent))
        return;
    m_player = std::make_unique<AudioPlayer>(std::move(device), status, std::move(headerSets));
    // Each tick arrives as WM_TIMER at windowProc, which calls onTimer.
    plat::setTimer(window(), kOutputTimer, AudioPlayer::kTickMs);
}

AudioElement::~AudioElement()
{
    if (!registered())
        return;
    ShowState& state = showState();
    // The show's current texts are cleared only for a player that was registered.
    state.firstCurrentText.clear();
    state.secondCurrentText.clear();
    // The first "Mute" button shows this player's state and goes with it.
    if (LayoutElement* button = elementTable().elementAt(kAudioKind, kPressedMuteIndex))
        elementTable().destroyElement(button);
}

plat::LResult AudioElement::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                       plat::LParam lParam)
{
    if (window == this->window()) {
        switch (message) {
        case plat::WM_TIMER:
            onTimer();
            return 0;
        case plat::WM_APP_BUTTON_CLICK:
            toggleMute();
            return 0;
        case plat::WM_COMMAND:
            // Only the low 16 bits of wParam carry the command id.
            if ((wParam & 0xFFFF) == kMuteCommand) {
                toggleMute();
                return 0;
            }
            break;
        case plat::WM_APP_DESTROY_ELEMENT:
            // Nothing of the element may be touched after this.
            elementTable().destroyElement(this);
            return 0;
        default:
            break;
        }
    }
    return LayoutElement::windowProc(window, message, wParam, lParam);
}

void AudioElement::onTimer()
{
    // m_ending also drops timer messages already queued before killTimer took effect.
    if (m_ending || !m_player)
        return;
    AudioPlayer::TickResult result = m_player->tick();
    if (result.deviceLost) {
        // Destroying itself here would pull the element out from under its own timer message.
        m_ending = true;
        plat::killTimer(window(), kOutputTimer);
        plat::postMessage(window(), plat::WM_APP_DESTROY_ELEMENT, 0, 0);
        return;
    }
    if (result.repaintMeter)
        elementTable().invalidateElementArea(*this);
}

bool AudioElement::readPayload(PresetReader& reader, const PayloadContext& context)
{
    AudioPayload payload;
    // A refused payload returns false. ShowPreset stops the record for an existing element but
    // ignores the verdict for a new one.
    if (!payload.read(reader, index(), context))
        return false;
    if (m_player) {
        m_player->meter().setColourFlag((payload.options & AudioPayload::kMeterColour) != 0);
        m_player->meter().setThinStyle((payload.options & AudioPayload::kMeterThin) != 0);
    }
    return true;
}

void AudioElement::onStreamMessage(StreamMessage message)
{
    // Messages are dropped unless the show flags include kFlagSound. Each kept message is stamped
    // with the tick count at its arrival.
    if (m_ending || !m_player || !(showState().showFlags.load() & AudioPlayer::kFlagSound))
        return;
    m_player->queueMessage(std::move(message), plat::tickCount());
}

void AudioElement::paintOwnWindow(plat::PaintContext& paint)
{
    if (!m_player)
        return;
    m_player->meter().paint(paint.canvas(), plat::clientRect(window()));
}

void AudioElement::drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect&)
{
    if (!m_player)
        return;
    m_player->meter().paint(canvas, elementRect);
}

void AudioElement::toggleMute()
{
    // Without a player, isMuted() is false and setMute(true) returns at once, so nothing changes.
    setMute(!isMuted());
}

void AudioElement::setMute(bool muted)
{
    if (!m_player)
        return;
    m_player->setMuted(muted);
    repaintMuteState();
}

void AudioElement::repaintMuteState()
{
    // The first Mute button draws the player's muted state, so its window is repainted along with
    // the meter area.
    if (LayoutElement* button = elementTable().elementAt(kAudioKind, kPressedMuteIndex))
        plat::invalidateRect(button->window());
    elementTable().invalidateElementArea(*this);
}

void AudioElement::fadeOut()
{
    if (!m_player)
        return;
    m_player->fadeOut();
    elementTable().invalidateElementArea(*this);
}

MuteButton::MuteButton(const ElementPlacement& placement)
{
    setToggle(true);
    // No window is fixed here. clickTarget() gives the player's window found at click time, or an
    // empty handle when there is no player.
    setClick({plat::WindowHandle{}, plat::WM_APP_BUTTON_CLICK, 0, 0});
    registerButton(placement.kind, placement.index, std::string(kName), placement.rect);
}

plat::WindowHandle MuteButton::clickTarget() const
{
    AudioElement* player = AudioElement::find();
    return player ? player->window() : plat::WindowHandle{};
}

bool MuteButton::highlighted() const
{
    if (index() != kPressedMuteIndex)
        return ButtonElement::highlighted();
    AudioElement* player = AudioElement::find();
    // Pressed is exclusive-or'd with muted. For example, an unpressed button with a muted player
    // is highlighted, and a pressed one is not.
    return pressed() != (player && player->isMuted());
}

}  // namespace trv
