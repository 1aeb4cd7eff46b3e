#include "media/GifLzw.h"

#include <algorithm>
#include <array>

namespace trv {

namespace {

constexpr uint16_t kNoPrefix = 0xFFFF;

// Reads codes of a given width from the bytes, least significant bit first.
class CodeReader {
public:
    explicit CodeReader(std::span<const uint8_t> data) : m_data(data) {}

    // False when fewer than `bits` bits remain.
    bool read(unsigned bits, unsigned& code)
    {
        while (m_heldBits < bits) {
            if (m_next == m_data.size())
                return false;
            m_held |= uint32_t{m_data[m_next++]} << m_heldBits;
            m_heldBits += 8;
        }
        code = m_held & ((1u << bits) - 1);
        m_held >>= bits;
        m_heldBits -= bits;
        return true;
    }

private:
    std::span<const uint8_t> m_data;
    size_t m_next = 0;
    uint32_t m_held = 0;
    unsigned m_heldBits = 0;
};

// The strings of the table, each as its last index and the entry of the string one shorter.
struct Table {
    std::array<uint16_t, GifLzw::kMaxEntries> prefix;
    std::array<uint8_t, GifLzw::kMaxEntries> suffix;
    std::array<uint8_t, GifLzw::kMaxEntries> first;
    std::array<uint16_t, GifLzw::kMaxEntries> length;
};

}  // namespace

bool GifLzw::decode(std::span<const uint8_t> data, unsigned minCodeBits, std::span<uint8_t> out)
{
    if (minCodeBits < 2 || minCodeBits > 8)
        return false;
    const unsigned clearCode = 1u << minCodeBits;
    const unsigned endCode = clearCode + 1;
    Table table;
    for (unsigned i = 0; i < clearCode; ++i) {
        table.prefix[i] = kNoPrefix;
        table.suffix[i] = static_cast<uint8_t>(i);
        table.first[i] = static_cast<uint8_t>(i);
        table.length[i] = 1;
    }
    unsigned codeBits = minCodeBits + 1;
    unsigned next = clearCode + 2;
    int previous = -1;  // none right after a clear code
    CodeReader reader(data);
    size_t written = 0;

    // Writes a string backwards from its last index; the part past the end of `out` is dropped.
    auto emit = [&](unsigned code) {
        const size_t end = written + table.length[code];
        for (size_t i = end; i-- > written;) {
            if (i < out.size())
                out[i] = table.suffix[code];
            code = table.prefix[code];
        }
        written = std::min(end, out.size());
    };

    unsigned code = 0;
    while (written < out.size() && reader.read(codeBits, code)) {
        if (code == clearCode) {
            codeBits = minCodeBits + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        if (previous < 0) {
            if (code >= clearCode)
                return false;
            emit(code);
            previous = static_cast<int>(code);
            continue;
        }
        // The code may name the entry about to be made (the previous string and its own first index).
        if (code > next || (code == next && next == kMaxEntries))
            return false;
        if (next < kMaxEntries) {
            const auto prev = static_cast<unsigned>(previous);
            table.prefix[next] = static_cast<uint16_t>(prev);
            table.suffix[next] = code == next ? table.first[prev] : table.first[code];
            table.first[next] = table.first[prev];
            table.length[next] = static_cast<uint16_t>(table.length[prev] + 1);
            ++next;
            if (next == (1u << codeBits) && codeBits < kMaxCodeBits)
                ++codeBits;
        }
        emit(code);
        previous = static_cast<int>(code);
    }
    return true;
}

}  // namespace trv
