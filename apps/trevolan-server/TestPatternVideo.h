#pragma once

#include "ShowVideo.h"

#include <memory>
#include <string>

namespace trvserver {

// The producer's video without a file: the test pattern, and a white flash frame at every whole
// ToneAudio::kBeepEveryMs of the show's stream time, the moment the beeping tone starts a beep.
class TestPatternVideo final : public ShowVideo {
public:
    // Nullptr, and the reason in `why`, when the encoder for size index `sizeIndex` cannot be made.
    static std::unique_ptr<TestPatternVideo> open(uint8_t sizeIndex, std::string* why);

private:
    explicit TestPatternVideo(std::unique_ptr<trv::VideoEncoder> encoder);
    void paint(std::span<uint8_t> pixels, uint64_t frame, uint32_t showMs) override;
};

}  // namespace trvserver
