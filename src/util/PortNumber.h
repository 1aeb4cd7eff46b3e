#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trv {

// A port number written as 1 to 5 decimal digits, 1 to 65535 (leading zeros allowed); nothing for any other
// text, signs and blanks included. For ports read from URLs and from devices' answers.
std::optional<uint16_t> parsePortNumber(std::string_view digits);

}  // namespace trv
