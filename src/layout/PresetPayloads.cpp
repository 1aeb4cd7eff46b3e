/*
 * Reads each element kind's payload from a preset record at fixed positions. Each reader pulls its
 * fields through PresetReader and returns reader.ok() at the end, so a short record shows up in
 * the return value even after some fields have been set. The compact form of the context leaves
 * out the producer-only bytes of some kinds. skipPayload runs a throwaway instance of the same
 * reader, so a skipped payload consumes the same bytes that a kept one would.
 */
#include "layout/PresetPayloads.h"

#include "layout/ElementKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace trv {

bool AudioPayload::read(PresetReader& reader, int index, const PayloadContext& context)
{
    if (index == 0) {
        // In the full form the producer-only bytes come before the options byte.
        if (!context.compact)
            reader.skip(kAudioFullFormBytes);
        options = reader.u8();
    }
    return reader.ok();
}

bool VideoPayload::read(PresetReader& reader, int, const PayloadContext& context)
{
    // In the compact form the video payload is empty.
    if (!context.compact)
        reader.skip(kVideoFullFormBytes);
    return reader.ok();
}

bool PollPayload::read(PresetReader& reader, int index, const PayloadContext&)
{
    if (index == 0) {
        barColour = reader.le32();
        displayStyle = reader.u8();
        pollNumber = reader.u8();
    }
    return reader.ok();
}

bool PicturePayload::read(PresetReader& reader, int, const PayloadContext&)
{
    // Clearing first means a reused payload keeps no URL or bytes from an earlier record.
    url.clear();
    bytes.clear();
    flags = reader.u8();
    // Only the first of the three flags that is set decides what follows. With flags 0x05, for
    // example, only the URL is read. kVolumeMeter adds no bytes.
    if (flags & kFromUrl) {
        url = reader.cString();
    } else if (flags & kSkippedString) {
        reader.skipCString();
    } else if (flags & kInlineBytes) {
        uint32_t length = reader.le32();
        auto data = reader.bytes(length);
        bytes.assign(data.begin(), data.end());
    }
    return reader.ok();
}

bool TextPayload::read(PresetReader& reader, int, const PayloadContext&)
{
    red = reader.u8();
    green = reader.u8();
    blue = reader.u8();
    opacity = reader.u8();
    fontFraction = reader.le16();
    textTemplate = reader.cString(kPresetTextMaxBytes);
    return reader.ok();
}

ClipKind clipKindOfName(const std::string& name)
{
    // Only the last three characters count, case-folded, and the dot is not checked: "CLIP.JPG" is
    // a picture, "x.wav" a movie, and anything shorter than four characters is unsupported.
    if (name.size() < 4)
        return ClipKind::Unsupported;
    std::string ending = name.substr(name.size() - 3);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 3> kPictures = {"gif", "jpg", "bmp"};
    static constexpr std::array<std::string_view, 7> kMovies = {"mpg", "mpa", "mpv", "dat", "avi", "mov", "wav"};
    if (std::find(kPictures.begin(), kPictures.end(), ending) != kPictures.end())
        return ClipKind::Picture;
    if (std::find(kMovies.begin(), kMovies.end(), ending) != kMovies.end())
        return ClipKind::Movie;
    return ClipKind::Unsupported;
}

bool PlayerPayload::read(PresetReader& reader, int, const PayloadContext&)
{
    clips.clear();
    flags = reader.u8();
    // clipCount stays as the record gives it, even when fewer clips end up in clips.
    clipCount = reader.le32();
    // Every clip takes at least two bytes, so a count larger than the record ends at its end.
    for (uint32_t i = 0; i < clipCount && reader.ok(); ++i) {
        PlayerClipEntry clip;
        clip.type = reader.u8();
        clip.name = reader.cString();
        // A type-0 entry still consumes its type byte and name, but it reads no duration and is
        // not kept.
        if (clip.type == 0)
            continue;
        clip.kind = clipKindOfName(clip.name);
        // A picture clip reads its duration even when it cannot be created.
        if (clip.kind == ClipKind::Picture)
            clip.durationMs = reader.le32();
        // A clip is kept only if all of its fields were read.
        if (reader.ok())
            clips.push_back(std::move(clip));
    }
    return reader.ok();
}

bool FileListPayload::read(PresetReader& reader, int, const PayloadContext& context)
{
    if (!context.compact) {
        // In the full form the payload is a count followed by that many strings, all skipped.
        uint32_t count = reader.le32();
        for (uint32_t i = 0; i < count && reader.ok(); ++i)
            reader.skipCString();
    }
    return reader.ok();
}

bool PathPayload::read(PresetReader& reader, int, const PayloadContext& context)
{
    if (!context.compact) {
        // In the full form one byte and a string are skipped.
        reader.skip(1);
        reader.skipCString();
    }
    return reader.ok();
}

bool ChatSettingsPayload::read(PresetReader& reader, int index, const PayloadContext&)
{
    if (index == 0) {
        flags = reader.u8();
        // The flag byte and two three-byte colours make up the kBytes = 7 bytes of part 0.
        reader.copyTo(textColour);
        reader.copyTo(backColour);
    }
    return reader.ok();
}

bool LinkPayload::read(PresetReader& reader, int, const PayloadContext&)
{
    url = reader.cString(kPresetTextMaxBytes);
    // Any nonzero byte means the link opens in a new window.
    newWindow = reader.u8() != 0;
    return reader.ok();
}

namespace {

template <class Payload>
bool skipAs(PresetReader& reader, int index, const PayloadContext& context)
{
    // The values read are dropped with the local payload; only the reader's position and state
    // remain.
    Payload payload;
    return payload.read(reader, index, context);
}

}  // namespace

bool skipPayload(PresetReader& reader, int kind, int index, const PayloadContext& context)
{
    switch (static_cast<ElementKind>(kind)) {
    case ElementKind::Audio: return skipAs<AudioPayload>(reader, index, context);
    case ElementKind::Video: return skipAs<VideoPayload>(reader, index, context);
    case ElementKind::Poll: return skipAs<PollPayload>(reader, index, context);
    case ElementKind::Picture: return skipAs<PicturePayload>(reader, index, context);
    case ElementKind::Text:
    case ElementKind::TextBank2: return skipAs<TextPayload>(reader, index, context);
    case ElementKind::Player: return skipAs<PlayerPayload>(reader, index, context);
    case ElementKind::FileList: return skipAs<FileListPayload>(reader, index, context);
    case ElementKind::Path: return skipAs<PathPayload>(reader, index, context);
    case ElementKind::Chat: return skipAs<ChatSettingsPayload>(reader, index, context);
    case ElementKind::Link: return skipAs<LinkPayload>(reader, index, context);
    // Kinds without a payload consume nothing, so the result is simply the reader's current state.
    case ElementKind::Desktop:
    case ElementKind::Button:
    case ElementKind::ButtonBank2:
    case ElementKind::Unknown:
    case ElementKind::End: break;
    }
    return reader.ok();
}

}  // namespace trv
