#include "FileAudio.h"

namespace trvserver {

std::unique_ptr<FileAudio> FileAudio::open(const std::string& path, uint8_t qualityIndex, std::string* why)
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
    return std::unique_ptr<FileAudio>(new FileAudio(qualityIndex, std::move(reader)));
}

FileAudio::FileAudio(uint8_t qualityIndex, std::unique_ptr<trv::MediaFileAudioReader> reader)
    : ShowAudio(qualityIndex, CatchUp::OnePiecePerCall)
    , m_reader(std::move(reader))
{
}

void FileAudio::make(std::span<int16_t> samples, uint64_t)
{
    const size_t channels = quality().channels;
    const size_t frames = samples.size() / channels;
    size_t filled = 0;
    bool fromStart = false;
    while (filled < frames && !m_failed) {
        const size_t got = m_reader->read(samples.subspan(filled * channels));
        filled += got;
        if (filled == frames)
            break;
        // The end of the file. Nothing at all from its start would loop here for ever.
        if ((fromStart && got == 0) || !m_reader->rewind()) {
            m_failed = true;
            break;
        }
        fromStart = true;
        ++m_loops;
    }
    // What the file could not give stays silent (ShowAudio hands over zeroed samples), and the stamps go on.
}

}  // namespace trvserver
