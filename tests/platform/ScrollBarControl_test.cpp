/*
 * Tests the scroll bar's geometry model and the scroll bar window control. The model tests feed
 * rectangles straight to `layout`, `hitTest` and `positionForThumb` and compare the rectangles,
 * parts and positions that come back. The control tests create a bar inside a top-level window
 * whose procedure logs every message, can answer `WM_VSCROLL`/`WM_HSCROLL` through `m_answer`, and
 * can override the track colour. Each test injects mouse or key input, pumps pending messages,
 * then checks the parent's log as (request, position) pairs, the bar's scroll info and its
 * composed image. In these tests the bar's position changes only through `SBM_SETPOS` or
 * scroll-info messages, never through input alone.
 */
#include "platform/ScrollBarControl.h"

#include "platform/Clock.h"
#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/ScrollBarModel.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

constexpr ScrollBarOrientation kVertical = ScrollBarOrientation::Vertical;
constexpr ScrollBarOrientation kHorizontal = ScrollBarOrientation::Horizontal;

// Sets range, page and position in one `setInfo` call, so the model clamps them together, as the
// control does for `SBM_SETSCROLLINFO`.
ScrollBarModel modelWith(int min, int max, uint32_t page, int pos)
{
    ScrollBarModel model;
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = min;
    info.max = max;
    info.page = page;
    info.pos = pos;
    model.setInfo(info);
    return model;
}

// --- the model ---

TEST(ScrollBarModelTest, ThumbFollowsRangePageAndPosition)
{
    // A 17 x 200 bar: 17-pixel arrows leave a track of 166 pixels (17..183).
    const Rect tall{0, 0, 17, 200};
    // `thumb` is the expected rectangle in the bar's own coordinates; `{}` means no thumb is laid
    // out.
    struct Case {
        const char* what;
        Rect bar;
        ScrollBarOrientation orientation;
        int min, max;
        uint32_t page;
        int pos;
        Rect thumb;
    };
    // Range 0..100 holds 101 values, so a page of 20 makes a thumb 166*20/101 ≈ 33 pixels long.
    // The last position is 100-20+1 = 81, and 166-33 = 133 pixels are free for it. Position 40
    // maps to 40*133/81 ≈ 66, giving a thumb at 83..116. Position 81 reaches 150..183.
    const Case cases[] = {
        {"page of 20 at the start", tall, kVertical, 0, 100, 20, 0, {0, 17, 17, 50}},
        {"page of 20 half way", tall, kVertical, 0, 100, 20, 40, {0, 83, 17, 116}},
        {"page of 20 at the end", tall, kVertical, 0, 100, 20, 81, {0, 150, 17, 183}},
        {"no page: thumb as long as the bar is thick", tall, kVertical, 0, 100, 0, 50, {0, 92, 17, 109}},
        {"page covering the range fills the track", tall, kVertical, 0, 100, 101, 0, {0, 17, 17, 183}},
        {"tiny page: minimum thumb", tall, kVertical, 0, 999, 1, 0, {0, 17, 17, 25}},
        {"tiny page at the end", tall, kVertical, 0, 999, 1, 999, {0, 175, 17, 183}},
        {"negative range", tall, kVertical, -100, -1, 10, -100, {0, 17, 17, 34}},
        {"horizontal", {0, 0, 200, 17}, kHorizontal, 0, 100, 20, 40, {83, 0, 116, 17}},
        {"offset rectangle", {5, 20, 22, 220}, kVertical, 0, 100, 20, 40, {5, 103, 22, 136}},
        {"track too short for a thumb", {0, 0, 17, 40}, kVertical, 0, 100, 20, 0, {}},
    };
    // With no page the thumb is 17 long and the last position is 100: 50*149/100 = 74.5 rounds to
    // 75, giving 92..109. A page of 1 in 1000 values would be under a pixel, so the thumb is held
    // at 8 pixels. With a 40-pixel bar the track is only 6 pixels, shorter than that minimum, so
    // no thumb is laid out.
    for (const Case& c : cases) {
        ScrollBarModel model = modelWith(c.min, c.max, c.page, c.pos);
        EXPECT_EQ(model.layout(c.bar, c.orientation).thumb, c.thumb) << c.what;
    }
}

