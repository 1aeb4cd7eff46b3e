/*
 * Shows one picture in its layout rectangle, loaded from the layout record's payload or from
 * stream messages that carry either a URL or a multi-part object. When the element is a volume
 * meter, only a share of the picture is drawn. A 40 ms timer on the element's own window runs
 * onTimer, which handles both animation frames and meter polling. Every change reaches the screen
 * through invalidateElementArea, which leads to drawInto.
 */
#include "media/PictureElement.h"

#include "layout/ElementTable.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"
#include "media/AudioStatus.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "session/ShowState.h"

#include <algorithm>

namespace trv {

ElementMaker PictureElement::maker(AudioStatus& audio)
{
    // The lambda holds `audio` by reference, so every element it makes points at the caller's
    // object.
    return [&audio](const ElementPlacement& placement, std::string&) -> std::unique_ptr<LayoutElement> {
        return std::make_unique<PictureElement>(placement, audio);
    };
}

PictureElement::PictureElement(const ElementPlacement& placement, AudioStatus& audio) : m_audio(audio)
{
    ElementRegistration registration = defaultRegistration(placement.kind, placement.index);
    setOwnWindow(registration.ownWindow);
    // If registration fails, the element gets no target size and no timer, so it never ticks.
    if (!registerElement(placement.kind, placement.index, placement.visible, registration.name, placement.rect,
                         registration.transparent))
        return;
    m_picture.setTarget(placement.rect.width(), placement.rect.height());
    plat::setTimer(window(), kTimer, kTickMs);
}

plat::LResult PictureElement::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                         plat::LParam lParam)
{
    if (window == this->window() && message == plat::WM_TIMER) {
        onTimer();
        return 0;
    }
    return LayoutElement::windowProc(window, message, wParam, lParam);
}

bool PictureElement::readPayload(PresetReader& reader, const PayloadContext& context)
{
    PicturePayload payload;
    if (!payload.read(reader, index(), context))
        return false;
    m_volumeMeter = (payload.flags & PicturePayload::kVolumeMeter) != 0;
    // A URL in the payload wins over inline bytes, and inline bytes are used only when the string
    // was not skipped.
    if (payload.flags & PicturePayload::kFromUrl) {
        m_picture.loadUrl(payload.url, NaturalSize::No, 0, 0);
    } else if (!(payload.flags & PicturePayload::kSkippedString) && (payload.flags & PicturePayload::kInlineBytes)) {
        m_picture.loadBytes(payload.bytes);
        elementTable().invalidateElementArea(*this);
    }
    return true;
}

void PictureElement::onStreamMessage(StreamMessage message)
{
    if (message.empty())
        return;
    // The first byte carries the flags; the rest is either URL text or one part of the object.
    const std::span<const uint8_t> rest = std::span<const uint8_t>(message).subspan(1);
    if (message[0] & kUrlMessageBit) {
        std::string url(rest.begin(), rest.end());
        // Up to a NUL, as the text would read; an overlong URL names nothing to load. An empty one empties
        // the picture.
        url.resize(std::min(url.size(), url.find('\0')));
        // A message repeating the current URL neither reloads nor repaints.
        if (url.size() > kMaxUrlChars || url == m_picture.url())
            return;
        m_picture.loadUrl(url, NaturalSize::No, 0, 0);
        elementTable().invalidateElementArea(*this);
        return;
    }
    // Parts that arrive again for the object already complete do not load it again.
    std::optional<MultiPartHeader> head = MultiPartHeader::parse(rest);
    // `again` is taken before the part is added, so it reflects only an object that earlier parts
    // completed.
    const bool again = head && m_assembler.completes(*head);
    if (!m_assembler.addPart(rest, showState().showFlags.load()) || again)
        return;
    m_picture.loadBytes(m_assembler.copyBytes());
    elementTable().invalidateElementArea(*this);
}

void PictureElement::onTimer()
{
    // A new animation frame repaints and ends the step, so the meter level is read on a later
    // tick.
    if (m_picture.tick()) {
        elementTable().invalidateElementArea(*this);
        return;
    }
    if (!m_volumeMeter)
        return;
    // The clamp keeps the share computed in drawInto within the picture.
    const int level = std::clamp(m_audio.meterLevel(), 0, 100);
    if (level != m_levelShown) {
        m_levelShown = level;
        elementTable().invalidateElementArea(*this);
    }
}

void PictureElement::drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect&)
{
    const int width = elementRect.width();
    const int height = elementRect.height();
    m_picture.setTarget(width, height);
    if (!m_volumeMeter) {
        m_picture.draw(canvas, elementRect.left, elementRect.top);
        return;
    }
    if (width > height) {
        // Wider than high: the left share is drawn, e.g. width 200 at level 37 shows 200 * 37 /
        // 100 = 74 columns.
        m_picture.drawPart(canvas, elementRect.left, elementRect.top, 0, 0, width * m_levelShown / 100, height);
        return;
    }
    // Otherwise the share is drawn from the bottom: height 150 at level 40 gives shown 60 and
    // hidden 90, so picture rows 90..149 land 90 pixels down.
    const int shown = height * m_levelShown / 100;
    const int hidden = height - shown;
    m_picture.drawPart(canvas, elementRect.left, elementRect.top + hidden, 0, hidden, width, shown);
}

}  // namespace trv
