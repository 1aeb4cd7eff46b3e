#pragma once

#include "layout/LayoutGeometry.h"
#include "layout/PresetReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The layout of the preset record: its head (id, flags, title, background part) and the 9-byte header of each
// element record. The payloads that follow the headers are read by the elements (PresetPayloads.h).
namespace trv {

// Flags byte of the record.
constexpr uint8_t kPresetCompact = 0x01;           // producer-only items are left out
constexpr uint8_t kPresetInlineBackground = 0x02;  // with kPresetBackgroundInRecord: picture bytes follow
constexpr uint8_t kPresetBackgroundUrl = 0x04;
constexpr uint8_t kPresetBackgroundInRecord = 0x08;
constexpr uint8_t kPresetClearBackground = 0x10;

constexpr size_t kElementHeaderBytes = 9;

// What the record asks of every payload reader besides the bytes.
struct PayloadContext {
    bool inlineBackground = false;
    bool compact = false;
    uint16_t presetId = 0;
};

struct BackgroundPart {
    enum class Action {
        Keep,       // nothing said, or a string the viewer skips
        LoadUrl,    // load `url`, scaled to the main view
        LoadBytes,  // `bytes` (JPEG or GIF) become the picture
        Clear,      // clear a picture that is held
    };
    Action action = Action::Keep;
    std::string url;
    std::span<const uint8_t> bytes;  // inside the record
};

struct PresetHead {
    uint16_t presetId = 0;
    uint8_t flags = 0;
    BackgroundPart background;

    PayloadContext payloadContext() const
    {
        return {(flags & kPresetInlineBackground) != 0, (flags & kPresetCompact) != 0, presetId};
    }
};

// Reads the head; the reader stands at the first element record afterwards. nullopt when the head runs past
// the end of the record.
std::optional<PresetHead> readPresetHead(PresetReader& reader);

struct ElementHeader {
    int kind = 0;
    int index = 0;
    bool visible = false;
    LayoutFractions fractions;
};

// nullopt when fewer than 9 bytes remain.
std::optional<ElementHeader> readElementHeader(PresetReader& reader);

}  // namespace trv
