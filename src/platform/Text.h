#pragma once

#include "platform/Font.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

namespace plat {

// DrawText options. Horizontal: Left (default), Centre, Right. Vertical: Top (default), VCentre, Bottom.
enum class TextFlags : uint32_t {
    Left = 0,
    Centre = 1u << 0,
    Right = 1u << 1,
    Top = 0,
    VCentre = 1u << 2,
    Bottom = 1u << 3,
    SingleLine = 1u << 4,   // line breaks in the text do not break the line
    WordBreak = 1u << 5,    // wrap at word boundaries to the rectangle's width
    EndEllipsis = 1u << 6,  // shorten lines that do not fit with "..." at the end
    NoClip = 1u << 7,       // may draw outside the rectangle (still inside the canvas clip)
};
constexpr TextFlags operator|(TextFlags a, TextFlags b)
{
    return static_cast<TextFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool hasFlag(TextFlags flags, TextFlags f)
{
    return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(f)) != 0;
}

struct TextExtent {
    int width = 0;
    int height = 0;
    bool operator==(const TextExtent&) const = default;
};

// Text through Pango. Widths measured here are the widths drawn.
namespace text {

// One line of text, as GetTextExtentPoint32: its advance width and the font's line height.
TextExtent measure(std::string_view utf8, const Font& font);
FontMetrics metrics(const Font& font);
// The family fontconfig chose for the font's face ("Tahoma" when the font package is there).
std::string resolvedFamily(const Font& font);
// Draws onto `cr` in its user space; `rect` in the same space. Leaves the context's state as found.
void draw(cairo_t* cr, std::string_view utf8, const Rect& rect, const Font& font, ColorRef colour, TextFlags flags);

}  // namespace text
}  // namespace plat
