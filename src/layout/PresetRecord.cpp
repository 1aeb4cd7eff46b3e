/*
 * Parses the preset record's head and each element's fixed 9-byte header through a PresetReader,
 * giving nullopt when the reader has failed by the end of the reads. The head reader picks one
 * background action from the flags byte. Element payloads are left for the caller to read after
 * each header.
 */
#include "layout/PresetRecord.h"

#include "layout/ElementKind.h"

namespace trv {

namespace {

BackgroundPart readBackgroundPart(PresetReader& reader, uint8_t flags)
{
    BackgroundPart part;
    // The URL flag wins over in-record bytes. An in-record background without the inline flag is a
    // string that is only skipped, so the action stays Keep.
    if (flags & kPresetBackgroundUrl) {
        part.action = BackgroundPart::Action::LoadUrl;
        part.url = reader.cString();
    } else if ((flags & kPresetBackgroundInRecord) && (flags & kPresetInlineBackground)) {
        part.action = BackgroundPart::Action::LoadBytes;
        uint32_t length = reader.le32();
        part.bytes = reader.bytes(length);
    } else if (flags & kPresetBackgroundInRecord) {
        reader.skipCString();
    } else if (flags & kPresetClearBackground) {
        part.action = BackgroundPart::Action::Clear;
    }
    return part;
}

}  // namespace

std::optional<PresetHead> readPresetHead(PresetReader& reader)
{
    PresetHead head;
    head.presetId = reader.le16();
    head.flags = reader.u8();
    if (!(head.flags & kPresetCompact))
        reader.skipCString();  // the title
    head.background = readBackgroundPart(reader, head.flags);
    // One ok() check covers every read above, since a failed reader stays failed.
    if (!reader.ok())
        return std::nullopt;
    return head;
}

std::optional<ElementHeader> readElementHeader(PresetReader& reader)
{
    uint8_t byte = reader.u8();
    ElementHeader header{kindOfByte(byte), indexOfByte(byte), visibleOfByte(byte), {}};
    header.fractions.left = reader.le16();
    header.fractions.right = reader.le16();
    header.fractions.top = reader.le16();
    header.fractions.bottom = reader.le16();
    if (!reader.ok())
        return std::nullopt;
    return header;
}

}  // namespace trv
