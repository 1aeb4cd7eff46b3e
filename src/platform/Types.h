#pragma once

#include <compare>
#include <cstdint>

namespace plat {

// A window handle. Handles are never reused while the process lives long enough to matter (index plus
// generation), so a handle kept past its window's destruction finds nothing. 0 is no window.
struct WindowHandle {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    auto operator<=>(const WindowHandle&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    auto operator<=>(const Point&) const = default;
};

// Left/top inclusive, right/bottom exclusive, as on Windows.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// 0x00BBGGRR, as COLORREF.
using ColorRef = uint32_t;
constexpr ColorRef rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}
constexpr uint8_t redOf(ColorRef c) { return c & 0xFF; }
constexpr uint8_t greenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr uint8_t blueOf(ColorRef c) { return (c >> 16) & 0xFF; }

// Message parameters keep the Windows widths: a pointer fits in either.
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

}  // namespace plat
