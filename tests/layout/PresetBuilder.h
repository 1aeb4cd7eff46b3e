#pragma once

#include "layout/LayoutGeometry.h"
#include "layout/PresetRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trv::test {

using Bytes = std::vector<uint8_t>;

// Writes preset records field by field.
class PresetBuilder {
public:
    PresetBuilder(uint8_t flags, uint16_t presetId = 1, const std::string& title = "Show")
    {
        le16(presetId);
        u8(flags);
        if (!(flags & kPresetCompact))
            cString(title);
    }

    PresetBuilder& u8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    PresetBuilder& le16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    PresetBuilder& le32(uint32_t v) { return le16(static_cast<uint16_t>(v)).le16(static_cast<uint16_t>(v >> 16)); }
    PresetBuilder& cString(const std::string& s)
    {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return u8(0);
    }
    PresetBuilder& bytes(const Bytes& b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    // An element header; the payload follows with the other writers.
    PresetBuilder& element(int kind, int index, bool visible, LayoutFractions f)
    {
        u8(static_cast<uint8_t>(kind | (index << 4) | (visible ? 0x80 : 0)));
        return le16(f.left).le16(f.right).le16(f.top).le16(f.bottom);
    }

    Bytes build() const { return m_bytes; }

private:
    Bytes m_bytes;
};

}  // namespace trv::test
