#include "media/BmpDecoder.h"

#include "util/ByteReader.h"

#include <array>

namespace trv {

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kNoCompression = 0;  // BI_RGB

}  // namespace

std::optional<DecodedImage> BmpDecoder::decode(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kHeadersBytes || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    ByteReader in(bytes.subspan(2));
    in.skip(4 + 4);                                   // file size, reserved
    const uint32_t pixelOffset = in.le32();           // from the start of the file
    const uint32_t infoBytes = in.le32();
    const int32_t width = static_cast<int32_t>(in.le32());
    const int32_t signedHeight = static_cast<int32_t>(in.le32());
    in.skip(2);                                       // planes
    const uint16_t bits = in.le16();
    const uint32_t compression = in.le32();
    in.skip(4 + 4 + 4);                               // image size, resolution
    const uint32_t coloursUsed = in.le32();
    if (!in.ok() || infoBytes != kInfoHeaderBytes || compression != kNoCompression)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return std::nullopt;
    // A positive height stores the rows bottom-up, a negative one top-down.
    const int64_t height = signedHeight < 0 ? -int64_t{signedHeight} : int64_t{signedHeight};
    const bool bottomUp = signedHeight > 0;
    if (!DecodedImage::sizeAllowed(width, height))
        return std::nullopt;

    // The colour table follows the headers; a table shorter than 2^bits (colours used) leaves the rest black.
    std::array<uint32_t, 256> palette{};
    size_t tableEntries = 0;
    if (bits < 24) {
        tableEntries = size_t{1} << bits;
        if (coloursUsed != 0 && coloursUsed < tableEntries)
            tableEntries = coloursUsed;
        const size_t tableEnd = kHeadersBytes + 4 * tableEntries;
        if (tableEnd > bytes.size())
            return std::nullopt;
        for (size_t i = 0; i < tableEntries; ++i) {
            const uint8_t* entry = bytes.data() + kHeadersBytes + 4 * i;  // blue, green, red, reserved
            palette[i] = DecodedImage::rgbWord(entry[2], entry[1], entry[0]);
        }
    }
    // Pixels may not overlap the headers or the table, and every row must be there (the last without its
    // padding).
    if (pixelOffset < kHeadersBytes + 4 * tableEntries || pixelOffset > bytes.size())
        return std::nullopt;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (stride * static_cast<uint64_t>(height - 1) + rowBytes > bytes.size() - pixelOffset)
        return std::nullopt;

    DecodedImage image;
    image.width = width;
    image.height = static_cast<int>(height);
    PictureFrame& frame = image.frames.emplace_back();
    frame.pixels.resize(image.pixelCount());
    const uint8_t* pixels = bytes.data() + pixelOffset;
    for (int y = 0; y < image.height; ++y) {
        const int stored = bottomUp ? image.height - 1 - y : y;
        const uint8_t* row = pixels + stride * static_cast<uint64_t>(stored);
        uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (bits == 24) {
            for (int x = 0; x < width; ++x, row += 3)
                out[x] = DecodedImage::rgbWord(row[2], row[1], row[0]);
            continue;
        }
        // Indexes are packed from the most significant bits of each byte.
        const unsigned perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
            const unsigned shift = 8 - bits * (static_cast<unsigned>(x) % perByte + 1);
            out[x] = palette[(row[static_cast<unsigned>(x) / perByte] >> shift) & mask];
        }
    }
    return image;
}

}  // namespace trv
