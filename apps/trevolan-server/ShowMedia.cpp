#include "ShowMedia.h"

#include "layout/ElementKind.h"
#include "layout/LayoutGeometry.h"
#include "layout/PresetRecord.h"
#include "util/ByteWriter.h"

namespace trvserver {

ShowMedia::ShowMedia(std::unique_ptr<ShowAudio> audio, std::unique_ptr<ShowVideo> video)
    : m_audio(std::move(audio))
    , m_video(std::move(video))
{
}

uint32_t ShowMedia::showFlags() const
{
    return (hasSound() ? kFlagSound : 0) | (hasVideo() ? kFlagVideo : 0);
}

std::vector<std::vector<uint8_t>> ShowMedia::due(uint32_t nowMs)
{
    std::vector<std::vector<uint8_t>> out;
    if (m_audio)
        out = m_audio->due(nowMs);
    if (m_video)
        for (auto& message : m_video->due(nowMs))
            out.push_back(std::move(message));
    // The writer holds the last packets until a message is full: at the end they go out as they are.
    if (m_audio && finished())
        for (auto& message : m_audio->finish())
            out.push_back(std::move(message));
    return out;
}

bool ShowMedia::finished() const
{
    return (m_audio && m_audio->finished()) || (m_video && m_video->finished());
}

std::vector<uint8_t> ShowMedia::presetRecord() const
{
    constexpr uint16_t kLayoutId = 1;
    std::vector<uint8_t> record(hasVideo() ? 3 + trv::kElementHeaderBytes : 3);
    trv::ByteWriter writer(record);
    writer.le16(kLayoutId);
    // Compact: no title, and no producer-only bytes in the element payloads (the video element's is then empty).
    writer.u8(trv::kPresetCompact);
    if (hasVideo()) {
        writer.u8(trv::elementByte(static_cast<int>(trv::ElementKind::Video), 0, true));
        // Left, right, top and bottom: the whole layout.
        for (uint16_t edge : {uint16_t{0}, uint16_t{trv::kFractionMax}, uint16_t{0}, uint16_t{trv::kFractionMax}})
            writer.le16(edge);
    }
    return record;
}

}  // namespace trvserver
