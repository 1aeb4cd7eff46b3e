#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trv {

// A whole number written as 1 to `maxDigits` (at most 19) decimal digits, leading zeros allowed, from `min` to
// `max`; nothing for any other text, signs and blanks included. For numbers read from settings and from
// other programs' answers, where nothing but the digits may pass.
std::optional<uint64_t> parseDecimal(std::string_view digits, size_t maxDigits, uint64_t min, uint64_t max);

}  // namespace trv
