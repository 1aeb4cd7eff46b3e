/*
 * Checks text rendering through Canvas: which family a Font resolves to, that drawText keeps its
 * ink inside the target rectangle and centres it when asked, that measureText and fontMetrics grow
 * with the text and the height, and that an unknown face or malformed UTF-8 still produces ink.
 * Results are judged by scanning bitmap pixels rather than by trusting the drawing calls. countInk
 * sorts every non-background pixel by whether it lies in the rectangle, and separately counts
 * those in exactly the text colour. Only the family test depends on the font file and skips
 * without it.
 */
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using plat::Bitmap;
using plat::Canvas;
using plat::Font;
using plat::Rect;
using plat::TextFlags;
using plat::rgb;

// Family resolution is only checked when this font file exists; the other tests ask for Tahoma
// regardless and accept whatever face is used.
bool wineFontsInstalled()
{
    struct stat st {};
    return stat("/usr/share/wine/fonts/tahoma.ttf", &st) == 0;
}

// Tally filled by countInk; exact counts a subset of the pixels already counted in inside or
// outside.
struct Count {
    int inside = 0;
    int outside = 0;
    int exact = 0;  // pixels of exactly the text colour
};

// Pixels that differ from the background, inside and outside `rect`.
Count countInk(const Bitmap& b, const Rect& rect, plat::ColorRef background, plat::ColorRef ink)
{
    Count c;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const plat::ColorRef p = b.pixel(x, y);
            // Only exact background pixels are skipped, so blended edge pixels count as ink too.
            if (p == background)
                continue;
            (rect.contains({x, y}) ? c.inside : c.outside)++;
            // A pixel equal to ink shows that the text colour itself was laid down, not just edges
            // blended with the background.
            if (p == ink)
                c.exact++;
        }
    return c;
}

TEST(Text, TahomaResolvesToTheInstalledFamily)
{
    if (!wineFontsInstalled())
        GTEST_SKIP() << "fonts-wine is not installed";
    EXPECT_EQ(plat::text::resolvedFamily(Font{"Tahoma", 15}), "Tahoma");
    // The bold variant must report the same family name as the regular one.
    EXPECT_EQ(plat::text::resolvedFamily(Font{"Tahoma", 15, true}), "Tahoma");
}

TEST(Text, DrawTextStaysInsideItsRectangle)
{
    const plat::ColorRef background = rgb(240, 240, 240);
    const plat::ColorRef ink = rgb(255, 151, 0);
    // The sentence is far longer than this rectangle can hold, so every flag set overflows it, and
    // outside == 0 checks that drawText clips or shortens the text.
    const Rect rect{10, 10, 70, 30};
    const TextFlags flagSets[] = {
        TextFlags::Left,
        TextFlags::Centre | TextFlags::VCentre | TextFlags::SingleLine,
        TextFlags::Right | TextFlags::Bottom | TextFlags::WordBreak,
        TextFlags::EndEllipsis | TextFlags::SingleLine,
    };
    for (TextFlags flags : flagSets) {
        // Tags any failure with the numeric flag value, so the failing set can be told apart.
        SCOPED_TRACE(static_cast<int>(flags));
        Bitmap b(100, 50);
        b.fill(background);
        Canvas c(b);
        c.drawText("Error: sorry, but you can open only one stream", rect, Font{"Tahoma", 15}, ink, flags);
        const Count n = countInk(b, rect, background, ink);
        EXPECT_GT(n.exact, 5);
        EXPECT_GT(n.inside, 20);
        EXPECT_EQ(n.outside, 0);
    }
}