TEST(ScrollBarModelTest, ShortBarShrinksItsArrowsAndSplitsTheTrack)
{
    ScrollBarModel model = modelWith(0, 100, 20, 0);
    // Two 17-pixel arrows do not fit in 30 pixels, so each arrow takes half the bar and nothing is
    // left for a track.
    ScrollBarLayout shrunk = model.layout({0, 0, 17, 30}, kVertical);
    EXPECT_EQ(shrunk.lineUp, (Rect{0, 0, 17, 15}));
    EXPECT_EQ(shrunk.lineDown, (Rect{0, 15, 17, 30}));
    EXPECT_TRUE(shrunk.track.empty());
    EXPECT_TRUE(shrunk.thumb.empty());

    // Without room for a thumb the track is split between the two page parts.
    ScrollBarLayout noThumb = model.layout({0, 0, 17, 40}, kVertical);
    // A 40-pixel bar leaves 6 track pixels (17..23), fewer than the 8-pixel minimum thumb, so each
    // page part takes 3 of them.
    EXPECT_EQ(noThumb.pageUp, (Rect{0, 17, 17, 20}));
    EXPECT_EQ(noThumb.pageDown, (Rect{0, 20, 17, 23}));
    EXPECT_EQ(model.hitTest({0, 0, 17, 40}, kVertical, {8, 18}), ScrollBarPart::PageUp);
    EXPECT_EQ(model.hitTest({0, 0, 17, 40}, kVertical, {8, 22}), ScrollBarPart::PageDown);

    // Nothing at all for an empty rectangle.
    ScrollBarLayout none = model.layout({}, kVertical);
    EXPECT_TRUE(none.lineUp.empty() && none.lineDown.empty() && none.thumb.empty());
    EXPECT_EQ(model.hitTest({}, kVertical, {0, 0}), ScrollBarPart::None);
}

TEST(ScrollBarModelTest, HitTestFindsEachPart)
{
    ScrollBarModel model = modelWith(0, 100, 20, 40);  // thumb 83..116
    const Rect bar{0, 0, 17, 200};
    // Each part's top edge belongs to it and its bottom edge to the next part: 82 is still
    // page-up, 83 is already thumb. Points beyond the bar's width or height hit nothing.
    const std::pair<Point, ScrollBarPart> cases[] = {
        {{8, 0}, ScrollBarPart::LineUp},
        {{8, 16}, ScrollBarPart::LineUp},
        {{8, 17}, ScrollBarPart::PageUp},
        {{8, 82}, ScrollBarPart::PageUp},
        {{8, 83}, ScrollBarPart::Thumb},
        {{8, 115}, ScrollBarPart::Thumb},
        {{8, 116}, ScrollBarPart::PageDown},
        {{8, 182}, ScrollBarPart::PageDown},
        {{8, 183}, ScrollBarPart::LineDown},
        {{8, 199}, ScrollBarPart::LineDown},
        {{8, 200}, ScrollBarPart::None},
        {{17, 100}, ScrollBarPart::None},
        {{-1, 100}, ScrollBarPart::None},
    };
    for (const auto& [p, part] : cases)
        EXPECT_EQ(model.hitTest(bar, kVertical, p), part) << p.x << "," << p.y;
}

TEST(ScrollBarModelTest, ThumbPositionMapsBackToEveryPosition)
{
    const Rect bar{0, 0, 17, 200};
    for (uint32_t page : {0u, 1u, 20u, 90u}) {
        ScrollBarModel model = modelWith(-30, 70, page, 0);
        // The last position is `max - page + 1`, so 70 for a page of 0 or 1, 51 for 20 and -19 for
        // 90. Every position in between must come back unchanged from its own thumb offset.
        for (int pos = model.min(); pos <= model.maxPos(); ++pos) {
            model.setPos(pos);
            // The arrow is 17 pixels, so the thumb's top minus 17 is its offset into the track,
            // which is what `positionForThumb` takes.
            int thumbStart = model.layout(bar, kVertical).thumb.top - 17;
            EXPECT_EQ(model.positionForThumb(bar, kVertical, thumbStart), pos) << "page " << page;
        }
        // Dragged beyond either end, the thumb stops at the ends of the range.
        EXPECT_EQ(model.positionForThumb(bar, kVertical, -500), model.min());
        EXPECT_EQ(model.positionForThumb(bar, kVertical, 5000), model.maxPos());
    }
}

// --- the control ---

