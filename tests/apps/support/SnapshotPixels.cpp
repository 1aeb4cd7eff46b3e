/*
 * Reads a PNG the host wrote and answers simple questions about its pixels, decoding the file
 * afresh on each call. A missing or undecodable file gives a sentinel (-1, nullopt or 0) instead
 * of an error, so a caller can keep polling while the file is still being written.
 */
#include "apps/support/SnapshotPixels.h"

#include "apps/support/HostProcess.h"
#include "platform/Png.h"

#include <optional>
#include <vector>

namespace trvtest {

namespace {

std::optional<plat::Bitmap> readPng(const std::string& path)
{
    std::string png = readFile(path);
    return plat::png::decode(std::vector<uint8_t>(png.begin(), png.end()));
}

}  // namespace

double brightShare(const std::string& path, uint8_t minimum)
{
    std::optional<plat::Bitmap> image = readPng(path);
    // An empty image also gives -1, which keeps the division at the end from being by zero.
    if (!image || image->width() * image->height() == 0)
        return -1;
    int count = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const plat::ColorRef c = image->pixel(x, y);
            // Example: with minimum 230, (240, 235, 231) counts as bright and (255, 255, 229) does
            // not.
            count += plat::redOf(c) >= minimum && plat::greenOf(c) >= minimum && plat::blueOf(c) >= minimum;
        }
    return static_cast<double>(count) / (image->width() * image->height());
}

std::optional<plat::ColorRef> pixelAt(const std::string& path, int x, int y)
{
    std::optional<plat::Bitmap> image = readPng(path);
    if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height())
        return std::nullopt;
    return image->pixel(x, y);
}

int pixelsOfColour(const std::string& path, plat::ColorRef colour)
{
    std::optional<plat::Bitmap> image = readPng(path);
    if (!image)
        return 0;
    int count = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            count += image->pixel(x, y) == colour;
    return count;
}

}  // namespace trvtest
