#include "apps/support/SnapshotPixels.h"

#include "apps/support/HostProcess.h"
#include "platform/Png.h"

#include <optional>
#include <vector>

namespace trvtest {

int pixelsOfColour(const std::string& path, plat::ColorRef colour)
{
    std::string png = readFile(path);
    std::optional<plat::Bitmap> image = plat::png::decode(std::vector<uint8_t>(png.begin(), png.end()));
    if (!image)
        return 0;
    int count = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            count += image->pixel(x, y) == colour;
    return count;
}

}  // namespace trvtest
