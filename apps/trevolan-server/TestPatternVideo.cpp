#include "TestPatternVideo.h"

#include "TestPattern.h"
#include "ToneAudio.h"

namespace trvserver {

std::unique_ptr<TestPatternVideo> TestPatternVideo::open(uint8_t sizeIndex, std::string* why)
{
    std::unique_ptr<trv::VideoEncoder> encoder = openEncoder(sizeIndex, why);
    if (!encoder)
        return nullptr;
    return std::unique_ptr<TestPatternVideo>(new TestPatternVideo(std::move(encoder)));
}

TestPatternVideo::TestPatternVideo(std::unique_ptr<trv::VideoEncoder> encoder)
    : ShowVideo(std::move(encoder), trv::PixelLayout::Bgr24)
{
}

void TestPatternVideo::paint(std::span<uint8_t> pixels, uint64_t frame, uint32_t showMs)
{
    // Every whole second has a frame of its own (ShowVideo::frameMs), so no beep goes without its flash.
    const bool flash = showMs % ToneAudio::kBeepEveryMs == 0;
    TestPattern::paint(pixels, size().width, size().height, frame,
                       flash ? TestPattern::Frame::Flash : TestPattern::Frame::Pattern);
}

}  // namespace trvserver
