/*
 * Drives the static control class through its messages and checks what it paints and what it
 * reports to its parent. StaticTest's parent logs every message, fills itself with kParentBack,
 * answers WM_CTLCOLORSTATIC from m_colours, records WM_DRAWITEM requests in m_drawn and runs
 * m_onCommand on WM_COMMAND. label creates a static child of that parent with the given style.
 * Tests read pixels back through composedImage, notices through notifications() and text placement
 * through inkBounds. Tests that set m_colours reset it at the end so that later cases get the
 * default colours.
 */
#include "platform/StaticControl.h"

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr ColorRef kParentBack = rgb(0, 0, 200);
constexpr ColorRef kOwnerInk = rgb(200, 0, 100);
// kOwnerInk is painted only by the parent for owner-drawn items, so its pixels prove the parent
// drew.
constexpr ColorRef kRed = rgb(255, 0, 0);
constexpr ColorRef kBlue = rgb(0, 0, 255);


// The bounding box of the pixels of `image` that are not `background`: where the text went.
Rect inkBounds(const Bitmap& image, ColorRef background)
{
    // The box starts inverted, with left at the width and right at 0, so the first ink pixel sets
    // every edge; a single ink pixel at (3,5) gives {3,5,4,6}, and with no ink the box stays empty
    // and a zero Rect is returned.
    Rect box{image.width(), image.height(), 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.empty() ? Rect{} : box;
}


class StaticTest : public ::testing::Test {
public:
    // The class is registered once for the suite, before any fixture creates a label.
    static void SetUpTestSuite() { registerStaticClass(); }

    MessageLog m_log;
    std::vector<DrawnItem> m_drawn;
    std::optional<ControlColours> m_colours;  // the parent's answer to WM_CTLCOLORSTATIC
    std::function<void(WindowHandle)> m_onCommand;  // runs on WM_COMMAND with the control that sent it
    // m_parent is declared after the fields its procedure uses, so they exist before messages sent
    // during creation arrive; the lambda captures this.
    ScopedWindow m_parent{makeWindow({}, {100, 100, 400, 300}, WS_VISIBLE,
                                     [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
                                         return parentProc(w, m, wp, lp);
                                     })};

    // Handles messages left queued from creating the parent before a test begins.
    void SetUp() override { pumpPending(); }

    LResult parentProc(WindowHandle w, uint32_t m, WParam wp, LParam lp)
    {
        m_log.add(w, m, wp, lp);
        switch (m) {
        case WM_PAINT: {
            PaintContext paint = beginPaint(w);
            paint.canvas().fillRect(clientRect(w), kParentBack);
            endPaint(paint);
            return 0;
        }
        // With no answer the procedure returns 0 and the control keeps its default colours;
        // otherwise it writes the answer through the pointer in wParam and returns 1.
        case WM_CTLCOLORSTATIC:
            if (!m_colours)
                return 0;
            *reinterpret_cast<ControlColours*>(wp) = *m_colours;
            return 1;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DrawItem*>(lp);
            m_drawn.push_back({item->ctlType, item->ctlId, item->itemAction, item->itemState, item->item, item->rect});
            // Fills far beyond the item rect; the owner-draw test checks that nothing lands
            // outside the control.
            item->canvas->fillRect({-50, -50, 500, 500}, kOwnerInk);
            return 1;
        }
        case WM_COMMAND:
            if (m_onCommand)
                m_onCommand(WindowHandle{static_cast<uint32_t>(lp)});
            return 0;
        default:
            return defWindowProc(w, m, wp, lp);
        }
    }

    // Every label is a visible child of m_parent; the defaults of text "Label" and id 7 serve most
    // tests.
    WindowHandle label(uint32_t style, Rect rect, const std::string& text = "Label", int id = 7,
                       uint32_t exStyle = 0)
    {
        CreateParams p;
        p.className = kStaticClass;
        p.parent = m_parent;
        p.style = kChild | style;
        p.exStyle = exStyle;
        p.rect = rect;
        p.id = id;
        p.text = text;
        return createWindow(p);
    }

    // Counts only WM_COMMAND entries whose wParam packs this control's id with the code and whose
    // lParam is this control, so notices from other windows don't count.
    size_t notifications(WindowHandle control, uint16_t code) const
    {
        size_t n = 0;
        for (const Recorded& r : m_log.of(WM_COMMAND))
            if (r.wParam == makeWParam(windowId(control), code) && r.lParam == static_cast<LParam>(control.value))
                ++n;
        return n;
    }
};