TEST(Text, CentredTextSitsInTheMiddle)
{
    Bitmap b(200, 40);
    b.fill(rgb(255, 255, 255));
    const Rect rect{0, 0, 200, 40};
    b.canvas().drawText("ab", rect, Font{"Tahoma", 15}, rgb(0, 0, 0), TextFlags::Centre | TextFlags::VCentre | TextFlags::SingleLine);
    // Each bound starts at the opposite extreme, so left < right holds only if some ink was found.
    // Right and bottom are exclusive (x + 1), so ink spanning x = 90..109 gives left 90, right 110
    // and a centre of 100.
    int left = 200, right = 0, top = 40, bottom = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (b.pixel(x, y) != rgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    // ASSERT stops here on a blank bitmap, where the centre checks would be meaningless.
    ASSERT_LT(left, right);
    EXPECT_NEAR((left + right) / 2.0, 100, 3);
    EXPECT_NEAR((top + bottom) / 2.0, 20, 4);
}

TEST(Text, MeasureGrowsWithTheTextAndTheHeight)
{
    const Font small{"Tahoma", 13};
    const Font large{"Tahoma", 26};
    const plat::TextExtent one = Canvas::measureText("W", small);
    const plat::TextExtent two = Canvas::measureText("WW", small);
    const plat::TextExtent words = Canvas::measureText("WWW and more", small);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(two.width, one.width);
    EXPECT_GT(words.width, two.width);
    // An empty string measures zero wide.
    EXPECT_EQ(Canvas::measureText("", small).width, 0);

    const plat::TextExtent big = Canvas::measureText("WWW and more", large);
    // Doubling the height from 13 to 26 must widen the text by more than half. For example, a
    // words.width of 80 needs big.width above 120 (integer division).
    EXPECT_GT(big.width, words.width * 3 / 2);
    EXPECT_GT(big.height, words.height);
    // GT against width - 1 means bold is at least as wide as regular.
    EXPECT_GT(Canvas::measureText("abc", Font{"Tahoma", 13, true}).width,
              Canvas::measureText("abc", small).width - 1);
}

TEST(Text, PositiveHeightIsTheCellNegativeTheCharacter)
{
    // As Windows font heights: +15 asks for lines 15 pixels apart, -15 for a 15-pixel em, which is taller.
    const plat::FontMetrics cell = Canvas::fontMetrics(Font{"Tahoma", 15});
    EXPECT_NEAR(cell.heightPx, 15, 1);
    EXPECT_EQ(cell.heightPx, cell.ascentPx + cell.descentPx);
    // Accents and descenders still measure exactly one cell height.
    EXPECT_EQ(Canvas::measureText("WÄÜTIqj", Font{"Tahoma", 15}).height, cell.heightPx);
    const plat::FontMetrics em = Canvas::fontMetrics(Font{"Tahoma", -15});
    EXPECT_GT(em.heightPx, cell.heightPx);
    // Taller fonts never measure shorter, which the fitting of text elements relies on.
    int previous = 0;
    // Walks em heights 1 to 60; previous starts at 0, so the first height only has to be
    // non-negative.
    for (int h = 1; h <= 60; ++h) {
        const int height = Canvas::measureText("WÄÜTIqjß", Font{"Tahoma", -h}).height;
        EXPECT_GE(height, previous) << h;
        previous = height;
    }
}

TEST(Text, UnknownFaceAndBadUtf8StillDraw)
{
    Bitmap b(100, 30);
    b.fill(rgb(255, 255, 255));
    // A zero-terminated byte array mixing valid letters with bytes that do not form valid UTF-8.
    const char bad[] = {'A', '\xC3', '\x28', 'B', '\xFF', 0};
    b.canvas().drawText(bad, Rect{0, 0, 100, 30}, Font{"No Such Face Anywhere", 15}, rgb(0, 0, 0));
    // More than 10 inked pixels shows that a fallback face drew something despite the unknown name
    // and bad bytes.
    EXPECT_GT(countInk(b, Rect{0, 0, 100, 30}, rgb(255, 255, 255), rgb(0, 0, 0)).inside, 10);
    EXPECT_GT(Canvas::measureText(bad, Font{"No Such Face Anywhere", 15}).width, 0);
}

}  // namespace