using Request = std::pair<int, int>;  // request, position (high word)

// Each test gets a fresh parent window at (100, 100) and an empty log. Bars made with `makeBar`
// are children of that parent.
class ScrollBarTest : public ::testing::Test {
public:
    // The class is registered once for the whole suite, before any test creates a bar.
    static void SetUpTestSuite() { registerScrollBarClass(); }

    MessageLog m_log;
    // When set, the parent answers WM_VSCROLL / WM_HSCROLL with it.
    std::function<void(WindowHandle bar, uint16_t request)> m_answer;
    std::optional<ColorRef> m_trackColour;
    // The parent logs every message before acting on it, so requests sent from inside `m_answer`
    // still appear in order.
    ScopedWindow m_top{makeWindow(
        {}, {100, 100, 400, 350}, WS_VISIBLE, [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            m_log.add(w, m, wp, lp);
            // The bar passes its own handle in `lParam` and the request in the low word of
            // `wParam`. `requests` reads the position from the high word.
            if ((m == WM_VSCROLL || m == WM_HSCROLL) && m_answer)
                m_answer(WindowHandle{static_cast<uint32_t>(lp)}, loWord(wp));
            if (m == WM_CTLCOLORSCROLLBAR && m_trackColour) {
                // The parent writes the track colour through the `ControlColours` pointed to by
                // `wParam` instead of passing the message to `defWindowProc`.
                reinterpret_cast<ControlColours*>(wp)->background = *m_trackColour;
                return 1;
            }
            return defWindowProc(w, m, wp, lp);
        })};

    // Capture and focus are global, so they are cleared to keep a test that stops mid-drag or on a
    // focused bar from affecting the next test.
    void TearDown() override
    {
        releaseCapture();
        setFocus({});
    }

    // A bar at (10, 10) in the parent.
    WindowHandle makeBar(Rect rect, uint32_t style)
    {
        CreateParams p;
        p.className = kScrollBarClass;
        p.parent = m_top;
        p.rect = rect;
        p.style = WS_CHILD | WS_VISIBLE | style;
        p.id = 7;
        return createWindow(p);
    }
    // The usual bar: 17 x 200 at (10, 10), range 0..100, page 20 (track 17..183, thumb 33 pixels long).
    WindowHandle makeVertical(int pos = 0, uint32_t style = 0)
    {
        // Rectangle 10..27 by 10..210 gives the 17 x 200 bar used in the model tests, so the same
        // thumb numbers hold here.
        WindowHandle bar = makeBar({10, 10, 27, 210}, SBS_VERT | style);
        setInfo(bar, 0, 100, 20, pos);
        return bar;
    }
    // The returned value is the bar's position after clamping, which
    // `ScrollInfoRoundTripAndClamping` checks.
    static int setInfo(WindowHandle bar, int min, int max, uint32_t page, int pos, uint32_t extraMask = 0)
    {
        ScrollInfo info;
        info.mask = SIF_RANGE | SIF_PAGE | SIF_POS | extraMask;
        info.min = min;
        info.max = max;
        info.page = page;
        info.pos = pos;
        return static_cast<int>(sendMessage(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&info)));
    }
    // Only the fields named in `mask` are written back; all other fields keep what `ScrollInfo`
    // was constructed with.
    static ScrollInfo getInfo(WindowHandle bar, uint32_t mask = SIF_ALL)
    {
        ScrollInfo info;
        info.mask = mask;
        sendMessage(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LParam>(&info));
        return info;
    }

    // Mouse at a point of the bar (its client coordinates; the bar lies at (10, 10)).
    void mouse(uint32_t message, Point inBar)
    {
        // The point is moved by the bar's (10, 10) offset into parent coordinates. The button is
        // reported held for every message except the release. Pumping lets posted messages reach
        // the bar before the test checks anything.
        injectMouse(m_top, {inBar.x + 10, inBar.y + 10}, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        pumpPending();
    }
    void click(Point inBar)
    {
        mouse(WM_LBUTTONDOWN, inBar);
        mouse(WM_LBUTTONUP, inBar);
    }

    // What the parent was asked, in order, from `bar`.
    std::vector<Request> requests(WindowHandle bar, uint32_t message = WM_VSCROLL) const
    {
        std::vector<Request> out;
        // Every logged scroll message must come from `bar`; a message from any other window fails
        // the check.
        for (const Recorded& r : m_log.of(message)) {
            EXPECT_EQ(r.lParam, static_cast<LParam>(bar.value));
            out.emplace_back(loWord(r.wParam), hiWord(r.wParam));
        }
        return out;
    }
};