TEST_F(StaticTest, NotifyStyleDecidesWhetherClicksAreReported)
{
    struct Case {
        uint32_t style;
        uint32_t message;
        uint16_t code;
        size_t expected;
    };
    // Only SS_NOTIFY makes clicks reported, image statics included; SS_LEFT alone stays silent.
    const Case cases[] = {
        {SS_NOTIFY, WM_LBUTTONDOWN, STN_CLICKED, 1},
        {SS_NOTIFY, WM_LBUTTONDBLCLK, STN_DBLCLK, 1},
        {SS_NOTIFY | SS_BITMAP, WM_LBUTTONDOWN, STN_CLICKED, 1},
        {SS_LEFT, WM_LBUTTONDOWN, STN_CLICKED, 0},
        {SS_LEFT, WM_LBUTTONDBLCLK, STN_DBLCLK, 0},
    };
    for (const Case& c : cases) {
        ScopedWindow s(label(c.style, {10, 10, 110, 30}));
        m_log.clear();
        // Input goes to the parent at (20,20), which lies inside the label's rect
        // (10,10)-(110,30).
        injectMouse(m_parent, {20, 20}, c.message, MK_LBUTTON);
        injectMouse(m_parent, {20, 20}, WM_LBUTTONUP, 0);
        pumpPending();
        EXPECT_EQ(notifications(s, c.code), c.expected) << c.style << " " << c.message;
        // The total count also makes sure no other WM_COMMAND, such as a notice on button up, was
        // sent.
        EXPECT_EQ(m_log.count(WM_COMMAND), c.expected) << c.style << " " << c.message;
    }
    // Disabled, it reports nothing even when told of a click.
    ScopedWindow s(label(SS_NOTIFY | WS_DISABLED, {10, 10, 110, 30}));
    m_log.clear();
    // Sent straight to the control, so the click surely reaches it and only the disabled state can
    // hold the notice back.
    sendMessage(s, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(5, 5));
    EXPECT_EQ(m_log.count(WM_COMMAND), 0u);
}

TEST_F(StaticTest, ParentMayDestroyTheLabelFromItsNotification)
{
    for (uint32_t message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
        ScopedWindow s(label(SS_NOTIFY, {10, 10, 110, 30}));
        m_log.clear();
        // The parent destroys the label inside its own notification, so the control must not touch
        // itself after sending it.
        m_onCommand = [](WindowHandle control) { destroyWindow(control); };
        sendMessage(s, message, MK_LBUTTON, makeLParam(5, 5));
        m_onCommand = nullptr;
        EXPECT_EQ(m_log.count(WM_COMMAND), 1u) << message;
        EXPECT_FALSE(isWindow(s)) << message;
        EXPECT_EQ(sendMessage(s, WM_GETDLGCODE, 0, 0), 0) << message;  // a dead handle answers nothing
    }
}

