#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace trv {

// The embedding tag's name/value pairs. Names match without regard to ASCII case ("KEY", "Key" and "key"
// are one name); a name the tag does not carry reads as the empty string.
class PluginParameters {
public:
    PluginParameters() = default;
    // The browser's arrays; null entries are skipped, and of two equal names the first counts.
    PluginParameters(int16_t count, const char* const* names, const char* const* values);

    // Keeps an earlier value of the same name.
    void add(std::string_view name, std::string_view value);
    const std::string& get(std::string_view name) const;
    bool has(std::string_view name) const;
    size_t size() const { return m_values.size(); }

    // A to Z become a to z; every other byte stays as it is.
    static std::string lowerAscii(std::string_view text);

private:
    std::map<std::string, std::string, std::less<>> m_values;  // by lower-cased name
};

}  // namespace trv