TEST_F(ScrollBarTest, ClickOnEachPartAsksTheParentAndLeavesThePosition)
{
    struct Case {
        const char* what;
        Point at;
        int request;
    };
    const Case cases[] = {
        {"up arrow", {8, 5}, SB_LINEUP},
        {"track above the thumb", {8, 60}, SB_PAGEUP},
        {"track below the thumb", {8, 150}, SB_PAGEDOWN},
        {"down arrow", {8, 195}, SB_LINEDOWN},
    };
    // At position 40 the parts are: arrow 0..16, page-up 17..82, thumb 83..116, page-down
    // 116..182, arrow 183..199. Each click point lies inside one of them.
    ScopedWindow bar{makeVertical(40)};  // thumb 83..116
    for (const Case& c : cases) {
        m_log.clear();
        click(c.at);
        EXPECT_EQ(requests(bar), (std::vector<Request>{{c.request, 0}, {SB_ENDSCROLL, 0}})) << c.what;
        // The parent does not answer these requests, so the position stays at 40 after every
        // click.
        EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 40) << c.what;
    }
    EXPECT_EQ(captureWindow(), WindowHandle{});
    EXPECT_EQ(focusWindow(), WindowHandle{});  // no tab stop: the focus stays where it was

    // A horizontal bar speaks WM_HSCROLL; a click on the thumb alone asks nothing but the end.
    ScopedWindow horizontal{makeBar({10, 10, 210, 27}, SBS_HORZ | WS_TABSTOP)};
    setInfo(horizontal, 0, 100, 20, 0);
    m_log.clear();
    click({5, 8});
    // At position 0 the thumb covers 17..50 along the bar, so x = 30 hits it. Pressing and
    // releasing without moving sends no `SB_THUMBTRACK`.
    click({30, 8});
    EXPECT_EQ(requests(horizontal, WM_HSCROLL),
        (std::vector<Request>{{SB_LINELEFT, 0}, {SB_ENDSCROLL, 0}, {SB_THUMBPOSITION, 0}, {SB_ENDSCROLL, 0}}));
    EXPECT_EQ(m_log.count(WM_VSCROLL), 0u);
    EXPECT_EQ(focusWindow(), horizontal.get());  // a tab stop takes the focus
}

TEST_F(ScrollBarTest, ThumbDragTracksThenSetsThePosition)
{
    ScopedWindow bar{makeVertical(0)};  // thumb 17..50, 133 free pixels for positions 0..81
    m_log.clear();
    // The grab point is 30 - 17 = 13 pixels below the thumb's top; later moves keep that offset.
    mouse(WM_LBUTTONDOWN, {8, 30});  // 13 pixels into the thumb
    EXPECT_EQ(captureWindow(), bar.get());
    // 96 - 13 puts the thumb's top at 83, offset 66 into the track: 66*81/133 ≈ 40.
    mouse(WM_MOUSEMOVE, {8, 96});  // thumb at 83: position 40
    mouse(WM_MOUSEMOVE, {8, 96});  // no change, nothing said
    // While captured the bar keeps tracking outside its own rectangle, clamping the thumb at the
    // last position, 81.
    mouse(WM_MOUSEMOVE, {30, 400});  // far below, still captured: the end
    EXPECT_EQ(getInfo(bar).trackPos, 81);
    EXPECT_EQ(getInfo(bar).pos, 0);

    // The thumb is drawn where it is dragged, though the position has not moved.
    Bitmap image = composedImage(bar);
    EXPECT_EQ(image.pixel(8, 165), controls::kFace);
    EXPECT_EQ(image.pixel(8, 30), controls::kScrollTrack);

    mouse(WM_MOUSEMOVE, {8, 96});
    mouse(WM_LBUTTONUP, {8, 96});
    EXPECT_EQ(requests(bar),
        (std::vector<Request>{
            {SB_THUMBTRACK, 40}, {SB_THUMBTRACK, 81}, {SB_THUMBTRACK, 40}, {SB_THUMBPOSITION, 40}, {SB_ENDSCROLL, 0}}));
    EXPECT_EQ(captureWindow(), WindowHandle{});
    // `SB_THUMBPOSITION` only reports the dropped position; without an `SBM_SETPOS` from the
    // parent, the position stays at 0 and the track position goes back to it.
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 0);  // the parent did not answer
    EXPECT_EQ(getInfo(bar).trackPos, 0);
}