TEST_F(StaticTest, OwnerDrawnStaticAsksItsParent)
{
    // Empty text and id 33 make the DRAWITEM fields distinguishable from the defaults.
    ScopedWindow s(label(SS_OWNERDRAW, {10, 10, 60, 40}, "", 33));
    Bitmap image = composedImage(s);
    ASSERT_EQ(m_drawn.size(), 1u);
    EXPECT_EQ(m_drawn[0].ctlType, ODT_STATIC);
    EXPECT_EQ(m_drawn[0].ctlId, 33u);
    EXPECT_EQ(m_drawn[0].itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(m_drawn[0].itemState, 0u);
    EXPECT_EQ(m_drawn[0].item, s.get());
    // The item rect is the client area in the control's own coordinates: 60-10 by 40-10 gives 50 x
    // 30.
    EXPECT_EQ(m_drawn[0].rect, (Rect{0, 0, 50, 30}));
    EXPECT_EQ(image.pixel(0, 0), kOwnerInk);
    EXPECT_EQ(image.pixel(49, 29), kOwnerInk);
    // (60,40) and (9,9) in the parent lie just outside the control, so the oversized fill was
    // clipped to it.
    EXPECT_EQ(composedImage(m_parent).pixel(60, 40), kParentBack);  // nothing past the control
    EXPECT_EQ(composedImage(m_parent).pixel(9, 9), kParentBack);

    enableWindow(s, Enable::Disable);
    composedImage(s);
    // Disabling shows up in itemState on the next paint.
    EXPECT_EQ(m_drawn.back().itemState, ODS_DISABLED);
}

TEST_F(StaticTest, ImagePaintsItsPixelsWhereTheStyleSays)
{
    // 4 x 3 red with one blue pixel at (1, 1).
    auto makeImage = [] {
        Bitmap b(4, 3);
        b.fill(kRed);
        b.setPixel(1, 1, kBlue);
        return b;
    };
    struct Case {
        uint32_t style;
        uint32_t exStyle;
        Point origin;  // where the image's (0, 0) lands in the 20 x 20 control
    };
    // Centring the 4 x 3 image in the 20 x 20 control puts it at ((20-4)/2, (20-3)/2) = (8,8) with
    // integer division; SS_SUNKEN shifts it by a 1-pixel edge and WS_EX_CLIENTEDGE by 2.
    const Case cases[] = {
        {SS_BITMAP, 0, {0, 0}},
        {SS_BITMAP | SS_CENTERIMAGE, 0, {8, 8}},
        {SS_ICON, 0, {0, 0}},
        {SS_BITMAP | SS_SUNKEN, 0, {1, 1}},
        {SS_BITMAP, WS_EX_CLIENTEDGE, {2, 2}},
    };
    for (const Case& c : cases) {
        ScopedWindow s(label(c.style, {10, 10, 30, 30}, "", 7, c.exStyle));
        // The image messages take the type that matches the style.
        const uint32_t type = (c.style & SS_TYPEMASK) == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
        {
            Bitmap image = makeImage();
            EXPECT_EQ(sendMessage(s, STM_SETIMAGE, type, reinterpret_cast<LParam>(&image)), 0);
        }  // copied: the caller's bitmap may go
        Bitmap shown = composedImage(s);
        const Point o = c.origin;
        EXPECT_EQ(shown.pixel(o.x, o.y), kRed) << c.style;
        EXPECT_EQ(shown.pixel(o.x + 1, o.y + 1), kBlue) << c.style;
        EXPECT_EQ(shown.pixel(o.x + 3, o.y + 2), kRed) << c.style;
        // One pixel past the image's bottom-right corner, which shows the face colour.
        EXPECT_EQ(shown.pixel(o.x + 4, o.y + 3), controls::kFace) << c.style;
        const auto* copy = reinterpret_cast<const Bitmap*>(sendMessage(s, STM_GETIMAGE, type, 0));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->pixel(1, 1), kBlue);
        // Asking for the other type gives nothing.
        EXPECT_EQ(sendMessage(s, STM_GETIMAGE, type == IMAGE_ICON ? IMAGE_BITMAP : IMAGE_ICON, 0), 0);
    }
}

