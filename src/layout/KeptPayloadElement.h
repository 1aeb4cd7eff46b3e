#pragma once

#include "layout/ElementFactory.h"
#include "layout/LayoutElement.h"
#include "layout/PresetReader.h"

#include <optional>
#include <string>

namespace trv {

// How an element registers besides its kind and index.
struct ElementRegistration {
    std::optional<std::string> name;  // none: the kind's name and number
    Transparent transparent = Transparent::No;
    bool ownWindow = true;
    bool handCursor = false;
    bool alwaysVisible = false;  // button elements register visible whatever their creator says
};
// The registration of each kind's elements as their classes make them.
ElementRegistration defaultRegistration(int kind, int index);

// The element of a kind whose own class has not come yet: it registers as that class does, reads its
// kind's preset payload and keeps what it read; it presents nothing and drops stream messages.
template <class Payload>
class KeptPayloadElement : public LayoutElement {
public:
    explicit KeptPayloadElement(const ElementPlacement& placement)
    {
        ElementRegistration registration = defaultRegistration(placement.kind, placement.index);
        setOwnWindow(registration.ownWindow);
        setHandCursor(registration.handCursor);
        registerElement(placement.kind, placement.index, placement.visible || registration.alwaysVisible, registration.name, placement.rect,
                        registration.transparent);
    }

    bool readPayload(PresetReader& reader, const PayloadContext& context) override
    {
        Payload payload;
        if (!payload.read(reader, index(), context))
            return false;
        m_payload = std::move(payload);
        ++m_payloadReads;
        return true;
    }

    void onStreamMessage(StreamMessage) override { ++m_droppedMessages; }

    const Payload& payload() const { return m_payload; }
    int payloadReads() const { return m_payloadReads; }
    int droppedMessages() const { return m_droppedMessages; }

private:
    Payload m_payload;
    int m_payloadReads = 0;
    int m_droppedMessages = 0;
};

}  // namespace trv
