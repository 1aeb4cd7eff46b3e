#include "ShowMedia.h"

#include "layout/ElementKind.h"
#include "layout/LayoutGeometry.h"
#include "layout/PresetRecord.h"
#include "util/ByteWriter.h"

namespace trvserver {

ShowMedia::ShowMedia(std::unique_ptr<ShowAudio> audio, std::unique_ptr<ShowVideo> video, ShowPictures pictures)
    : m_audio(std::move(audio))
    , m_video(std::move(video))
    , m_pictures(std::move(pictures))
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
    for (auto& message : m_pictures.due(nowMs))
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
    // Compact: no title, and no producer-only bytes in the element payloads (the video element's is then empty).
    std::vector<uint8_t> record{static_cast<uint8_t>(kLayoutId), static_cast<uint8_t>(kLayoutId >> 8),
                                static_cast<uint8_t>(trv::kPresetCompact | m_pictures.presetFlags())};
    m_pictures.writeBackground(record);
    if (hasVideo()) {
        const uint16_t right = m_pictures.pictures().empty() ? trv::kFractionMax : trv::kFractionMax * 3 / 4;
        const size_t at = record.size();
        record.resize(at + trv::kElementHeaderBytes);
        trv::ByteWriter writer(std::span<uint8_t>(record).subspan(at));
        writer.u8(trv::elementByte(static_cast<int>(trv::ElementKind::Video), 0, true));
        // Left, right, top and bottom.
        for (uint16_t edge : {uint16_t{0}, right, uint16_t{0}, uint16_t{trv::kFractionMax}})
            writer.le16(edge);
    }
    m_pictures.writeElements(record);
    return record;
}

}  // namespace trvserver