TEST_F(StaticTest, SetImageAnswersThePreviousImageAndNullClears)
{
    ScopedWindow s(label(SS_BITMAP, {10, 10, 30, 30}, ""));
    Bitmap first(2, 2);
    first.fill(kRed);
    Bitmap second(2, 2);
    second.fill(kBlue);
    EXPECT_EQ(sendMessage(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LParam>(&first)), 0);
    // Setting again returns the pointer value given by the previous set.
    EXPECT_EQ(sendMessage(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LParam>(&second)),
              reinterpret_cast<LParam>(&first));
    EXPECT_EQ(composedImage(s).pixel(0, 0), kBlue);
    // The unknown type 7 is refused with 0 and leaves the shown image alone.
    EXPECT_EQ(sendMessage(s, STM_SETIMAGE, 7, reinterpret_cast<LParam>(&first)), 0);  // no such image type
    EXPECT_EQ(composedImage(s).pixel(0, 0), kBlue);
    // A null lParam clears the image, returning the last pointer, and the face colour shows again.
    EXPECT_EQ(sendMessage(s, STM_SETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LParam>(&second));
    EXPECT_EQ(composedImage(s).pixel(0, 0), controls::kFace);
    EXPECT_EQ(sendMessage(s, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

TEST_F(StaticTest, IconBlendsByItsAlphaAndABitmapShowsOpaque)
{
    // Pixel 0 opaque green, pixel 1 half-transparent red (premultiplied 0x80800000).
    Bitmap image(2, 1);
    image.setPixel(0, 0, rgb(0, 255, 0));
    *reinterpret_cast<uint32_t*>(image.data() + 4) = 0x80800000u;
    image.markDirty();

    ScopedWindow icon(label(SS_ICON, {10, 10, 30, 30}, ""));
    sendMessage(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LParam>(&image));
    ScopedWindow bitmap(label(SS_BITMAP, {40, 10, 60, 30}, ""));
    sendMessage(bitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LParam>(&image));

    const Bitmap shownIcon = composedImage(icon);
    EXPECT_EQ(shownIcon.pixel(0, 0), rgb(0, 255, 0));
    const ColorRef blended = shownIcon.pixel(1, 0);  // red at half over the face colour
    // Premultiplied red 128 at alpha 128 over the face gives red = 128 + face red * 127/255 and
    // green = face green * 127/255, within 2 for rounding.
    EXPECT_NEAR(redOf(blended), 128 + redOf(controls::kFace) * 127 / 255, 2);
    EXPECT_NEAR(greenOf(blended), greenOf(controls::kFace) * 127 / 255, 2);
    // As BitBlt shows it: the colour channels alone, over nothing.
    EXPECT_EQ(composedImage(bitmap).pixel(1, 0), rgb(128, 0, 0));
}

TEST_F(StaticTest, ParentColoursDecideTheBackgroundAndText)
{
    struct Case {
        const char* name;
        std::optional<ControlColours> answer;
        ColorRef background;
    };
    // With no answer the face fills the background; an answer sets the back colour, unless its
    // third field asks for transparency, in which case the parent's own fill shows.
    const Case cases[] = {
        {"default", std::nullopt, controls::kFace},
        {"answered", ControlColours{kRed, rgb(0, 128, 0), false}, rgb(0, 128, 0)},
        {"transparent", ControlColours{kRed, rgb(0, 128, 0), true}, kParentBack},
    };
    for (const Case& c : cases) {
        m_colours = c.answer;
        ScopedWindow s(label(SS_LEFT, {10, 10, 110, 30}, "IIII"));
        const Bitmap image = composedImage(s);
        // (99,19) is the control's bottom-right pixel, well clear of the short text.
        EXPECT_EQ(image.pixel(99, 19), c.background) << c.name;
        // The ink is the answered text colour where the glyphs are solid.
        const Rect ink = inkBounds(image, c.background);
        ASSERT_FALSE(ink.empty()) << c.name;
        // Edge pixels may be blends, so one pixel of exactly the text colour is enough.
        bool solid = false;
        const ColorRef text = c.answer ? c.answer->text : controls::kText;
        for (int y = ink.top; y < ink.bottom && !solid; ++y)
            for (int x = ink.left; x < ink.right && !solid; ++x)
                solid = image.pixel(x, y) == text;
        EXPECT_TRUE(solid) << c.name;
    }
    m_colours.reset();
}

TEST_F(StaticTest, TextAlignsAsTheStyleSays)
{
    struct Case {
        uint32_t style;
        int expectedCentre;  // of the ink, in a 200-pixel-wide control; -1: at the left, -2: at the right
    };
    // Centre 100 is half of the 200-pixel control.
    const Case cases[] = {{SS_LEFT, -1}, {SS_CENTER, 100}, {SS_RIGHT, -2}};
    for (const Case& c : cases) {
        ScopedWindow s(label(c.style, {10, 10, 210, 30}, "Middle"));
        const Rect ink = inkBounds(composedImage(s), controls::kFace);
        ASSERT_FALSE(ink.empty()) << c.style;
        // Ink narrower than half the control, so a box that spans it cannot pass as centred.
        EXPECT_LT(ink.width(), 100) << c.style;
        if (c.expectedCentre == -1) {
            EXPECT_LE(ink.left, 2) << c.style;
        } else if (c.expectedCentre == -2) {
            EXPECT_GE(ink.right, 197) << c.style;
        } else {
            // The ink's integer midpoint must be within 3 pixels of 100.
            EXPECT_LE(std::abs((ink.left + ink.right) / 2 - c.expectedCentre), 3) << c.style;
        }
    }
}

TEST_F(StaticTest, TextBreaksAtNewlinesWrapsAndShowsAmpersands)
{
    // One line's height in the default font; lines are counted from where the ink ends.
    const int lineHeight = Canvas::fontMetrics(controls::defaultFont()).heightPx;
    struct Case {
        const char* text;
        int width;
        int lines;
    };
    const Case cases[] = {
        {"one line", 200, 1},
        {"first\nsecond", 200, 2},
        {"words that do not fit on one line", 60, 3},  // at least
        {"&", 200, 1},                                  // no mnemonic: the ampersand shows
    };
    for (const Case& c : cases) {
        ScopedWindow s(label(SS_LEFT, {10, 10, 10 + c.width, 110}, c.text));
        const Rect ink = inkBounds(composedImage(s), controls::kFace);
        ASSERT_FALSE(ink.empty()) << c.text;
        // Ink ending below (lines-1) line heights proves at least that many lines; two lines, for
        // instance, need ink.bottom above one lineHeight.
        EXPECT_GT(ink.bottom, (c.lines - 1) * lineHeight) << c.text;
        if (c.lines == 1) {
            EXPECT_LE(ink.bottom, lineHeight) << c.text;
        }
        // Wrapped text must stay inside the control's width.
        EXPECT_LE(ink.right, c.width) << c.text;
    }
    // SS_CENTERIMAGE keeps one line, centred from top to bottom.
    ScopedWindow s(label(SS_LEFT | SS_CENTERIMAGE, {10, 10, 210, 110}, "centred"));
    const Rect ink = inkBounds(composedImage(s), controls::kFace);
    // In a 100-pixel-high control a single centred line lies between 30 and 70.
    EXPECT_GT(ink.top, 30);
    EXPECT_LT(ink.bottom, 70);
}

TEST_F(StaticTest, EdgesFollowTheStyles)
{
    struct Case {
        uint32_t style;
        uint32_t exStyle;
        Point at;
        ColorRef expected;
    };
    // In the 60 x 30 control SS_SUNKEN puts shadow at the top-left and light at (59,29);
    // WS_EX_CLIENTEDGE adds dark shadow one pixel inside; with both, the thin edge starts at
    // (2,2).
    const Case cases[] = {
        {SS_SUNKEN, 0, {0, 0}, controls::kShadow},
        {SS_SUNKEN, 0, {59, 29}, controls::kLight},
        {SS_SUNKEN, 0, {1, 1}, controls::kFace},
        {0, WS_EX_CLIENTEDGE, {0, 0}, controls::kShadow},
        {0, WS_EX_CLIENTEDGE, {1, 1}, controls::kDarkShadow},
        {0, WS_EX_CLIENTEDGE, {59, 29}, controls::kLight},
        {SS_SUNKEN, WS_EX_CLIENTEDGE, {2, 2}, controls::kShadow},  // the thin edge inside the thick one
        {0, 0, {0, 0}, controls::kFace},
    };
    for (const Case& c : cases) {
        ScopedWindow s(label(c.style, {10, 10, 70, 40}, "", 7, c.exStyle));
        EXPECT_EQ(composedImage(s).pixel(c.at.x, c.at.y), c.expected) << c.style << " " << c.exStyle;
    }
}

TEST_F(StaticTest, DisabledTextIsGray)
{
    ScopedWindow s(label(SS_LEFT, {10, 10, 110, 30}, "MMMM"));
    // Gives the smallest r+g+b over the control, which is its darkest pixel; the search starts
    // from white's 3*255.
    auto darkest = [&] {
        const Bitmap image = composedImage(s);
        int sum = 3 * 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const ColorRef c = image.pixel(x, y);
                sum = std::min(sum, redOf(c) + greenOf(c) + blueOf(c));
            }
        return sum;
    };
    // Enabled text is close to black.
    EXPECT_LT(darkest(), 3 * 60);
    enableWindow(s, Enable::Disable);
    // Disabled, the darkest pixel is near the gray text colour, within 6, yet still well darker
    // than the face, so the text stays visible.
    EXPECT_GE(darkest(), 3 * redOf(controls::kGrayText) - 6);
    EXPECT_LT(darkest(), 3 * redOf(controls::kFace) - 30);
}

TEST_F(StaticTest, NewTextRepaintsAndTheSameTextDoesNot)
{
    ScopedWindow s(label(SS_LEFT, {10, 10, 110, 30}, "Before"));
    const Bitmap before = composedImage(s);
    // Setting the same text leaves no update rect.
    sendMessage(s, WM_SETTEXT, 0, reinterpret_cast<LParam>("Before"));
    EXPECT_TRUE(getUpdateRect(s).empty());
    sendMessage(s, WM_SETTEXT, 0, reinterpret_cast<LParam>("After"));
    EXPECT_EQ(windowText(s), "After");
    EXPECT_FALSE(samePixels(before, composedImage(s)));

    // On a transparent background the parent repaints beneath, or the old text would stay.
    m_colours = ControlColours{controls::kText, 0, true};
    ScopedWindow clear(label(SS_LEFT, {10, 40, 110, 60}, "Long old text"));
    composedImage(clear);
    sendMessage(clear, WM_SETTEXT, 0, reinterpret_cast<LParam>("x"));
    // Shorter text on a transparent label invalidates the label's whole rect in the parent,
    // (10,40)-(110,60).
    EXPECT_EQ(getUpdateRect(m_parent), (Rect{10, 40, 110, 60}));
    EXPECT_LT(inkBounds(composedImage(clear), kParentBack).right, 15);  // "x" alone
    m_colours.reset();
}

TEST_F(StaticTest, AnswersAndSurvivesBadInput)
{
    // The label's text is three raw bytes, and painting must still give an image.
    ScopedWindow s(label(SS_LEFT, {10, 10, 110, 30}, std::string("\xff\xfe\xc3", 3)));
    EXPECT_EQ(sendMessage(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    EXPECT_FALSE(composedImage(s).isNull());
    // A 100000-character text must still paint.
    sendMessage(s, WM_SETTEXT, 0, reinterpret_cast<LParam>(std::string(100000, 'W').c_str()));
    EXPECT_FALSE(composedImage(s).isNull());
    // A null text pointer empties the text.
    sendMessage(s, WM_SETTEXT, 0, 0);
    EXPECT_EQ(windowText(s), "");
    Bitmap null;
    // A null bitmap sets no image.
    sendMessage(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LParam>(&null));
    EXPECT_EQ(sendMessage(s, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    const WindowHandle dead = s.get();
    destroyWindow(dead);
    // Once destroyed, the handle answers 0 to any message.
    EXPECT_EQ(sendMessage(dead, WM_GETDLGCODE, 0, 0), 0);
    EXPECT_EQ(sendMessage(dead, STM_SETIMAGE, IMAGE_BITMAP, 0), 0);
}

}  // namespace