TEST_F(ScrollBarTest, ParentAsksTheTrackPositionWhileTakingTheThumbPosition)
{
    ScopedWindow bar{makeVertical(0)};
    std::vector<int> seen;
    // The parent reads `SIF_TRACKPOS` while a request is in progress and moves the bar to it, the
    // way a scrolling view follows a dragged thumb.
    m_answer = [&](WindowHandle from, uint16_t request) {
        if (request == SB_THUMBTRACK || request == SB_THUMBPOSITION) {
            seen.push_back(getInfo(from, SIF_TRACKPOS).trackPos);
            sendMessage(from, SBM_SETPOS, static_cast<WParam>(seen.back()), 1);
        }
    };
    mouse(WM_LBUTTONDOWN, {8, 30});
    mouse(WM_MOUSEMOVE, {8, 96});
    mouse(WM_LBUTTONUP, {8, 96});
    // Only the move and the release report a position, so the parent sees 40 twice. The button
    // press alone asks nothing.
    EXPECT_EQ(seen, (std::vector<int>{40, 40}));
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(composedImage(bar).pixel(8, 100), controls::kFace);  // the thumb stays where it was left
}

TEST_F(ScrollBarTest, HeldArrowRepeatsOnTheClockWhileThePointerStaysOnIt)
{
    ScopedManualClock clock;
    ScopedWindow bar{makeVertical(40)};
    m_log.clear();
    // Nothing else sends `WM_VSCROLL` in this test, so the count is the number of line-down
    // requests.
    auto lineDowns = [&] { return m_log.count(WM_VSCROLL); };
    auto wait = [&](uint64_t ms) {
        clock->advance(ms);
        pumpPending();
    };

    // Pressing sends one request at once, the next after `kRepeatDelayMs`, and then one every
    // `kRepeatIntervalMs`: 1 + 1 + 3 = 5.
    mouse(WM_LBUTTONDOWN, {8, 195});
    EXPECT_EQ(lineDowns(), 1u);
    wait(ScrollBarControl::kRepeatDelayMs - 1);
    EXPECT_EQ(lineDowns(), 1u);
    wait(1);
    EXPECT_EQ(lineDowns(), 2u);
    for (int i = 0; i < 3; ++i)
        wait(ScrollBarControl::kRepeatIntervalMs);
    EXPECT_EQ(lineDowns(), 5u);

    // Off the arrow the repeats pause; back on it they go on.
    mouse(WM_MOUSEMOVE, {8, 150});
    wait(ScrollBarControl::kRepeatIntervalMs);
    wait(ScrollBarControl::kRepeatIntervalMs);
    EXPECT_EQ(lineDowns(), 5u);
    mouse(WM_MOUSEMOVE, {8, 190});
    wait(ScrollBarControl::kRepeatIntervalMs);
    EXPECT_EQ(lineDowns(), 6u);

    // After the release the clock runs on, but no repeat fires; only `SB_ENDSCROLL` follows the
    // six line-downs.
    mouse(WM_LBUTTONUP, {8, 190});
    wait(1000);
    wait(1000);
    auto all = requests(bar);
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(all[i], (Request{SB_LINEDOWN, 0}));
    EXPECT_EQ(all[6], (Request{SB_ENDSCROLL, 0}));
}

TEST_F(ScrollBarTest, HeldTrackStopsWhenTheThumbReachesThePointer)
{
    ScopedManualClock clock;
    ScopedWindow bar{makeVertical(0)};
    // Each page-down moves the bar by 20 through `SBM_SETPOS`, so the thumb steps down the track
    // as the repeats fire.
    m_answer = [](WindowHandle from, uint16_t request) {
        if (request == SB_PAGEDOWN) {
            int pos = static_cast<int>(sendMessage(from, SBM_GETPOS, 0, 0));
            sendMessage(from, SBM_SETPOS, static_cast<WParam>(pos + 20), 1);
        }
    };
    m_log.clear();
    // Position 20 puts the thumb at 50..83, 40 at 83..116, 60 at about 116..149, and 80 at about
    // 148..181, which covers 150. That takes four requests: one at the press, one after the delay
    // and two repeats. The remaining three intervals send nothing.
    mouse(WM_LBUTTONDOWN, {8, 150});  // pages of 20 put the thumb over 150 at position 80
    clock->advance(ScrollBarControl::kRepeatDelayMs);
    pumpPending();
    for (int i = 0; i < 5; ++i) {
        clock->advance(ScrollBarControl::kRepeatIntervalMs);
        pumpPending();
    }
    EXPECT_EQ(m_log.count(WM_VSCROLL), 4u);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 80);
    mouse(WM_LBUTTONUP, {8, 150});
}

