#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace trvtest {

// Packs LZW codes least significant bit first, at the width a GIF decoder reads each one: it follows the
// decoder's table (which lags the encoder's by one entry) through clear and end codes.
class LzwCodeWriter {
public:
    explicit LzwCodeWriter(unsigned minCodeBits) : m_minCodeBits(minCodeBits) { reset(); }

    void put(unsigned code)
    {
        m_held |= static_cast<uint64_t>(code) << m_heldBits;
        m_heldBits += m_codeBits;
        while (m_heldBits >= 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_held));
            m_held >>= 8;
            m_heldBits -= 8;
        }
        const unsigned clearCode = 1u << m_minCodeBits;
        if (code == clearCode) {
            reset();
        } else if (code != clearCode + 1) {
            // The decoder makes an entry for every code but the first after a clear.
            if (!m_firstAfterClear && m_decoderNext < 4096 && ++m_decoderNext == (1u << m_codeBits) &&
                m_codeBits < 12)
                ++m_codeBits;
            m_firstAfterClear = false;
        }
    }
    std::vector<uint8_t> finish()
    {
        if (m_heldBits > 0)
            m_bytes.push_back(static_cast<uint8_t>(m_held));
        m_held = 0;
        m_heldBits = 0;
        return std::move(m_bytes);
    }

private:
    void reset()
    {
        m_codeBits = m_minCodeBits + 1;
        m_decoderNext = (1u << m_minCodeBits) + 2;
        m_firstAfterClear = true;
    }

    unsigned m_minCodeBits;
    unsigned m_codeBits = 0;
    unsigned m_decoderNext = 0;
    bool m_firstAfterClear = true;
    uint64_t m_held = 0;
    unsigned m_heldBits = 0;
    std::vector<uint8_t> m_bytes;
};

// What an encoder does when its table is full: send a clear code, or keep the table (a decoder must then
// go on without making entries until a clear code comes).
enum class LzwFullTable { Clear, Keep };

inline std::vector<uint8_t> lzwEncode(std::span<const uint8_t> indexes, unsigned minCodeBits,
                                      LzwFullTable full = LzwFullTable::Clear)
{
    const unsigned clearCode = 1u << minCodeBits;
    LzwCodeWriter out(minCodeBits);
    out.put(clearCode);
    std::unordered_map<uint32_t, uint16_t> table;  // (prefix code << 8 | index) -> code
    unsigned next = clearCode + 2;
    if (!indexes.empty()) {
        unsigned current = indexes[0];
        for (size_t i = 1; i < indexes.size(); ++i) {
            const uint32_t key = current << 8 | indexes[i];
            if (auto it = table.find(key); it != table.end()) {
                current = it->second;
                continue;
            }
            out.put(current);
            if (next < 4096)
                table.emplace(key, static_cast<uint16_t>(next++));
            if (next == 4096 && full == LzwFullTable::Clear) {
                out.put(clearCode);
                table.clear();
                next = clearCode + 2;
            }
            current = indexes[i];
        }
        out.put(current);
    }
    out.put(clearCode + 1);
    return out.finish();
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indexes;      // width × height in stored order (interlaced: the passes' order)
    std::vector<uint32_t> localTable;  // 0x00RRGGBB, padded to a power of two; empty: none
    bool interlaced = false;
    // Either one writes a graphic control extension before the frame.
    std::optional<uint16_t> delayCs;
    std::optional<uint8_t> transparentIndex;
    unsigned minCodeBits = 0;                     // 0: 8 for the grey ramp, else enough for the table (2 at least)
    std::optional<std::vector<uint8_t>> lzwData;  // sent in place of the encoded indexes
    LzwFullTable fullTable = LzwFullTable::Clear;
};

struct GifPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> globalTable;  // empty: none (the decoder's grey ramp)
    std::vector<GifFrame> frames;
};

namespace gifdetail {

inline void le16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Bits of the table size field: the table holds 2^(bits + 1) entries.
inline unsigned tableSizeBits(size_t entries)
{
    unsigned bits = 0;
    while ((size_t{2} << bits) < entries)
        ++bits;
    return bits;
}

inline void table(std::vector<uint8_t>& out, const std::vector<uint32_t>& colours)
{
    const size_t padded = size_t{2} << tableSizeBits(colours.size());
    for (size_t i = 0; i < padded; ++i) {
        const uint32_t c = i < colours.size() ? colours[i] : 0;
        out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
}

}  // namespace gifdetail

inline std::vector<uint8_t> makeGif(const GifPicture& picture)
{
    using namespace gifdetail;
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    le16(out, static_cast<unsigned>(picture.width));
    le16(out, static_cast<unsigned>(picture.height));
    const bool global = !picture.globalTable.empty();
    out.push_back(global ? static_cast<uint8_t>(0x80 | tableSizeBits(picture.globalTable.size())) : 0);
    out.insert(out.end(), {0, 0});  // background colour index, aspect ratio
    if (global)
        table(out, picture.globalTable);
    for (const GifFrame& f : picture.frames) {
        if (f.delayCs || f.transparentIndex) {
            out.insert(out.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(f.transparentIndex ? 1 : 0)});
            le16(out, f.delayCs.value_or(0));
            out.insert(out.end(), {f.transparentIndex.value_or(0), 0});
        }
        out.push_back(0x2C);
        for (int v : {f.left, f.top, f.width, f.height})
            le16(out, static_cast<unsigned>(v));
        const bool local = !f.localTable.empty();
        out.push_back(static_cast<uint8_t>((local ? 0x80 | tableSizeBits(f.localTable.size()) : 0) |
                                           (f.interlaced ? 0x40 : 0)));
        if (local)
            table(out, f.localTable);
        const std::vector<uint32_t>& colours = local ? f.localTable : picture.globalTable;
        unsigned minCodeBits = f.minCodeBits;
        if (minCodeBits == 0)
            minCodeBits = colours.empty() ? 8 : std::max(2u, tableSizeBits(colours.size()) + 1);
        out.push_back(static_cast<uint8_t>(minCodeBits));
        const std::vector<uint8_t> data = f.lzwData ? *f.lzwData : lzwEncode(f.indexes, minCodeBits, f.fullTable);
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// A global table of four colours (0x00RRGGBB) for small test pictures: index 0 red, 1 green, 2 blue, 3 white.
inline constexpr uint32_t kGifRed = 0xFF0000, kGifGreen = 0x00FF00, kGifBlue = 0x0000FF, kGifWhite = 0xFFFFFF;
inline const std::vector<uint32_t> kGifFourColours = {kGifRed, kGifGreen, kGifBlue, kGifWhite};

// A frame of one index.
inline GifFrame solidFrame(int left, int top, int width, int height, uint8_t index)
{
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indexes.assign(static_cast<size_t>(width) * static_cast<size_t>(height), index);
    return f;
}

}  // namespace trvtest
