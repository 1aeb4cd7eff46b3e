/*
 * Records a device's output into numbered WAV files. A process-wide count per path picks each new
 * file's name, and begin() keeps, reformats or replaces the current file when the played format
 * changes.
 */
#include "platform/sound/WavRecorder.h"

#include "platform/sound/SoundVolume.h"

#include <map>
#include <mutex>
#include <utility>

namespace plat {

namespace {

// How many files each path has given out in this process.
std::mutex s_namesMutex;
auto* s_filesPerPath = new std::map<std::string, unsigned>;  // guarded by s_namesMutex

}  // namespace

std::string WavRecorder::numberedPath(const std::string& path, unsigned n)
{
    if (n <= 1)
        return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot at the start or right after a slash begins a name, not an extension. With 2,
    // "show.wav" gives "show-2.wav" and "dir/.wav" gives "dir/.wav-2".
    bool hasExtension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    size_t at = hasExtension ? dot : path.size();
    return path.substr(0, at) + "-" + std::to_string(n) + path.substr(at);
}

std::unique_ptr<WavFile> WavRecorder::createNext(const std::string& path, const SoundFormat& format)
{
    unsigned n;
    {
        std::lock_guard guard(s_namesMutex);
        // The number is taken even when the file cannot be created, so that name is skipped
        // afterwards.
        n = ++(*s_filesPerPath)[path];
    }
    return WavFile::create(numberedPath(path, n), format);
}

std::unique_ptr<WavRecorder> WavRecorder::open(const std::string& path, const SoundFormat& format)
{
    std::unique_ptr<WavFile> file = createNext(path, format);
    if (!file)
        return nullptr;
    return std::unique_ptr<WavRecorder>(new WavRecorder(path, std::move(file)));
}

WavRecorder::WavRecorder(std::string path, std::unique_ptr<WavFile> file)
    : m_path(std::move(path))
    , m_file(std::move(file))
{
    m_paths.push_back(m_file->path());
}

bool WavRecorder::begin(const SoundFormat& format)
{
    if (m_file && m_file->format() == format)
        return true;
    // A file still without samples is reused by rewriting its header.
    if (m_file && m_file->dataBytes() == 0 && m_file->setFormat(format))
        return true;
    // On failure m_file becomes null, and record() writes nothing until a later begin() succeeds.
    m_file = createNext(m_path, format);
    if (!m_file)
        return false;
    m_paths.push_back(m_file->path());
    return true;
}

void WavRecorder::record(std::span<uint8_t> pcm, int32_t volume)
{
    if (!m_file)
        return;
    applyGain(pcm, gainForVolume(volume));
    m_file->append(pcm);
}

}  // namespace plat
