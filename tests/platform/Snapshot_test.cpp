/*
 * Checks the images and paint bookkeeping of a small window tree built from solid-colour windows,
 * then checks which top-level changes reach a backend. SnapshotTest builds a blue 100 x 100 parent
 * with a red child A and a green child B that overlap at (40,40)-(60,60). Each test changes
 * z-order, visibility, position, style or invalid regions, then reads pixels back through
 * composedImage, which the tests also rely on to run pending paints. SolidWindows keeps a paint
 * count and the last paint region for each handle, so a test can tell whether a window was asked
 * to paint and where. RecordingBackend replaces the process backend for one test, which puts the
 * default back with setBackend(nullptr) at its end.
 */
#include "platform/WindowPaint.h"

#include "platform/Backend.h"
#include "platform/HeadlessBackend.h"
#include "platform/Png.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using namespace plat;
using namespace plat::test;

constexpr ColorRef kBlue = rgb(0, 0, 255);
constexpr ColorRef kRed = rgb(255, 0, 0);
constexpr ColorRef kGreen = rgb(0, 255, 0);
// WS_CLIPSIBLINGS keeps a child's paint off the siblings above it; the first test checks this
// through A's last paint region.
constexpr uint32_t kClipChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

// Windows that paint their whole client area in one colour and count their paints.
class SolidWindows {
public:
    // Each procedure is a lambda holding this and the colour, so this object must outlive the
    // windows it makes; SnapshotTest declares m_solid before m_parent so it is destroyed after it.
    WindowHandle make(WindowHandle parent, Rect rect, uint32_t style, ColorRef colour, uint32_t exStyle = 0)
    {
        CreateParams p;
        p.className = "SOLID";
        p.parent = parent;
        p.rect = rect;
        p.style = style;
        p.exStyle = exStyle;
        p.proc = [this, colour](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            // Only WM_PAINT is counted; every other message goes to the default procedure.
            if (m != WM_PAINT)
                return defWindowProc(w, m, wp, lp);
            ++m_paints[w.value];
            PaintContext pc = beginPaint(w);
            // The region is stored before the fill so tests can check what part of the client area
            // the platform let this paint touch.
            m_lastClip[w.value] = pc.paintRegion();
            // The whole client rect is filled, and the pixel checks rely on everything outside the
            // paint region being clipped away.
            pc.canvas().fillRect(clientRect(w), colour);
            endPaint(pc);
            return 0;
        };
        return createWindow(p);
    }
    // operator[] inserts zero for an unseen handle, so a window that never painted reports 0.
    int paints(WindowHandle w) { return m_paints[w.value]; }
    Region lastClip(WindowHandle w) { return m_lastClip[w.value]; }

private:
    // Keyed by the raw handle value.
    std::map<uint32_t, int> m_paints;
    std::map<uint32_t, Region> m_lastClip;
};

struct Sample {
    Point at;
    ColorRef colour;
};

// The ASSERT only returns from this helper, not from the calling test; step names the stage in
// each failure message.
void expectPixels(const Bitmap& image, std::initializer_list<Sample> samples, const char* step)
{
    ASSERT_FALSE(image.isNull()) << step;
    for (const Sample& s : samples)
        EXPECT_EQ(image.pixel(s.at.x, s.at.y), s.colour) << step << " at " << s.at.x << "," << s.at.y;
}

class SnapshotTest : public ::testing::Test {
protected:
    SolidWindows m_solid;
    // A top-level window owned by ScopedWindow; the children are kept as plain handles.
    ScopedWindow m_parent{m_solid.make({}, {0, 0, 100, 100}, WS_VISIBLE, kBlue)};
    // B is created last, so it lies above A.
    WindowHandle m_a = m_solid.make(m_parent, {10, 10, 60, 60}, kClipChild, kRed);
    WindowHandle m_b = m_solid.make(m_parent, {40, 40, 90, 90}, kClipChild, kGreen);
};

TEST_F(SnapshotTest, OverlappingClipSiblingsFollowZOrderAndVisibility)
{
    // (59,39) lies in A but above B's top edge, so red; (40,40) is B's top-left pixel, so green;
    // (70,20) is right of A and above B, so blue.
    expectPixels(composedImage(m_parent),
                 {{{5, 5}, kBlue}, {{20, 20}, kRed}, {{50, 50}, kGreen}, {{80, 80}, kGreen}, {{95, 95}, kBlue},
                  {{70, 20}, kBlue}, {{59, 39}, kRed}, {{40, 40}, kGreen}},
                 "B above A");
    // A's paint never reached the part under B.
    EXPECT_FALSE(m_solid.lastClip(m_a).intersects({30, 30, 50, 50}));

    // With A raised, the overlap turns red at (50,50) and (59,59), while (80,80) is outside A and
    // stays green.
    setZOrder(m_a, ZOrder::Top);
    expectPixels(composedImage(m_parent),
                 {{{20, 20}, kRed}, {{50, 50}, kRed}, {{59, 59}, kRed}, {{80, 80}, kGreen}, {{5, 5}, kBlue}},
                 "A above B");

    // Hiding A shows the parent at (20,20) and B's whole rect again at (50,50).
    showWindow(m_a, Show::Hide);
    expectPixels(composedImage(m_parent), {{{20, 20}, kBlue}, {{50, 50}, kGreen}, {{80, 80}, kGreen}}, "A hidden");

    showWindow(m_b, Show::Hide);
    expectPixels(composedImage(m_parent), {{{20, 20}, kBlue}, {{50, 50}, kBlue}, {{80, 80}, kBlue}}, "both hidden");
}

