#include "FileVideo.h"

#include <algorithm>

namespace trvserver {

namespace {

constexpr auto kVideo = MediaLoop::Part::Video;
// The encoder takes these without converting them again.
constexpr auto kLayout = trv::PixelLayout::Yuv420p;

}  // namespace

std::unique_ptr<FileVideo> FileVideo::open(const std::string& path, uint8_t sizeIndex,
                                           std::shared_ptr<MediaLoop> loop, std::string* why)
{
    std::unique_ptr<trv::VideoEncoder> encoder = openEncoder(sizeIndex, why);
    if (!encoder)
        return nullptr;
    auto reader = trv::MediaFileVideoReader::open(path, encoder->size().width, encoder->size().height, kLayout, why);
    if (!reader)
        return nullptr;
    return std::unique_ptr<FileVideo>(new FileVideo(std::move(encoder), std::move(reader), std::move(loop)));
}

FileVideo::FileVideo(std::unique_ptr<trv::VideoEncoder> encoder, std::unique_ptr<trv::MediaFileVideoReader> reader,
                     std::shared_ptr<MediaLoop> loop)
    : ShowVideo(std::move(encoder), kLayout)
    , m_reader(std::move(reader))
    , m_loop(std::move(loop))
{
    m_loop->join(kVideo);
}

bool FileVideo::startAgain(uint32_t playStartMs)
{
    m_loop->startPlay(kVideo);
    m_playStartMs = playStartMs;
    m_upcoming.reset();
    m_readerEnded = false;
    // Nothing at all from the start would start the play again and again.
    if (!m_reader->rewind() || !(m_upcoming = m_reader->next())) {
        m_failed = true;
        m_loop->fail(kVideo);
        return false;
    }
    m_playing = true;
    return true;
}

bool FileVideo::catchUp(uint32_t playMs)
{
    while (!m_readerEnded) {
        if (!m_upcoming && !(m_upcoming = m_reader->next())) {
            m_readerEnded = true;
            break;
        }
        if (m_upcoming->timeMs > playMs)
            return true;
        m_shown = std::move(m_upcoming);
        m_upcoming.reset();
    }
    // The last picture is shown for its own duration before the play is over.
    return m_shown && playMs < m_shown->timeMs + m_shown->durationMs;
}

void FileVideo::paint(std::span<uint8_t> pixels, uint64_t, uint32_t showMs)
{
    m_loop->reached(kVideo, showMs);
    if (m_failed)
        return;  // the last picture stays
    std::optional<uint32_t> nextMs = m_loop->nextPlayMs(kVideo);
    if (nextMs && *nextMs <= showMs && !startAgain(*nextMs))
        return;
    if (m_playing && !catchUp(showMs - m_playStartMs)) {
        m_playing = false;
        m_loop->ended(kVideo);
    }
    // Before the file's first picture the show's picture stays black.
    if (m_shown && m_shown->pixels.size() == pixels.size())
        std::copy(m_shown->pixels.begin(), m_shown->pixels.end(), pixels.begin());
}

}  // namespace trvserver
