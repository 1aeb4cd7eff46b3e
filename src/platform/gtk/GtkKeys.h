#pragma once

#include <cstdint>

namespace plat {

// The virtual-key code of a GDK key value, 0 for keys the viewer has no code for. Letters give their capital
// ('A'..'Z') whatever the case, as Windows' key messages do.
uint32_t virtualKeyOf(unsigned gdkKeyval);

}  // namespace plat