TEST_F(ScrollBarTest, ScrollInfoRoundTripAndClamping)
{
    // Each case starts from range 0..100, page 10, position 50.
    struct Case {
        const char* what;
        ScrollInfo set;
        int min, max;
        uint32_t page;
        int pos;
    };
    auto info = [](uint32_t mask, int min, int max, uint32_t page, int pos) {
        ScrollInfo i;
        i.mask = mask;
        i.min = min;
        i.max = max;
        i.page = page;
        i.pos = pos;
        return i;
    };
    // Starting from 0..100 with a page of 10, the last position is 91. A page of 60 makes it 41
    // and a range of 0..40 makes it 31. A page of 500 is cut to the 101 values of the range,
    // leaving only position 0. A reversed range becomes 0..0, whose one value also limits the page
    // to 1.
    const Case cases[] = {
        {"position past the last page", info(SIF_POS, 0, 0, 0, 200), 0, 100, 10, 91},
        {"position below the range", info(SIF_POS, 0, 0, 0, -5), 0, 100, 10, 0},
        {"larger page pulls the position in", info(SIF_PAGE, 0, 0, 60, 0), 0, 100, 60, 41},
        {"smaller range pulls the position in", info(SIF_RANGE, 0, 40, 0, 0), 0, 40, 10, 31},
        {"page longer than the range is cut", info(SIF_PAGE, 0, 0, 500, 0), 0, 100, 101, 0},
        {"reversed range empties the bar", info(SIF_RANGE, 10, 5, 0, 0), 0, 0, 1, 0},
        {"negative range, no page", info(SIF_ALL, -50, 50, 0, -60), -50, 50, 0, -50},
        {"mask without fields changes nothing", info(SIF_DISABLENOSCROLL, 9, 9, 9, 9), 0, 100, 10, 50},
    };
    for (const Case& c : cases) {
        ScopedWindow bar{makeBar({10, 10, 27, 210}, SBS_VERT)};
        setInfo(bar, 0, 100, 10, 50);
        LResult returned = sendMessage(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&c.set));
        ScrollInfo got = getInfo(bar);
        EXPECT_EQ(returned, c.pos) << c.what;
        EXPECT_EQ(got.min, c.min) << c.what;
        EXPECT_EQ(got.max, c.max) << c.what;
        EXPECT_EQ(got.page, c.page) << c.what;
        EXPECT_EQ(got.pos, c.pos) << c.what;
        EXPECT_EQ(got.trackPos, c.pos) << c.what;
        EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), c.pos) << c.what;
    }

    ScopedWindow bar{makeVertical(30)};
    // Only the fields asked for are filled; no fields asked, no answer.
    ScrollInfo onlyPos = getInfo(bar, SIF_POS);
    EXPECT_EQ(onlyPos.pos, 30);
    // `SIF_POS` alone leaves `max` as it was constructed.
    EXPECT_EQ(onlyPos.max, 0);
    ScrollInfo none;
    none.mask = 0;
    EXPECT_EQ(sendMessage(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LParam>(&none)), 0);
    EXPECT_EQ(sendMessage(bar, SBM_GETSCROLLINFO, 0, 0), 0);
    // With a null `ScrollInfo` nothing changes, and the answer is the current position.
    EXPECT_EQ(sendMessage(bar, SBM_SETSCROLLINFO, 1, 0), 30);

    // SBM_SETPOS answers the previous position and clamps to the last page.
    EXPECT_EQ(sendMessage(bar, SBM_SETPOS, 95, 1), 30);
    // The last position is 100 - 20 + 1 = 81.
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 81);
    EXPECT_EQ(sendMessage(bar, SBM_SETPOS, static_cast<WParam>(-7), 1), 81);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 0);

    // SBM_SETRANGE answers the previous position when it moved the position, else 0.
    sendMessage(bar, SBM_SETPOS, 60, 0);
    // Position 60 is still inside 0..200 (last position 181), so nothing moved and the answer is
    // 0.
    EXPECT_EQ(sendMessage(bar, SBM_SETRANGE, 0, 200), 0);
    // For 0..50 the last position is 50 - 20 + 1 = 31, so 60 is pulled in to 31 and the old 60 is
    // returned.
    EXPECT_EQ(sendMessage(bar, SBM_SETRANGEREDRAW, 0, 50), 60);
    int min = -1, max = -1;
    sendMessage(bar, SBM_GETRANGE, reinterpret_cast<WParam>(&min), reinterpret_cast<LParam>(&max));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 50);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 31);
    sendMessage(bar, SBM_GETRANGE, 0, 0);  // null pointers are left alone
}

