#include "media/MultiPartWriter.h"

#include "media/MultiPartObject.h"
#include "media/MultiPartTestSupport.h"

#include <gtest/gtest.h>

namespace {

using trv::MultiPartObject;

std::vector<uint8_t> objectOf(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return bytes;
}

// Every length around the part size goes over as whole parts and a short last one, and a viewer's assembler
// gets back exactly the object, whichever order the parts arrive in.
TEST(MultiPartWriter, AViewerAssemblesWhatTheProducerSplit)
{
    for (size_t length : {size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{3 * 2048}, size_t{100'000}}) {
        const std::vector<uint8_t> bytes = objectOf(length);
        const auto parts = trv::splitIntoParts(0x13, 0x10, bytes);
        ASSERT_EQ(parts.size(), (length + 2047) / 2048) << length;
        for (size_t p = 0; p < parts.size(); ++p) {
            // The oracle of the part's head, from the tests' own encoding.
            const size_t from = p * 2048;
            const std::vector<uint8_t> data(bytes.begin() + static_cast<long>(from),
                                            bytes.begin() + static_cast<long>(std::min(length, from + 2048)));
            std::vector<uint8_t> expected{0x13};
            const auto part = trvtest::multiPart(0x10, static_cast<uint32_t>(parts.size()), static_cast<uint32_t>(p), data);
            expected.insert(expected.end(), part.begin(), part.end());
            ASSERT_EQ(parts[p], expected) << length << " part " << p;
        }
        MultiPartObject object;
        bool complete = false;
        for (size_t k = parts.size(); k-- > 0;)
            complete = object.addPart(std::span<const uint8_t>(parts[k]).subspan(1), 0);
        ASSERT_TRUE(complete) << length;
        EXPECT_EQ(object.copyBytes(), bytes) << length;
    }
}

TEST(MultiPartWriter, NothingToSendAndAnIdThatWouldNameTheObject)
{
    EXPECT_TRUE(trv::splitIntoParts(0x03, 0x10, {}).empty());
    const std::vector<uint8_t> bytes = objectOf(10);
    const auto parts = trv::splitIntoParts(0x03, 0x11, bytes);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0][1], 0x10) << "bit 0 clear: an unnamed object, complete without a descriptor";
}

}  // namespace
