#pragma once

#include <cstdint>
#include <string_view>

namespace trv {

// The number that the text's leading decimal digits spell, after blanks and one sign, as C's atoi reads it;
// 0 when there are none. A number beyond the 32-bit range gives the nearest end of it.
int32_t decimalPrefix(std::string_view text);

}  // namespace trv
