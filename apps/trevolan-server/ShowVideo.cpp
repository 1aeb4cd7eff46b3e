#include "ShowVideo.h"

#include "media/VideoFrameMessage.h"

namespace trvserver {

ShowVideo::ShowVideo(std::unique_ptr<trv::VideoEncoder> encoder, trv::PixelLayout layout)
    : m_encoder(std::move(encoder))
    , m_layout(layout)
    // 30000 / 1200 is 25 exactly; 30000 / 3333 is 9.0009, and the frames keep to 9 a second of stream time
    // while their VOPs count 3333 units each: viewers time frames by their stamps alone.
    , m_framesPerSecond(static_cast<unsigned>(m_encoder->framesPerSecond()))
    , m_pixels(trv::pictureBytes(layout, m_encoder->size().width, m_encoder->size().height))
{
    trv::fillBlack(m_pixels, layout, size().width, size().height);
}

std::unique_ptr<trv::VideoEncoder> ShowVideo::openEncoder(uint8_t sizeIndex, std::string* why)
{
    return trv::VideoEncoder::open(sizeIndex, kQuantiser, trv::VideoFrameMessage::kMaxVopBytes, why);
}

uint32_t ShowVideo::frameMs(uint64_t frame) const
{
    const uint64_t second = frame / m_framesPerSecond;
    const uint64_t within = frame % m_framesPerSecond;
    return static_cast<uint32_t>(second * 1000 + within * 1000 / m_framesPerSecond);
}

std::vector<std::vector<uint8_t>> ShowVideo::due(uint32_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_startMs = nowMs;
    }
    const uint32_t elapsedMs = nowMs - m_startMs;
    std::vector<std::vector<uint8_t>> out;
    for (unsigned made = 0; made < kMaxFramesPerCall && frameMs(m_frame) <= elapsedMs; ++made) {
        const uint32_t showMs = frameMs(m_frame);
        paint(m_pixels, m_frame, showMs);
        ++m_frame;
        // A frame the encoder could not fit is left out (it counts them); the next one is intra.
        if (std::optional<std::vector<uint8_t>> vop = m_encoder->encode(m_pixels, m_layout))
            out.push_back(trv::VideoFrameMessage::whole(size().index, showMs, *vop));
    }
    return out;
}

}  // namespace trvserver
