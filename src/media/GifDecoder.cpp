/*
 * Walks a GIF's blocks in order and turns each image block into one full-screen frame of a
 * DecodedImage. The screen size and global table come first, with a grey ramp when no global table
 * exists. Graphic control extensions set a GraphicControl that holds for every later frame until
 * replaced. Each image's joined sub-blocks go through GifLzw, and addFrame paints the indexes over
 * a copy of the previous frame.
 */
#include "media/GifDecoder.h"

#include "media/GifLzw.h"
#include "util/ByteReader.h"

#include <array>
#include <vector>

namespace trv {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparencyFlag = 0x01;

// Entries past `count` stay black, so any 8-bit index can be looked up without a bounds check.
struct ColourTable {
    std::array<uint32_t, 256> rgb{};  // 0x00RRGGBB; entries past `count` are black
    size_t count = 0;
};

// The last graphic control extension read; while `seen` is false, frames get no duration or
// transparency.
struct GraphicControl {
    bool seen = false;
    uint8_t packed = 0;
    uint16_t delayCs = 0;
    uint8_t transparentIndex = 0;
};

// Stands in for a missing global table: index i maps to grey level i.
ColourTable greyRamp()
{
    ColourTable table;
    for (size_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        table.rgb[i] = DecodedImage::rgbWord(v, v, v);
    }
    table.count = 256;
    return table;
}

// The table of 2^((packed & 7) + 1) entries (red, green, blue) that a colour-table flag announces.
bool readColourTable(ByteReader& in, uint8_t packed, ColourTable& table)
{
    // Reset first so a short table leaves black past its count; a size field of 0 gives 2 entries,
    // 7 gives 256.
    table = ColourTable{};
    table.count = size_t{2} << (packed & 7);
    const std::span<const uint8_t> entries = in.bytes(3 * table.count);
    if (!in.ok())
        return false;
    for (size_t i = 0; i < table.count; ++i)
        table.rgb[i] = DecodedImage::rgbWord(entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]);
    return true;
}

// Sub-blocks up to the zero-length one, appended to `joined` when given. False when the data ends first.
bool readSubBlocks(ByteReader& in, std::vector<uint8_t>* joined)
{
    for (;;) {
        // Each sub-block is a length byte and that many bytes; a length of 0 ends the chain.
        const uint8_t length = in.u8();
        if (!in.ok())
            return false;
        if (length == 0)
            return true;
        const std::span<const uint8_t> block = in.bytes(length);
        if (!in.ok())
            return false;
        if (joined)
            joined->insert(joined->end(), block.begin(), block.end());
    }
}

// The stored rows in the order the four interlace passes give them.
std::vector<int> interlacedRows(int height)
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(height));
    // For height 10 the stored rows land on screen rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

struct FrameDescriptor {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
};

// Draws the frame's indexes through its table into a full picture of the screen and appends it.
void addFrame(DecodedImage& image, const FrameDescriptor& d, const std::vector<uint8_t>& indexes,
              const ColourTable& table, const GraphicControl& control)
{
    PictureFrame frame;
    if (control.seen) {
        // A delay of 7 hundredths gives 70 ms; 0 gives kZeroDelayMs.
        frame.durationMs = control.delayCs == 0 ? GifDecoder::kZeroDelayMs : control.delayCs * 10u;
        // A transparent index past the table's count gives no transparent colour.
        if ((control.packed & kTransparencyFlag) && control.transparentIndex < table.count)
            frame.transparent = DecodedImage::fromRgbWord(table.rgb[control.transparentIndex]);
    }
    // A frame as large as the screen is placed at the origin whatever its stated position.
    const bool wholeScreen = d.width == image.width && d.height == image.height;
    const int left = wholeScreen ? 0 : d.left;
    const int top = wholeScreen ? 0 : d.top;
    // A full-screen frame overwrites every pixel; the first partial frame starts black, a later
    // one from the previous frame.
    if (wholeScreen)
        frame.pixels.resize(image.pixelCount());
    else if (image.frames.empty())
        frame.pixels.assign(image.pixelCount(), 0);
    else
        frame.pixels = image.frames.back().pixels;
    const std::vector<int> rows = d.interlaced ? interlacedRows(d.height) : std::vector<int>{};
    for (int stored = 0; stored < d.height; ++stored) {
        const int y = top + (d.interlaced ? rows[static_cast<size_t>(stored)] : stored);
        if (y >= image.height)
            continue;
        const uint8_t* in = indexes.data() + static_cast<size_t>(stored) * static_cast<size_t>(d.width);
        uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        // Clips on the right; a left offset past the screen makes this negative and the row writes
        // nothing.
        const int right = std::min(d.width, image.width - left);
        for (int x = 0; x < right; ++x)
            out[left + x] = table.rgb[in[x]];
    }
    image.frames.push_back(std::move(frame));
}

}  // namespace

