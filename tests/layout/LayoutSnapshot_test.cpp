#include "LayoutTestSupport.h"
#include "PresetBuilder.h"
#include "layout/ShowPreset.h"
#include "platform/Png.h"
#include "platform/Region.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;
using namespace trv::test;
using plat::Rect;

// A picture made here stands for a decoded background: a gradient without any light grey in it.
plat::Bitmap gradient(int w, int h)
{
    plat::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, plat::rgb(0, static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(60 + y * 150 / h)));
    return b;
}

class LayoutSnapshotTest : public LayoutFixture {
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        elementFactory().setMaker(3, makerOf<GreyElement>());
        host.background.set(gradient(640, 480));
    }

    // The decoded image of the main view's snapshot.
    plat::Bitmap snapshotImage()
    {
        std::optional<std::vector<uint8_t>> png = plat::snapshot(mainView);
        EXPECT_TRUE(png.has_value());
        std::optional<plat::Bitmap> image = png ? plat::png::decode(*png) : std::nullopt;
        EXPECT_TRUE(image.has_value());
        return image ? std::move(*image) : plat::Bitmap();
    }

    static plat::Region greyPixels(const plat::Bitmap& image)
    {
        plat::Region region;
        for (int y = 0; y < image.height(); ++y) {
            int run = -1;
            for (int x = 0; x <= image.width(); ++x) {
                bool grey = x < image.width() && image.pixel(x, y) == kLightGrey;
                if (grey && run < 0)
                    run = x;
                if (!grey && run >= 0) {
                    region.unite(Rect{run, y, x, y + 1});
                    run = -1;
                }
            }
        }
        return region;
    }

    ShowPreset preset;
};

TEST_F(LayoutSnapshotTest, ElementRectanglesAtTwoWindowSizes)
{
    PresetBuilder b(kPresetCompact);
    b.element(3, 0, true, {0, 16384, 0, 16384}).u8(0);
    b.element(3, 1, true, {32768, 65535, 32768, 65535}).u8(0);
    b.element(3, 2, true, {49152, 57344, 8192, 24576}).u8(0);
    b.element(3, 3, false, {0, 8192, 49152, 65535}).u8(0);  // hidden: not painted
    ASSERT_TRUE(preset.applyPreset(b.build()));

    struct Size {
        int w;
        int h;
        std::vector<Rect> rects;
    };
    const Size sizes[] = {
        {640, 480, {{0, 120, 160, 210}, {320, 300, 640, 480}, {480, 165, 560, 255}}},
        {800, 600, {{0, 150, 200, 263}, {400, 375, 800, 600}, {600, 206, 700, 319}}},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.w);
        plat::moveWindow(mainView, {0, 0, size.w, size.h});
        host.background.set(gradient(size.w, size.h));  // held at client size
        elementTable().invalidateLayout();
        plat::Bitmap image = snapshotImage();
        ASSERT_EQ(image.width(), size.w);
        ASSERT_EQ(image.height(), size.h);

        plat::Region expected;
        for (const Rect& r : size.rects)
            expected.unite(r);
        EXPECT_EQ(greyPixels(image), expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(plat::windowRect(elementTable().elementAt(3, i)->window()), size.rects[static_cast<size_t>(i)]);
        // Outside the elements the picture shows at its place.
        plat::Bitmap picture = gradient(size.w, size.h);
        for (plat::Point p : {plat::Point{5, 5}, plat::Point{size.w - 1, 0}, plat::Point{10, size.h - 1},
                              plat::Point{size.w / 2 - 1, size.h / 2}})
            EXPECT_EQ(image.pixel(p.x, p.y), picture.pixel(p.x, p.y)) << p.x << "," << p.y;
    }
}

TEST_F(LayoutSnapshotTest, NoBackgroundPictureLeavesTheLayoutLightGrey)
{
    host.background.clear();
    plat::Bitmap image = snapshotImage();
    EXPECT_EQ(greyPixels(image), plat::Region(Rect{0, 0, 640, 480}));
}

}  // namespace
