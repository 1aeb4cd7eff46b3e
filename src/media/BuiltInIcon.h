#pragma once

#include "platform/Bitmap.h"

#include <cstdint>
#include <string>

namespace trv {

// The first frame of the "IMAGES" resource `resourceId` of `module` as an icon: the frame's transparent
// colour becomes transparent. A null bitmap when the resource is missing or does not decode.
plat::Bitmap builtInIcon(const std::string& module, uint32_t resourceId);

}  // namespace trv