TEST_F(ScrollBarTest, KeysAskWhenFocused)
{
    ScopedWindow bar{makeVertical(40, WS_TABSTOP)};
    // The bar asks only for the arrow keys; the keys injected below reach it because it has the
    // focus.
    EXPECT_EQ(sendMessage(bar, WM_GETDLGCODE, 0, 0), static_cast<LResult>(DLGC_WANTARROWS));
    setFocus(bar);
    // Left and right map onto the same requests as up and down on this vertical bar.
    const std::pair<uint32_t, int> cases[] = {
        {VK_UP, SB_LINEUP},
        {VK_LEFT, SB_LINEUP},
        {VK_DOWN, SB_LINEDOWN},
        {VK_RIGHT, SB_LINEDOWN},
        {VK_PRIOR, SB_PAGEUP},
        {VK_NEXT, SB_PAGEDOWN},
        {VK_HOME, SB_TOP},
        {VK_END, SB_BOTTOM},
    };
    for (const auto& [vk, request] : cases) {
        m_log.clear();
        injectKey(WM_KEYDOWN, vk);
        pumpPending();
        EXPECT_EQ(requests(bar), (std::vector<Request>{{request, 0}})) << vk;
    }
    m_log.clear();
    // Keys outside the table ask nothing and leave the position where it was.
    injectKey(WM_KEYDOWN, 'A');
    injectKey(WM_KEYDOWN, VK_SPACE);
    pumpPending();
    EXPECT_EQ(m_log.count(WM_VSCROLL), 0u);
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 40);
}

