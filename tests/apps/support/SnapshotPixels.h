#pragma once

#include "platform/Bitmap.h"

#include <optional>
#include <string>

namespace trvtest {

// Pixels of `colour` in the PNG the host wrote at `path`; 0 while there is none or it is half written.
int pixelsOfColour(const std::string& path, plat::ColorRef colour);
// The colour at (x, y) of the PNG at `path`; none while there is none, it is half written or smaller.
std::optional<plat::ColorRef> pixelAt(const std::string& path, int x, int y);
// The share (0 to 1) of the pixels of the PNG at `path` whose red, green and blue are all at least
// `minimum`; -1 while there is none or it is half written.
double brightShare(const std::string& path, uint8_t minimum);

}  // namespace trvtest
