// A whole video frame as a stream message: kind, size index and whole-frame bit, the due time little-endian,
// then the VOP as it is.
#include "media/VideoFrameMessage.h"

#include <gtest/gtest.h>

namespace {

using trv::VideoFrameMessage;

TEST(VideoFrameMessage, HeadCarriesKindSizeWholeFrameAndDueTime)
{
    struct Case {
        uint8_t sizeIndex;
        uint32_t dueMs;
        std::vector<uint8_t> head;
    };
    const std::vector<uint8_t> vop = {0x00, 0x00, 0x01, 0xB6, 0x55};
    for (const Case& c : {
             Case{0, 0, {0x81, 0x00, 0x00, 0x00, 0x00}},
             Case{1, 5000, {0x91, 0x88, 0x13, 0x00, 0x00}},
             Case{2, 0x01020304, {0xA1, 0x04, 0x03, 0x02, 0x01}},
             Case{7, 0xFFFFFFFF, {0xF1, 0xFF, 0xFF, 0xFF, 0xFF}},
         }) {
        std::vector<uint8_t> expected = c.head;
        expected.insert(expected.end(), vop.begin(), vop.end());
        EXPECT_EQ(VideoFrameMessage::whole(c.sizeIndex, c.dueMs, vop), expected) << int(c.sizeIndex);
    }
    EXPECT_EQ(VideoFrameMessage::whole(0, 40, {}).size(), VideoFrameMessage::kHeadBytes);
    EXPECT_EQ(VideoFrameMessage::kMaxVopBytes + VideoFrameMessage::kHeadBytes, 65535u);
}

}  // namespace
