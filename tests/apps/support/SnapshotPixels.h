#pragma once

#include "platform/Bitmap.h"

#include <string>

namespace trvtest {

// Pixels of `colour` in the PNG the host wrote at `path`; 0 while there is none or it is half written.
int pixelsOfColour(const std::string& path, plat::ColorRef colour);
// The share (0 to 1) of the pixels of the PNG at `path` whose red, green and blue are all at least
// `minimum`; -1 while there is none or it is half written.
double brightShare(const std::string& path, uint8_t minimum);

}  // namespace trvtest
