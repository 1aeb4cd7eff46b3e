#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace trvtest {

// An uncompressed bitmap with a 40-byte information header. `height` negative stores the rows top-down.
// `value(x, y)` (y from the top) is a palette index for 1, 4 and 8 bits, a 0x00RRGGBB colour for 24. The
// palette (0x00RRGGBB) follows the headers; one shorter than 2^bits is announced as "colours used".
inline std::vector<uint8_t> makeBmp(int width, int height, int bits, const std::vector<uint32_t>& palette,
                                    const std::function<uint32_t(int x, int y)>& value)
{
    const int rows = height < 0 ? -height : height;
    const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    const size_t pixelOffset = 54 + 4 * palette.size();
    const size_t fileBytes = pixelOffset + stride * static_cast<size_t>(rows);
    std::vector<uint8_t> out;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'B', 'M'});
    le(static_cast<uint32_t>(fileBytes), 4);
    le(0, 4);
    le(static_cast<uint32_t>(pixelOffset), 4);
    le(40, 4);
    le(static_cast<uint32_t>(width), 4);
    le(static_cast<uint32_t>(height), 4);
    le(1, 2);  // planes
    le(static_cast<uint32_t>(bits), 2);
    le(0, 4);  // BI_RGB
    le(static_cast<uint32_t>(stride * static_cast<size_t>(rows)), 4);
    le(2835, 4);  // 72 dpi
    le(2835, 4);
    le(palette.size() < (size_t{1} << bits) ? static_cast<uint32_t>(palette.size()) : 0, 4);
    le(0, 4);  // colours important
    for (uint32_t c : palette)
        out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
    for (int stored = 0; stored < rows; ++stored) {
        const int y = height > 0 ? rows - 1 - stored : stored;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            if (bits == 24) {
                row[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(v);
                row[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(v >> 8);
                row[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(v >> 16);
            } else {
                const int bit = x * bits;
                row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace trvtest