TEST_F(SnapshotTest, MovingAChildRepaintsWhatItUncovered)
{
    // The first composition paints everything, so later images show only the repaints caused by
    // the move and the destroy.
    composedImage(m_parent);
    moveWindow(m_b, {70, 0, 100, 30});
    // (80,80) was B's old area and must now be parent blue, (50,50) was covered by B and must show
    // A's red, and (80,10) lies in B's new rect.
    expectPixels(composedImage(m_parent), {{{80, 80}, kBlue}, {{50, 50}, kRed}, {{80, 10}, kGreen}}, "moved");
    destroyWindow(m_a);
    expectPixels(composedImage(m_parent), {{{20, 20}, kBlue}, {{80, 10}, kGreen}}, "destroyed");
}

TEST_F(SnapshotTest, PngMatchesTheComposedImage)
{
    // B's snapshot covers only its own 50 x 50 client area, so its corners are (0,0) and (49,49)
    // in B's coordinates.
    std::optional<std::vector<uint8_t>> bytes = snapshot(m_b);
    ASSERT_TRUE(bytes.has_value());
    std::optional<Bitmap> decoded = png::decode(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width(), 50);
    EXPECT_EQ(decoded->height(), 50);
    expectPixels(*decoded, {{{0, 0}, kGreen}, {{49, 49}, kGreen}}, "B alone");

    std::string path = (std::filesystem::temp_directory_path() / "trevolan_snapshot_test.png").string();
    ASSERT_TRUE(snapshotToFile(m_parent, path));
    // More than eight bytes means more than a bare PNG signature was written.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    std::remove(path.c_str());
    // A null handle yields no image rather than an empty one.
    EXPECT_FALSE(snapshot(WindowHandle{}).has_value());
}

TEST_F(SnapshotTest, ParentRepaintReachesChildrenOnlyWithoutClipChildren)
{
    composedImage(m_parent);
    // Without WS_CLIPCHILDREN the parent's fill covers A, so invalidating the parent queues
    // exactly one more paint for A.
    int before = m_solid.paints(m_a);
    invalidateRect(m_parent);
    composedImage(m_parent);
    EXPECT_EQ(m_solid.paints(m_a), before + 1);  // the parent painted over it

    // With WS_CLIPCHILDREN the parent's invalid area leaves children out: A gets no update rect
    // and no paint, yet still shows red because the parent did not paint over it.
    setWindowStyle(m_parent, windowStyle(m_parent) | WS_CLIPCHILDREN);
    composedImage(m_parent);
    before = m_solid.paints(m_a);
    invalidateRect(m_parent);
    EXPECT_TRUE(getUpdateRect(m_a).empty());
    expectPixels(composedImage(m_parent), {{{20, 20}, kRed}, {{5, 5}, kBlue}}, "clip children");
    EXPECT_EQ(m_solid.paints(m_a), before);
    // A's rect in parent coordinates is (10,10)-(60,60), and the parent's last paint region must
    // not reach it.
    EXPECT_FALSE(m_solid.lastClip(m_parent).intersects({10, 10, 60, 60}));
}

TEST_F(SnapshotTest, TransparentChildPaintsAgainOverWhatItsParentPainted)
{
    setWindowStyle(m_parent, windowStyle(m_parent) | WS_CLIPCHILDREN);
    // The transparent child sits at the parent's origin, so the parent's rect (0,0)-(5,5) maps to
    // the same rect in t.
    WindowHandle t = m_solid.make(m_parent, {0, 0, 20, 20}, WS_CHILD | WS_VISIBLE, kGreen, WS_EX_TRANSPARENT);
    composedImage(m_parent);
    // The parent does not clip a transparent child out of its own paint, so the child must follow it.
    invalidateRect(m_parent, {0, 0, 5, 5});
    EXPECT_EQ(getUpdateRect(t), (Rect{0, 0, 5, 5}));
    int before = m_solid.paints(t);
    // (2,2) is inside the invalid corner, where t painted again over the parent; (25,5) is outside
    // t and stays blue.
    expectPixels(composedImage(m_parent), {{{2, 2}, kGreen}, {{25, 5}, kBlue}}, "transparent");
    EXPECT_EQ(m_solid.paints(t), before + 1);
}