TEST_F(ScrollBarTest, InactiveBarSendsNothing)
{
    struct Case {
        const char* what;
        std::function<void(WindowHandle)> makeInactive;
    };
    // Each case makes a bar inactive in a different way: disabled, a range with a single value, or
    // a page covering the whole range with `SIF_DISABLENOSCROLL` set.
    const Case cases[] = {
        {"disabled window", [](WindowHandle bar) { enableWindow(bar, Enable::Disable); }},
        {"empty range", [](WindowHandle bar) { setInfo(bar, 5, 5, 0, 5); }},
        {"nothing to scroll with SIF_DISABLENOSCROLL",
            [](WindowHandle bar) { setInfo(bar, 0, 9, 10, 0, SIF_DISABLENOSCROLL); }},
    };
    for (const Case& c : cases) {
        ScopedWindow bar{makeVertical(40, WS_TABSTOP)};
        c.makeInactive(bar);
        m_log.clear();
        // Straight to the bar: a disabled window gets no injected mouse at all.
        for (Point p : {Point{8, 5}, Point{8, 60}, Point{8, 100}, Point{8, 195}}) {
            sendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(p.x, p.y));
            sendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, makeLParam(p.x, p.y + 50));
            sendMessage(bar, WM_LBUTTONUP, 0, makeLParam(p.x, p.y));
        }
        // Page and end keys are tried as well as arrows; none of them may send a request.
        for (uint32_t vk : {VK_UP, VK_NEXT, VK_END})
            sendMessage(bar, WM_KEYDOWN, vk, 0);
        pumpPending();
        EXPECT_EQ(m_log.count(WM_VSCROLL), 0u) << c.what;
        EXPECT_EQ(captureWindow(), WindowHandle{}) << c.what;
        // Flat, without a thumb: the track colour wherever the thumb would be, grey arrows.
        Bitmap image = composedImage(bar);
        // 25 and 100 would lie inside a thumb at position 40, so track colour there shows no thumb
        // is painted.
        EXPECT_EQ(image.pixel(8, 25), controls::kScrollTrack) << c.what;
        EXPECT_EQ(image.pixel(8, 100), controls::kScrollTrack) << c.what;
        EXPECT_EQ(image.pixel(8, 8), controls::kGrayText) << c.what;
    }

    // A range made scrollable again wakes a bar that SIF_DISABLENOSCROLL turned off; a page change alone
    // does not.
    ScopedWindow bar{makeVertical(0)};
    // With `SIF_DISABLENOSCROLL`, a page of 10 over 10 values turns the bar off.
    setInfo(bar, 0, 9, 10, 0, SIF_DISABLENOSCROLL);
    ScrollInfo page;
    page.mask = SIF_PAGE;
    page.page = 5;
    // Only the page changes here; the bar stays off even though 0..9 with a page of 5 could
    // scroll.
    sendMessage(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&page));
    m_log.clear();
    click({8, 5});
    EXPECT_EQ(m_log.count(WM_VSCROLL), 0u);
    sendMessage(bar, SBM_SETRANGE, 0, 100);
    click({8, 5});
    EXPECT_EQ(requests(bar), (std::vector<Request>{{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}));

    // Without SIF_DISABLENOSCROLL a page covering the range leaves the arrows live, as Windows does.
    setInfo(bar, 0, 9, 10, 0);
    m_log.clear();
    // The page still covers the range, but without the flag the bar stays live and the down arrow
    // asks.
    click({8, 195});
    EXPECT_EQ(requests(bar), (std::vector<Request>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
}

TEST_F(ScrollBarTest, PaintsTrackThumbAndArrowsInTheParentsColours)
{
    ScopedWindow bar{makeVertical(40)};  // thumb 83..116
    // (8, 60) is on the track above the thumb, (0, 83) and (16, 115) are the thumb's corners, and
    // (8, 8) is the centre of the up arrow.
    Bitmap image = composedImage(bar);
    EXPECT_EQ(image.pixel(8, 60), controls::kScrollTrack);
    EXPECT_EQ(image.pixel(8, 100), controls::kFace);  // thumb face
    EXPECT_EQ(image.pixel(0, 83), controls::kLight);  // its raised edge
    EXPECT_EQ(image.pixel(16, 115), controls::kDarkShadow);
    EXPECT_EQ(image.pixel(8, 8), controls::kText);  // the up arrow's triangle
    EXPECT_EQ(image.pixel(2, 2), controls::kFace);

    m_trackColour = rgb(10, 200, 30);
    // The bar is invalidated so that the new colour reaches the next composed image.
    invalidateRect(bar);
    image = composedImage(bar);
    EXPECT_EQ(image.pixel(8, 60), rgb(10, 200, 30));
    EXPECT_EQ(image.pixel(8, 150), rgb(10, 200, 30));
    EXPECT_EQ(image.pixel(8, 100), controls::kFace);

    enableWindow(bar, Enable::Disable);
    image = composedImage(bar);
    // Disabled, the bar paints the parent's colour where the thumb was and greys the arrows.
    EXPECT_EQ(image.pixel(8, 100), rgb(10, 200, 30));  // no thumb
    EXPECT_EQ(image.pixel(8, 8), controls::kGrayText);
}

TEST_F(ScrollBarTest, ParentDestroyingTheBarInsideARequestIsSafe)
{
    // The handle is not wrapped in `ScopedWindow` because the parent destroys the bar during the
    // test.
    WindowHandle bar = makeVertical(40);
    // The bar is destroyed while it is still sending its first request.
    m_answer = [](WindowHandle from, uint16_t) { destroyWindow(from); };
    m_log.clear();
    mouse(WM_LBUTTONDOWN, {8, 195});
    EXPECT_FALSE(isWindow(bar));
    EXPECT_EQ(captureWindow(), WindowHandle{});
    mouse(WM_LBUTTONUP, {8, 195});
    // A destroyed bar's handle answers 0, and the release after the destruction adds nothing to
    // the log.
    EXPECT_EQ(sendMessage(bar, SBM_GETPOS, 0, 0), 0);
    // The capture it lost in its destruction ended the scroll.
    EXPECT_EQ(requests(bar), (std::vector<Request>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
}

}  // namespace
