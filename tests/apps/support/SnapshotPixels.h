#pragma once

#include "platform/Bitmap.h"

#include <string>

namespace trvtest {

// Pixels of `colour` in the PNG the host wrote at `path`; 0 while there is none or it is half written.
int pixelsOfColour(const std::string& path, plat::ColorRef colour);

}  // namespace trvtest
