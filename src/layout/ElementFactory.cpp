/*
 * Decides how each (kind, index) slot is registered and which class makes it. Every table kind
 * starts with a KeptPayloadElement holding its preset payload, and the singleton factory keeps one
 * replaceable maker per kind. create checks the pair, runs the maker or the default, and keeps the
 * element only if it registered itself in the element table. streamMessageTarget maps a stream
 * message's first byte to an existing element, creating a hidden one for some kinds.
 */
#include "layout/ElementFactory.h"

#include "layout/ElementTable.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"

#include <array>
#include <string_view>

namespace trv {

namespace {

constexpr int kChatParts = 5;
constexpr int kSecondBankButtons = 4;

// Indexed by the chat part index 0..4.
constexpr std::array<std::string_view, kChatParts> kChatPartNames = {
    "Chat: Edit", "Chat: Text", "Chat: Userlist", "Chat: Text Scrollbar", "Chat: Userlist Scrollbar"};
constexpr std::array<std::string_view, kSlotsPerKind + kSecondBankButtons> kToolbarButtonNames = {
    "Send", "Bold", "Underline", "Italic", "Strikeout", "Smilies", "Color", "Login",
    "Bigger", "Smaller", "Save", "Fullscreen"};

ElementRegistration buttonRegistration(std::optional<std::string> name)
{
    return {std::move(name), Transparent::Yes, true, true, true};
}

// Elements painted only into the main view's layout: their own window stays hidden (it still gets timers).
ElementRegistration paintedIntoLayout()
{
    ElementRegistration registration;
    registration.ownWindow = false;
    return registration;
}

// Kinds Unknown and End, and any value outside the enum, give no element.
std::unique_ptr<LayoutElement> makeDefault(const ElementPlacement& p)
{
    switch (static_cast<ElementKind>(p.kind)) {
    case ElementKind::Audio: return std::make_unique<KeptPayloadElement<AudioPayload>>(p);
    case ElementKind::Video: return std::make_unique<KeptPayloadElement<VideoPayload>>(p);
    case ElementKind::Poll: return std::make_unique<KeptPayloadElement<PollPayload>>(p);
    case ElementKind::Picture: return std::make_unique<KeptPayloadElement<PicturePayload>>(p);
    case ElementKind::Text:
    case ElementKind::TextBank2: return std::make_unique<KeptPayloadElement<TextPayload>>(p);
    case ElementKind::Player: return std::make_unique<KeptPayloadElement<PlayerPayload>>(p);
    case ElementKind::FileList: return std::make_unique<KeptPayloadElement<FileListPayload>>(p);
    case ElementKind::Path: return std::make_unique<KeptPayloadElement<PathPayload>>(p);
    case ElementKind::Chat: return std::make_unique<KeptPayloadElement<ChatSettingsPayload>>(p);
    case ElementKind::Link: return std::make_unique<KeptPayloadElement<LinkPayload>>(p);
    case ElementKind::Desktop:
    case ElementKind::Button:
    case ElementKind::ButtonBank2: return std::make_unique<KeptPayloadElement<EmptyPayload>>(p);
    case ElementKind::Unknown:
    case ElementKind::End: break;
    }
    return nullptr;
}

}  // namespace

ElementRegistration defaultRegistration(int kind, int index)
{
    switch (static_cast<ElementKind>(kind)) {
    case ElementKind::Audio:
        // Index 0 is the audio element itself with the plain registration; every other audio index
        // is a "Mute" button.
        return index == 0 ? ElementRegistration{} : buttonRegistration("Mute");
    case ElementKind::Poll:
        // Index 0 is the poll display, painted into the layout; 1..7 are its answer buttons.
        return index == 0 ? paintedIntoLayout() : buttonRegistration(std::string(1, static_cast<char>('A' + index - 1)));
    case ElementKind::Video:
    case ElementKind::Picture:
    case ElementKind::Text:
    case ElementKind::TextBank2:
    case ElementKind::Desktop:
        return paintedIntoLayout();
    case ElementKind::Path: return buttonRegistration("Path");
    case ElementKind::Link: return buttonRegistration(std::nullopt);
    case ElementKind::Button:
    case ElementKind::ButtonBank2: {
        // Example: ButtonBank2 index 2 is number 10, named "Save"; bank-two index 4 or more gives
        // 12 or more and registers without a name, so registerElement builds one such as
        // "button12".
        size_t number = static_cast<size_t>(elementNumber(kind, index));
        if (number < kToolbarButtonNames.size())
            return buttonRegistration(std::string(kToolbarButtonNames[number]));
        return buttonRegistration(std::nullopt);
    }
    case ElementKind::Chat: {
        // A part outside 0..4 gets the plain registration.
        if (index < 0 || index >= kChatParts)
            return {};
        ElementRegistration registration;
        registration.name = std::string(kChatPartNames[static_cast<size_t>(index)]);
        registration.ownWindow = index != 1;  // the text part paints into the layout
        // Only the text and userlist parts are transparent.
        registration.transparent = (index == 1 || index == 2) ? Transparent::Yes : Transparent::No;
        return registration;
    }
    default: return {};
    }
}

ElementFactory& ElementFactory::instance()
{
    static ElementFactory factory;
    return factory;
}

void ElementFactory::setMaker(int kind, ElementMaker maker)
{
    // Kinds outside 0..14 are silently ignored.
    if (kind >= 0 && kind < kTableKinds)
        m_makers[static_cast<size_t>(kind)] = std::move(maker);
}

bool ElementFactory::makesElement(int kind, int index)
{
    // Unknown is 14, so kinds 14 and 15 and any index outside 0..7 fail here.
    if (kind < 0 || kind >= static_cast<int>(ElementKind::Unknown) || index < 0 || index >= kSlotsPerKind)
        return false;
    if (kind == static_cast<int>(ElementKind::Chat))
        return index < kChatParts;
    if (kind == static_cast<int>(ElementKind::ButtonBank2))
        return index < kSecondBankButtons;
    return true;
}

ElementFactory::Result ElementFactory::create(const ElementPlacement& placement)
{
    Result result;
    if (!makesElement(placement.kind, placement.index))
        return result;
    const ElementMaker& maker = m_makers[static_cast<size_t>(placement.kind)];
    std::unique_ptr<LayoutElement> element =
        maker ? maker(placement, result.errorText) : makeDefault(placement);
    // An element that did not register is deleted when the unique_ptr leaves scope; a registered
    // one is released to the table.
    if (element && element->registered())
        result.element = element.release();
    return result;
}

LayoutElement* ElementFactory::streamMessageTarget(uint8_t firstByte)
{
    int kind = kindOfByte(firstByte);
    // Only pictures and texts take their index from the byte; every other kind goes to index 0.
    bool indexed = kind == static_cast<int>(ElementKind::Picture) || kind == static_cast<int>(ElementKind::Text) ||
                   kind == static_cast<int>(ElementKind::TextBank2);
    int index = indexed ? indexOfByte(firstByte) : 0;
    if (LayoutElement* element = elementTable().elementAt(kind, index))
        return element;
    // Kinds 0, 1 and 3..9 are created on demand; kind 2 and kinds 10 upward get none.
    bool createsDefault = kind == static_cast<int>(ElementKind::Audio) || kind == static_cast<int>(ElementKind::Video) ||
                          (kind >= static_cast<int>(ElementKind::Picture) && kind <= static_cast<int>(ElementKind::Path));
    if (!createsDefault)
        return nullptr;
    // The placement is hidden at (0, 0, 1, 1); a failed creation returns null.
    return create({kind, index, {0, 0, 1, 1}, false}).element;
}

}  // namespace trv
