// Any bytes as a media file the producer plays: refused with a reason, or read as whole frames of sound and
// whole pictures of the size asked for, never more than asked, to its end, and again after a rewind.
#include "FuzzCheck.h"
#include "media/MediaFileAudioReader.h"
#include "media/MediaFileVideoReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

using fuzzcheck::check;

namespace {

void readSound(const std::string& path)
{
    std::string why;
    auto reader = trv::MediaFileAudioReader::open(path, 2, 8000, &why);
    if (!reader) {
        check(!why.empty());
        return;
    }
    constexpr size_t kFrames = 800;
    std::vector<int16_t> piece(2 * kFrames + 1);  // one sample over: only whole frames are filled
    piece.back() = 0x5A5A;
    for (int pass = 0; pass < 2; ++pass) {
        // A minute of sound at most: a file's header may claim any length.
        for (size_t frames = 0; frames < 60 * 8000;) {
            const size_t got = reader->read(piece);
            check(got <= kFrames);
            check(piece.back() == 0x5A5A);
            frames += got;
            if (got < kFrames) {
                check(reader->atEnd());
                break;
            }
        }
        if (!reader->rewind())
            break;
    }
}

void readPictures(const std::string& path, trv::PixelLayout layout)
{
    std::string why;
    auto reader = trv::MediaFileVideoReader::open(path, 128, 96, layout, &why);
    if (!reader) {
        check(!why.empty());
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Some hundred pictures at most: a file's header may claim any number.
        for (int n = 0; n < 300; ++n) {
            std::optional<trv::MediaFileVideoReader::Frame> frame = reader->next();
            if (!frame)
                break;
            check(frame->pixels.size() == trv::pictureBytes(layout, 128, 96));
            check(frame->durationMs > 0);
        }
        if (!reader->rewind())
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as a file with no name to guess the format from.
    static const int fd = ::memfd_create("media", MFD_CLOEXEC);
    check(fd >= 0);
    check(::ftruncate(fd, 0) == 0);
    check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    readSound(path);
    readPictures(path, size % 2 ? trv::PixelLayout::Yuv420p : trv::PixelLayout::Bgr24);
    return 0;
}
