/*
 * Feeds a show's sound from a media file, read at the channel count and rate of the chosen audio
 * quality, and keeps it in step with a MediaLoop that may be shared with the file's pictures. open
 * resolves the quality and the reader, and gives the audio a repeating loop of its own when none
 * is passed. make fills each block: it reports progress to the loop, stays silent until a pending
 * play's first frame, rewinds through startAgain when a new play begins, and tells the loop when
 * the reader runs dry. A failed rewind, or a play that gives nothing from its start, marks the
 * sound failed and leaves it silent.
 */
#include "FileAudio.h"

namespace trvserver {

std::unique_ptr<FileAudio> FileAudio::open(const std::string& path, uint8_t qualityIndex, std::string* why,
                                           std::shared_ptr<MediaLoop> loop)
{
    const trv::VorbisQuality* quality = trv::VorbisQuality::find(qualityIndex);
    if (!quality) {
        if (why)
            *why = "audio quality " + std::to_string(qualityIndex) + " has no format";
        return nullptr;
    }
    auto reader = trv::MediaFileAudioReader::open(path, quality->channels, quality->rateHz, why);
    if (!reader)
        return nullptr;
    if (!loop)
        loop = std::make_shared<MediaLoop>(MediaLoop::Repeat::Yes);
    return std::unique_ptr<FileAudio>(new FileAudio(qualityIndex, std::move(reader), std::move(loop)));
}

FileAudio::FileAudio(uint8_t qualityIndex, std::unique_ptr<trv::MediaFileAudioReader> reader,
                     std::shared_ptr<MediaLoop> loop)
    : ShowAudio(qualityIndex, CatchUp::OnePiecePerCall)
    , m_reader(std::move(reader))
    , m_loop(std::move(loop))
{
    m_loop->join(MediaLoop::Part::Audio);
}

uint32_t FileAudio::msOf(uint64_t frame) const
{
    // Truncates, the counterpart of frameOf's rounding up.
    return static_cast<uint32_t>(frame * 1000 / quality().rateHz);
}

uint64_t FileAudio::frameOf(uint32_t ms) const
{
    // Rounds up so a play never starts on a frame before its ms, e.g. at 44100 Hz, 1 ms is 44.1
    // frames and maps to frame 45.
    return (uint64_t{ms} * quality().rateHz + 999) / 1000;
}

bool FileAudio::startAgain()
{
    m_loop->startPlay(MediaLoop::Part::Audio);
    ++m_loops;
    if (!m_reader->rewind()) {
        m_failed = true;
        m_loop->fail(MediaLoop::Part::Audio);
        return false;
    }
    m_playing = true;
    return true;
}

void FileAudio::make(std::span<int16_t> samples, uint64_t firstFrame)
{
    constexpr auto kAudio = MediaLoop::Part::Audio;
    const size_t channels = quality().channels;
    const size_t frames = samples.size() / channels;
    size_t filled = 0;
    bool fromStart = false;
    // What the file does not give stays silent (ShowAudio hands over zeroed samples), and the stamps go on.
    while (filled < frames && !m_failed) {
        const uint64_t at = firstFrame + filled;
        m_loop->reached(kAudio, msOf(at));
        if (std::optional<uint32_t> nextMs = m_loop->nextPlayMs(kAudio)) {
            const uint64_t startFrame = frameOf(*nextMs);
            if (startFrame > at) {
                // Silence up to the next play's first frame, or to the end of the block if that
                // frame lies beyond it.
                filled = static_cast<size_t>(std::min<uint64_t>(frames, startFrame - firstFrame));
                continue;
            }
            if (!startAgain())
                break;
            fromStart = true;
        }
        if (!m_playing)
            break;
        const size_t got = m_reader->read(samples.subspan(filled * channels));
        filled += got;
        if (filled == frames)
            break;
        // The end of the play. Nothing at all from its start would loop here for ever.
        m_playing = false;
        if (fromStart && got == 0) {
            m_failed = true;
            m_loop->fail(kAudio);
            break;
        }
        m_loop->reached(kAudio, msOf(firstFrame + filled));
        m_loop->ended(kAudio);
    }
    // Reports the whole block, including the silent rest after a failure or a break.
    m_loop->reached(kAudio, msOf(firstFrame + frames));
}

}  // namespace trvserver
