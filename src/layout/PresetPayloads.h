#pragma once

#include "layout/PresetReader.h"
#include "layout/PresetRecord.h"
#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What each element kind carries in its preset payload. Each `read` consumes exactly the kind's payload for
// the element's index (and nothing for indexes without one) and returns false when the payload runs past the
// end of the record. The element classes of the kinds keep these values; the positions are fixed here so
// that every record is read at the right place whichever class presents the element.
namespace trv {

// Producer-only bytes that the full form carries.
constexpr size_t kAudioFullFormBytes = 12;
constexpr size_t kVideoFullFormBytes = 5;
// Longest text and URL kept from a record.
constexpr size_t kPresetTextMaxBytes = 259;

// Kind 0. Index 0: the audio options; the "Mute" buttons (1..7) carry nothing.
struct AudioPayload {
    static constexpr uint8_t kMeterColour = 0x01;
    static constexpr uint8_t kMeterThin = 0x02;
    uint8_t options = 0;
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 1.
struct VideoPayload {
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 2. Index 0, the result display: bar colour, display style and poll number; the choices carry nothing.
struct PollPayload {
    plat::ColorRef barColour = 0;
    uint8_t displayStyle = 0;
    uint8_t pollNumber = 0;
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 3.
struct PicturePayload {
    static constexpr uint8_t kFromUrl = 0x01;
    static constexpr uint8_t kSkippedString = 0x02;
    static constexpr uint8_t kInlineBytes = 0x04;
    static constexpr uint8_t kVolumeMeter = 0x08;
    uint8_t flags = 0;
    std::string url;             // with kFromUrl
    std::vector<uint8_t> bytes;  // with kInlineBytes (and neither flag before it)
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kinds 4 and 5.
struct TextPayload {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t opacity = 0;       // value / 255
    uint16_t fontFraction = 0;  // of the main view's client height
    std::string textTemplate;  // at most 259 bytes
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 7. The clip kind follows from the last three letters of the name.
enum class ClipKind { Picture, Movie, Unsupported };
ClipKind clipKindOfName(const std::string& name);

struct PlayerClipEntry {
    uint8_t type = 0;
    std::string name;
    ClipKind kind = ClipKind::Unsupported;
    uint32_t durationMs = 0;  // picture clips only
};

struct PlayerPayload {
    static constexpr uint8_t kLoop = 0x01;
    static constexpr uint8_t kStopped = 0x02;
    uint8_t flags = 0;
    uint32_t clipCount = 0;              // as the record gives it
    std::vector<PlayerClipEntry> clips;  // the clips of a type other than 0, in order
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 8.
struct FileListPayload {
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 9.
struct PathPayload {
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 10. Part 0 carries the chat settings; the other parts nothing.
struct ChatSettingsPayload {
    static constexpr size_t kBytes = 7;
    static constexpr uint8_t kPresencePacing = 0x02;
    static constexpr uint8_t kNoPrivateMessages = 0x04;
    static constexpr uint8_t kInputOnTop = 0x08;
    uint8_t flags = 0;
    std::array<uint8_t, 3> textColour{};  // as the record carries them
    std::array<uint8_t, 3> backColour{};
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kind 13.
struct LinkPayload {
    std::string url;  // at most 259 bytes
    bool newWindow = false;
    bool read(PresetReader& reader, int index, const PayloadContext& context);
};

// Kinds without a payload (6, 11, 12, 14, 15).
struct EmptyPayload {
    bool read(PresetReader& reader, int index, const PayloadContext& context) { return reader.ok(); }
};

// Reads and drops the payload of (kind, index), for a record whose element could not take it.
bool skipPayload(PresetReader& reader, int kind, int index, const PayloadContext& context);

}  // namespace trv
