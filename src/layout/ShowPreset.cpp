#include "layout/ShowPreset.h"

#include <memory>

#include "layout/BackgroundPicture.h"
#include "layout/ElementFactory.h"
#include "layout/ElementTable.h"
#include "layout/LayoutHost.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetReader.h"
#include "platform/Window.h"
#include "session/ErrorCode.h"

#include <algorithm>
#include <new>

namespace trv {

namespace {

// Buttons and links appear when first named and take the visible bit from the next record that names them.
bool createdVisible(int kind)
{
    return kind == static_cast<int>(ElementKind::Button) || kind == static_cast<int>(ElementKind::ButtonBank2) ||
           kind == static_cast<int>(ElementKind::Link);
}

// Windows take negative sizes as empty.
plat::Rect windowPlacement(plat::Rect rect)
{
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    return rect;
}

}  // namespace

bool ShowPreset::applyPreset(std::span<const uint8_t> record)
{
    if (std::equal(record.begin(), record.end(), m_stored.begin(), m_stored.end()))
        return true;
    // The reader walks a copy of its own: an element's error box runs a nested loop in which another record
    // may replace the stored one, or the show may end and clear it.
    std::shared_ptr<const std::vector<uint8_t>> copy;
    try {
        copy = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
        m_stored = *copy;
    } catch (const std::bad_alloc&) {
        return false;
    }

    ElementTable& table = elementTable();
    table.markAllStale();
    LayoutArea area = table.currentArea();

    PresetReader reader(*copy);
    std::optional<PresetHead> head = readPresetHead(reader);
    bool complete = head.has_value();
    if (head) {
        applyBackground(head->background, area);
        PayloadContext context = head->payloadContext();
        while (!reader.atEnd()) {
            if (applyElementRecord(reader, context, area) == Step::Stop) {
                complete = false;
                break;
            }
        }
    }
    // A record that stops early still leaves the layout consistent: what it no longer names goes, and the
    // windows follow the visible bits it did set.
    table.removeStaleElements();
    finish();
    return complete;
}

void ShowPreset::applyBackground(const BackgroundPart& part, const LayoutArea& area)
{
    LayoutHost* host = elementTable().host();
    BackgroundPicture* background = host ? host->backgroundPicture() : nullptr;
    if (!background)
        return;
    switch (part.action) {
    case BackgroundPart::Action::LoadUrl:
        background->loadUrl(part.url, area.widthPx, area.heightPx);
        break;
    case BackgroundPart::Action::LoadBytes:
        background->loadBytes(part.bytes, area.widthPx, area.heightPx);
        break;
    case BackgroundPart::Action::Clear:
        if (background->holdsPicture())
            background->clear();
        break;
    case BackgroundPart::Action::Keep:
        break;
    }
}

ShowPreset::Step ShowPreset::applyElementRecord(PresetReader& reader, const PayloadContext& context,
                                                const LayoutArea& area)
{
    std::optional<ElementHeader> header = readElementHeader(reader);
    if (!header)
        return Step::Stop;
    ElementTable& table = elementTable();
    plat::Rect rect = windowPlacement(fractionsToRect(header->fractions, area));

    if (LayoutElement* element = table.elementAt(header->kind, header->index)) {
        element->setStale(false);
        if (!element->readPayload(reader, context) || !reader.ok())
            return Step::Stop;
        if (header->visible != element->visible()) {
            element->setVisible(header->visible);
            table.invalidateElementArea(*element);
        }
        if (table.elementRect(*element) != rect && plat::isWindow(element->window())) {
            plat::moveWindow(element->window(), rect);
            table.invalidateLayout();
        }
        return Step::Continue;
    }

    if (!ElementFactory::makesElement(header->kind, header->index))
        return Step::Continue;  // such records carry no payload
    bool visible = createdVisible(header->kind) || header->visible;
    ElementFactory::Result created = elementFactory().create({header->kind, header->index, rect, visible});
    if (!created.errorText.empty()) {
        if (LayoutHost* host = table.host())
            host->showErrorBox(created.errorText, std::string(kErrorBoxTitle));
        // The rest of the record still applies: its payload is passed over to reach the next record.
        if (!created.element)
            return skipPayload(reader, header->kind, header->index, context) ? Step::Continue : Step::Stop;
    }
    if (!created.element)
        return Step::Stop;  // its payload cannot be told apart from the records after it
    if (LayoutElement* element = table.elementAt(header->kind, header->index)) {
        // A new element's own verdict on its payload does not count; running past the end does.
        element->readPayload(reader, context);
        if (!reader.ok())
            return Step::Stop;
    }
    return Step::Continue;
}

void ShowPreset::finish()
{
    ElementTable& table = elementTable();
    table.updateWindowStyles();
    if (m_appliedHook)
        m_appliedHook();
    table.invalidateLayout();
}

ShowPreset::StoredCopy ShowPreset::getStoredPreset() const
{
    StoredCopy copy;
    copy.length = m_stored.size();
    if (m_stored.empty())
        return copy;
    try {
        copy.bytes.emplace(m_stored.begin(), m_stored.end());
    } catch (const std::bad_alloc&) {
        copy.bytes.reset();
    }
    return copy;
}

void ShowPreset::clear()
{
    m_stored.clear();
    m_stored.shrink_to_fit();
}

}  // namespace trv
