/*
 * Collects the embedding tag's name/value arrays into a map keyed by lower-cased name, so a lookup
 * in any ASCII case finds the same entry.
 */
#include "host/PluginParameters.h"

namespace trv {

PluginParameters::PluginParameters(int16_t count, const char* const* names, const char* const* values)
{
    if (!names || !values)
        return;
    for (int16_t i = 0; i < count; ++i) {
        if (names[i])
            add(names[i], values[i] ? values[i] : "");
    }
}

void PluginParameters::add(std::string_view name, std::string_view value)
{
    m_values.emplace(lowerAscii(name), std::string(value));
}

const std::string& PluginParameters::get(std::string_view name) const
{
    // A static empty string lets get hand back a reference for a missing name without allocating.
    static const std::string s_empty;
    auto it = m_values.find(lowerAscii(name));
    return it == m_values.end() ? s_empty : it->second;
}

bool PluginParameters::has(std::string_view name) const { return m_values.count(lowerAscii(name)) != 0; }

std::string PluginParameters::lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace trv