std::optional<DecodedImage> GifDecoder::decode(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kMinBytes || bytes[0] != 'G' || bytes[1] != 'I')
        return std::nullopt;
    ByteReader in(bytes.subspan(6));  // the rest of the signature and the version are not checked
    DecodedImage image;
    image.width = in.le16();
    image.height = in.le16();
    const uint8_t screenPacked = in.u8();
    in.skip(2);  // background colour index, pixel aspect ratio
    if (!DecodedImage::sizeAllowed(image.width, image.height))
        return std::nullopt;
    ColourTable global = greyRamp();
    if ((screenPacked & kColourTableFlag) && !readColourTable(in, screenPacked, global))
        return std::nullopt;

    GraphicControl control;
    std::vector<uint8_t> data;
    std::vector<uint8_t> indexes;
    while (in.remaining() > 0) {
        const uint8_t introducer = in.u8();
        if (introducer == kTrailer)
            break;
        if (introducer == kExtensionIntroducer) {
            const uint8_t label = in.u8();
            data.clear();
            // Only a graphic control extension's bytes are kept; other extensions are skipped
            // block by block. The parsed control stays in force for every later frame.
            if (!in.ok() || !readSubBlocks(in, label == kGraphicControlLabel ? &data : nullptr))
                return std::nullopt;
            // packed byte, delay (hundredths, little-endian), transparent colour index
            if (label == kGraphicControlLabel && data.size() >= 4)
                control = {true, data[0], static_cast<uint16_t>(data[1] | data[2] << 8), data[3]};
            continue;
        }
        if (introducer != kImageSeparator)
            continue;

        FrameDescriptor d;
        d.left = in.le16();
        d.top = in.le16();
        d.width = in.le16();
        d.height = in.le16();
        const uint8_t packed = in.u8();
        d.interlaced = packed & kInterlaceFlag;
        ColourTable local;
        if (!in.ok() || ((packed & kColourTableFlag) && !readColourTable(in, packed, local)))
            return std::nullopt;
        const uint8_t minCodeBits = in.u8();
        data.clear();
        if (!in.ok() || !readSubBlocks(in, &data))
            return std::nullopt;
        // A frame larger than the screen is dropped unread; the next block may still give a picture.
        if (d.width > image.width || d.height > image.height)
            continue;
        // A frame that would pass the frame or total-pixel limit fails the whole decode, before
        // its index buffer is sized.
        if (!image.roomForFrame())
            return std::nullopt;
        // Indexes start at 0, so pixels the LZW data does not reach take colour 0 of the table.
        indexes.assign(static_cast<size_t>(d.width) * static_cast<size_t>(d.height), 0);
        if (!GifLzw::decode(data, minCodeBits, indexes))
            return std::nullopt;
        // A local table applies to this frame only.
        addFrame(image, d, indexes, (packed & kColourTableFlag) ? local : global, control);
    }
    // Data with no usable frame, such as only oversized ones, gives no picture.
    if (image.frames.empty())
        return std::nullopt;
    return image;
}

}  // namespace trv
