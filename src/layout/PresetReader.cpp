/*
 * Reads a NUL-terminated string by finding the NUL in the unread record before consuming any byte.
 */
#include "layout/PresetReader.h"

#include <algorithm>

namespace trv {

std::string PresetReader::cString(size_t keepBytes)
{
    if (!ok())
        return {};
    auto rest = m_record.subspan(position());
    auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (nul == rest.end()) {
        fail();
        return {};
    }
    size_t length = static_cast<size_t>(nul - rest.begin());
    // Consumes length + 1 bytes so the NUL goes too, but keeps only the first keepBytes of the
    // text.
    auto text = m_reader.bytes(length + 1).first(std::min(length, keepBytes));
    return std::string(text.begin(), text.end());
}

}  // namespace trv
