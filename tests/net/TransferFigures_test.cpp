#include "net/TransferFigures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace trv {
namespace {

TEST(TransferFigures, FormatAmount)
{
    struct Case {
        uint64_t value;
        int scaleIndex, width, precision;
        const char* unit;
        const char* text;
    };
    const Case cases[] = {
        {123'456, 1, 1, 3, "B", "0.118 MB"},      // 123456 >= 10, 120 >= 10, 0 < 10
        {120'000, 3, 3, 1, "bps", "117.2 Kbps"},  // 120000 >= 1000, 117 < 1000
        {0, 1, 1, 3, "B", "0.000  B"},            // no prefix leaves a space
        {0, 0, 1, 0, "B", "0  B"},
        {9, 1, 1, 3, "B", "9.000  B"},            // under the threshold
        {999, 3, 3, 1, "bps", "999.0  bps"},
        {1000, 3, 3, 1, "bps", "1.0 Kbps"},
        {1, 0, 1, 2, "B", "0.00 KB"},             // threshold 1 shifts anything above zero
        {99'999, 5, 8, 2, "B", "99999.00  B"},
        {100'000, 5, 8, 2, "B", "   97.66 KB"},
        {1'048'576, 2, 1, 1, "B", "1.0 MB"},
        {10, -3, 1, 0, "B", "0 KB"},              // out-of-range scale takes the nearest end
        {10, 99, 1, 0, "B", "10  B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAmount(c.value, c.scaleIndex, c.width, c.precision, c.unit), c.text)
            << c.value << " scale " << c.scaleIndex;
}

TEST(TransferFigures, FormatAmountStopsAtTheLastPrefix)
{
    // With threshold 1 this would take seven prefixes; F is the last one and the number grows instead.
    EXPECT_EQ(formatAmount(UINT64_MAX, 0, 1, 0, "B"), "16384 FB");
    EXPECT_EQ(formatAmount(UINT64_MAX, 5, 1, 1, "B"), "16384.0 FB");
    EXPECT_EQ(formatAmount(uint64_t{1} << 50, 0, 1, 0, "B"), "1 FB");
}

TEST(TransferFigures, FormatElapsed)
{
    EXPECT_EQ(formatElapsed(0), "00:00:00");
    EXPECT_EQ(formatElapsed(999), "00:00:00");
    EXPECT_EQ(formatElapsed(61'000), "00:01:01");
    EXPECT_EQ(formatElapsed((2 * 3600 + 3 * 60 + 4) * 1000 + 500), "02:03:04");
    EXPECT_EQ(formatElapsed(100u * 3600 * 1000), "100:00:00");
}

TEST(TransferFigures, BandwidthBarAveragesWithThePreviousValue)
{
    BandwidthBar bar;
    EXPECT_FALSE(bar.shownBitsPerSecond());
    const uint8_t unit = 10;  // stream rate 81920 bit/s
    EXPECT_EQ(bar.update(40'000, unit), 40'000u);  // the first value is shown as it is
    EXPECT_EQ(bar.update(60'000, unit), 50'000u);
    EXPECT_EQ(bar.update(1'000'000, unit), 65'960u);  // capped at the stream rate: (81920 + 50000) / 2
    EXPECT_EQ(bar.update(0, unit), 32'980u);
    EXPECT_EQ(bar.update(1, unit), 16'490u);
    EXPECT_EQ(bar.shownBitsPerSecond(), 16'490u);

    BandwidthBar noStream;
    EXPECT_EQ(noStream.update(50'000, 0), 0u);
}

}  // namespace
}  // namespace trv
