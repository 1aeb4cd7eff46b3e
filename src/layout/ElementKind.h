#pragma once

#include <cstdint>
#include <string_view>

// The kinds of layout elements, as the preset record and stream messages number them.
namespace trv {

enum class ElementKind : uint8_t {
    Audio = 0,
    Video = 1,
    Poll = 2,
    Picture = 3,
    Text = 4,
    TextBank2 = 5,  // texts numbered 8..15
    Desktop = 6,
    Player = 7,
    FileList = 8,
    Path = 9,
    Chat = 10,
    Button = 11,
    ButtonBank2 = 12,  // chat toolbar buttons numbered 8..15
    Link = 13,
    Unknown = 14,  // creates no element
    End = 15,      // creates no element; marks show control messages in the stream
};

// Kinds that have slots in the element table (0..14).
constexpr int kTableKinds = 15;
constexpr int kSlotsPerKind = 8;
constexpr int kAnyFreeSlot = 8;  // an index above 7 asks for the first free slot

// The element byte: bits 0-3 kind, bits 4-6 index, bit 7 visible.
constexpr uint8_t kVisibleBit = 0x80;
constexpr uint8_t kUnregisteredElementByte = 0x8F;
constexpr uint8_t elementByte(int kind, int index, bool visible)
{
    return static_cast<uint8_t>((kind & 0x0F) | ((index & 0x07) << 4) | (visible ? kVisibleBit : 0));
}
constexpr int kindOfByte(uint8_t b) { return b & 0x0F; }
constexpr int indexOfByte(uint8_t b) { return (b >> 4) & 0x07; }
constexpr bool visibleOfByte(uint8_t b) { return (b & kVisibleBit) != 0; }

// The word used in element names ("pic5", "text12"); "" outside 0..15.
std::string_view kindName(int kind);
// The number an element carries in its name and id: its index, plus 8 in the second banks (kinds 5, 12).
int elementNumber(int kind, int index);

}  // namespace trv
