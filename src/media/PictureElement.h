#pragma once

#include "layout/ElementFactory.h"
#include "layout/LayoutElement.h"
#include "media/MultiPartObject.h"
#include "media/Picture.h"

#include <cstdint>
#include <string>

namespace trv {

class AudioStatus;

// The layout element of kind 3, indexes 0 to 7: a picture stretched over its rectangle, from the layout
// record's payload, or from the stream as a URL or as a multi-part object. As a volume meter it shows only the
// share of its picture that the sound's level meter stands at: from the left when it is wider than high, from
// the bottom otherwise. Window thread only; a download completes on its fetcher's thread.
class PictureElement final : public LayoutElement {
public:
    static constexpr uintptr_t kTimer = 1;
    static constexpr uint32_t kTickMs = 40;
    // A stream message's URL takes at most this many characters; a longer one is refused as a whole, since
    // a cut URL names another address.
    static constexpr size_t kMaxUrlChars = 259;
    static constexpr uint8_t kUrlMessageBit = 0x80;

    // The maker of kind 3; `audio` tells the level of the sound's meter; it must outlive the elements.
    static ElementMaker maker(AudioStatus& audio);

    PictureElement(const ElementPlacement& placement, AudioStatus& audio);

    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) override;
    bool readPayload(PresetReader& reader, const PayloadContext& context) override;
    void onStreamMessage(StreamMessage message) override;
    void drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect& area) override;

    // One timer step: a new frame or a new level repaints the element.
    void onTimer();
    bool volumeMeter() const { return m_volumeMeter; }
    int levelShown() const { return m_levelShown; }
    Picture& picture() { return m_picture; }

private:
    AudioStatus& m_audio;
    Picture m_picture;
    MultiPartObject m_assembler;
    bool m_volumeMeter = false;
    int m_levelShown = 0;
};

}  // namespace trv