TEST_F(SnapshotTest, PaintIsPresentedToTheBackend)
{
    // Only the headless backend records presented regions, so the test stops if another backend is
    // installed.
    auto* headless = dynamic_cast<HeadlessBackend*>(&backend());
    ASSERT_NE(headless, nullptr);
    composedImage(m_parent);
    // Drains what the first composition presented, so the next call returns only the new update.
    headless->takePresented(m_parent);
    invalidateRect(m_b, {0, 0, 5, 5});
    updateWindow(m_parent);
    // B's local (0,0)-(5,5) becomes (40,40)-(45,45) because B's origin in the parent is (40,40);
    // the backend is given the region in the parent's coordinates.
    EXPECT_EQ(headless->takePresented(m_parent), Region(Rect{40, 40, 45, 45}));
}

TEST_F(SnapshotTest, TopLevelResizeKeepsTheImageWhole)
{
    // The window grows to 120 x 110; (115,105) lies only in the new area and must be painted blue,
    // not left empty.
    moveWindow(m_parent, {0, 0, 120, 110});
    expectPixels(composedImage(m_parent), {{{115, 105}, kBlue}, {{20, 20}, kRed}, {{50, 50}, kGreen}}, "resized");
}

}  // namespace

namespace {

using namespace plat;
using namespace plat::test;

// Records what a desktop backend would be told about top-level windows.
class RecordingBackend final : public HeadlessBackend {
public:
    // A headless backend with an 800 x 600 screen that drops presented pixels and only records
    // top-level notifications.
    RecordingBackend() : HeadlessBackend({0, 0, 800, 600}) {}
    const char* name() const override { return "recording"; }
    void present(WindowHandle, const Bitmap&, const Region&) override {}
    void topLevelChanged(WindowHandle w, const TopLevelState& state) override { changes.emplace_back(w, state); }
    void topLevelDestroyed(WindowHandle w) override { destroyed.push_back(w); }

    // Kept in call order, so back() is the latest notification.
    std::vector<std::pair<WindowHandle, TopLevelState>> changes;
    std::vector<WindowHandle> destroyed;
};

TEST(Backend, HearsOfTopLevelWindowsOnly)
{
    auto owned = std::make_unique<RecordingBackend>();
    RecordingBackend* rec = owned.get();
    // setBackend takes ownership; rec stays usable only until the backend is replaced at the end.
    setBackend(std::move(owned));

    CreateParams p;
    p.className = "OWCN";
    p.text = "Trevolan";
    p.style = WS_VISIBLE;
    p.rect = {0, 0, 640, 480};
    p.proc = defWindowProc;
    WindowHandle frame = createWindow(p);
    WindowHandle view = makeWindow(frame, {0, 0, 100, 100}, WS_CHILD | WS_VISIBLE, defWindowProc);
    // Creating the visible frame notifies the backend with its title and visibility; the child
    // view adds nothing after it, so the frame stays the last entry.
    ASSERT_FALSE(rec->changes.empty());
    EXPECT_EQ(rec->changes.back().first, frame);
    EXPECT_TRUE(rec->changes.back().second.visible);
    EXPECT_EQ(rec->changes.back().second.title, "Trevolan");

    size_t seen = rec->changes.size();
    moveWindow(view, {0, 0, 50, 50});  // a child: nothing to tell
    EXPECT_EQ(rec->changes.size(), seen);
    // Moving the frame adds exactly one notification, which carries the new rect.
    moveWindow(frame, {10, 10, 810, 610});
    ASSERT_EQ(rec->changes.size(), seen + 1);
    EXPECT_EQ(rec->changes.back().second.rect, (Rect{10, 10, 810, 610}));

    // Unparenting turns the view into a top-level window, which the backend hears of; putting it
    // back under the frame is reported to the backend as that top-level window's destruction.
    setParent(view, {});  // the view becomes a window of its own, as in fullscreen
    EXPECT_EQ(rec->changes.back().first, view);
    setParent(view, frame);
    ASSERT_EQ(rec->destroyed.size(), 1u);
    EXPECT_EQ(rec->destroyed[0], view);
    // Only the frame is reported here; the view, now its child again, adds no second entry.
    destroyWindow(frame);
    ASSERT_EQ(rec->destroyed.size(), 2u);
    EXPECT_EQ(rec->destroyed[1], frame);
    // Passing null puts the process back on the default headless backend.
    setBackend(nullptr);
    EXPECT_STREQ(backend().name(), "headless");
}

}  // namespace
