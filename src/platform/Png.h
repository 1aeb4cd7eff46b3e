#pragma once

#include "platform/Bitmap.h"
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace plat::png {

// Largest picture decodePng accepts, in pixels, so that a small file cannot claim gigabytes.
constexpr uint64_t kMaxDecodedPixels = 64ull * 1024 * 1024;

// PNG bytes of an image surface (ARGB32 or RGB24), or of the part of it inside `part`. nullopt when the
// surface is not an image or the part lies outside it.
std::optional<std::vector<uint8_t>> encode(cairo_surface_t* surface);
std::optional<std::vector<uint8_t>> encode(cairo_surface_t* surface, const Rect& part);
std::optional<std::vector<uint8_t>> encode(const Bitmap& bitmap);
// Writes the PNG to `path` (replaced when it exists); false on any failure.
bool writeFile(cairo_surface_t* surface, const std::string& path);
bool writeFile(const Bitmap& bitmap, const std::string& path);

// Decodes PNG bytes; nullopt for anything that is not a whole, sane PNG.
std::optional<Bitmap> decode(std::span<const uint8_t> bytes);

}  // namespace plat::png
