/*
 * Writes a 16-bit PCM WAV file with positioned writes. Samples go after the 44-byte header at
 * their running offset, and writeHeader() rewrites the header's sizes at offset 0 after each
 * append. Any failed write sets m_failed, which stops later appends and format changes.
 */
#include "platform/sound/WavFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace plat {

namespace {

void putLe(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool writeAllAt(int fd, const uint8_t* data, size_t length, off_t offset)
{
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, offset);
        // An interrupted write is retried. A zero-byte write counts as failure, so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

std::unique_ptr<WavFile> WavFile::create(const std::string& path, const SoundFormat& format)
{
    if (!format.valid())
        return nullptr;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<WavFile> file(new WavFile(fd, path, format));
    // On failure the WavFile is destroyed and its descriptor closed; the truncated file stays on
    // disk.
    if (!file->writeHeader())
        return nullptr;
    return file;
}

WavFile::WavFile(int fd, std::string path, const SoundFormat& format)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_format(format)
{
}

WavFile::~WavFile()
{
    ::close(m_fd);
}

bool WavFile::setFormat(const SoundFormat& format)
{
    if (m_dataBytes != 0 || !format.valid() || m_failed)
        return false;
    m_format = format;
    return writeHeader();
}

bool WavFile::append(std::span<const uint8_t> bytes)
{
    if (m_failed)
        return false;
    uint32_t room = kMaxDataBytes - m_dataBytes;
    // Room is rounded down to whole frames, so an append cut at the cap never splits a frame.
    room -= room % m_format.blockAlign();
    size_t length = std::min<size_t>(bytes.size(), room);
    if (!writeAllAt(m_fd, bytes.data(), length, off_t{kHeaderBytes} + m_dataBytes)) {
        m_failed = true;
        return false;
    }
    m_dataBytes += static_cast<uint32_t>(length);
    // False on a header failure even though the samples were written; otherwise false only when
    // bytes were dropped at the cap.
    if (!writeHeader())
        return false;
    return length == bytes.size();
}

bool WavFile::writeHeader()
{
    std::array<uint8_t, kHeaderBytes> h{};
    auto tag = [&](size_t at, const char* fourCc) { std::copy_n(fourCc, 4, h.begin() + at); };
    tag(0, "RIFF");
    // The RIFF size is 36 header bytes plus the data.
    putLe(&h[4], kHeaderBytes - 8 + m_dataBytes, 4);  // everything after this field
    tag(8, "WAVE");
    tag(12, "fmt ");
    putLe(&h[16], 16, 4);  // the size of the PCM format record
    putLe(&h[20], 1, 2);   // integer PCM
    putLe(&h[22], m_format.channels, 2);
    putLe(&h[24], m_format.rateHz, 4);
    putLe(&h[28], m_format.bytesPerSecond(), 4);
    putLe(&h[32], m_format.blockAlign(), 2);
    putLe(&h[34], m_format.bitsPerSample, 2);
    tag(36, "data");
    putLe(&h[40], m_dataBytes, 4);
    if (!writeAllAt(m_fd, h.data(), h.size(), 0)) {
        m_failed = true;
        return false;
    }
    return true;
}

}  // namespace plat
