/*
 * Checks how a ViewerController's show moves its main view into a fullscreen frame and back.
 * Entering puts the view into a frame that covers the screen of a headless backend and is owned by
 * the host's top-level window. There the view is centred at the host's aspect ratio, with black
 * bands around it. Leaving by the command, the menu, the toggle message, Escape or WM_CLOSE
 * returns the view to the host at the host's current client size. The fixture starts shows in host
 * windows and steps a manual clock by show ticks, pumping messages after each step.
 */
#include "viewer/ViewerController.h"

#include "ViewerTestSupport.h"
#include "layout/ElementTable.h"
#include "layout/LayoutElement.h"
#include "platform/Backend.h"
#include "platform/HeadlessBackend.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Png.h"
#include "platform/TopLevel.h"
#include "platform/WindowPaint.h"
#include "viewer/FullscreenFrame.h"
#include "viewer/ViewerShow.h"

#include <gtest/gtest.h>

namespace {

using namespace trv;
using namespace trv::test;

// The command id the tests post with WM_APP_EXECUTE_COMMAND and look for among the context menu's
// items.
constexpr uint32_t kCommandFullscreen = 40125;
// Bit 33 of the 64-bit show flags, which is why the shift uses unsigned long long.
constexpr uint64_t kFlagFullscreenAtStart = 1ull << 33;
// Counting pixels of the view's loading colour in a snapshot measures how much of the view is
// visible.
constexpr plat::ColorRef kLoadingColour = plat::rgb(0, 102, 153);
constexpr plat::ColorRef kBlack = plat::rgb(0, 0, 0);
// The default screen, used unless a case installs another. Rect fields are left, top, right,
// bottom, as the expected rects below show.
constexpr plat::Rect kScreen = {0, 0, 1280, 1024};

class FullscreenTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The headless responder's queued menu choices and recorded menus are cleared, so one test
        // cannot steer another's menus.
        plat::headlessResponder().clear();
        useScreen(kScreen);
    }
    void TearDown() override
    {
        // The controller goes before its host window. The show state is global, so its fields are
        // reset for the next test.
        m_controller.reset();
        plat::destroyWindow(m_host);
        plat::setActiveWindow({});
        plat::setBackend(nullptr);
        showState().hostNavigator = nullptr;
        showState().entryText.clear();
        showState().showFlags.store(0);
        plat::headlessResponder().clear();
    }

    static void useScreen(const plat::Rect& screen)
    {
        // A new backend gives the headless screen the rect the fullscreen frame will cover.
        plat::setBackend(std::make_unique<plat::HeadlessBackend>(screen));
    }

    // The page's window P, a top-level window of the client size the show is embedded at.
    static plat::WindowHandle makeHost(plat::WindowHandle parent, const plat::Rect& rect)
    {
        plat::CreateParams p;
        p.className = "TESTHOST";
        p.parent = parent;
        p.rect = rect;
        // Only a host given a parent is a child window, as P is in the lifetime test.
        p.style = (parent ? plat::WS_CHILD : 0) | plat::WS_VISIBLE | plat::WS_CLIPCHILDREN;
        p.proc = plat::defWindowProc;
        return plat::createWindow(p);
    }

    // A running show embedded at `width` x `height`.
    void startShow(int width, int height, uint64_t flags = 0)
    {
        // The old controller is destroyed before its host, so it never outlives the window it is
        // embedded in.
        m_controller.reset();
        plat::destroyWindow(m_host);
        m_host = makeHost({}, {0, 0, width, height});
        EntryRecordBuilder b = validRecord();
        // The flags travel in the entry record, which is put into the global show state before
        // start is called.
        b.setU64(entry_tag::ShowFlags, flags);
        m_controller = std::make_unique<ViewerController>();
        showState().hostNavigator = &m_navigator;
        showState().entryText = recordText(b);
        ASSERT_TRUE(m_controller->start(m_host));
    }

    void tick()
    {
        // One tick of virtual time passes, and pumping then runs whatever that queued.
        m_clock->advance(ViewerShow::kTickMs);
        plat::pumpPending();
    }

    void command(uint32_t id)
    {
        // The command is posted, not sent, so it runs only inside the pump.
        plat::postMessage(view(), plat::WM_APP_EXECUTE_COMMAND, id, 0);
        plat::pumpPending();
    }

    // Pixels of the frame's snapshot in black and in the view's loading colour.
    struct Colours {
        plat::Rect size;
        int black = 0;
        int loading = 0;
    };
    static Colours coloursOf(plat::WindowHandle window)
    {
        Colours seen;
        std::optional<std::vector<uint8_t>> png = plat::snapshot(window);
        // A missing snapshot or an undecodable PNG fails the test and leaves every count at zero.
        std::optional<plat::Bitmap> image = png ? plat::png::decode(*png) : std::nullopt;
        if (!image) {
            ADD_FAILURE() << "no snapshot";
            return seen;
        }
        seen.size = image->rect();
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                plat::ColorRef p = image->pixel(x, y);
                seen.black += p == kBlack;
                seen.loading += p == kLoadingColour;
            }
        return seen;
    }

    ViewerShow& show() { return m_controller->show(); }
    plat::WindowHandle view() { return m_controller->mainView(); }
    // This is an empty handle while the show has no frame.
    plat::WindowHandle frame() { return show().m_fullscreen ? show().m_fullscreen->window() : plat::WindowHandle{}; }

    // The view is back in P at P's client size, alive, and no frame is left.
    void expectEmbedded(const std::string& what)
    {
        EXPECT_FALSE(show().isFullscreen()) << what;
        ASSERT_TRUE(plat::isWindow(view())) << what;
        EXPECT_EQ(plat::parentOf(view()), m_host) << what;
        plat::Rect client = plat::clientRect(m_host);
        // The view fills the host's client area from its origin, so a host resized during
        // fullscreen is followed once the view is back.
        EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 0, client.width(), client.height()})) << what;
        EXPECT_EQ(plat::windowStyle(view()) & plat::WS_VISIBLE, plat::WS_VISIBLE) << what;
        // Here the host is top-level and so owns the frame. An empty list means the frame is gone.
        EXPECT_TRUE(plat::ownedWindows(m_host).empty()) << what;
    }

    plat::ScopedManualClock m_clock;
    ScopedHome m_home;
    RecordingNavigator m_navigator;
    plat::WindowHandle m_host;
    std::unique_ptr<ViewerController> m_controller;
};

TEST_F(FullscreenTest, TheViewKeepsItsAspectRatioCentredOnTheScreen)
{
    struct Case {
        int width, height;  // embedded
        plat::Rect screen;
        plat::Rect expected;  // in the frame
    };
    // Take 400 x 300 on 1280 x 1024. It is wider than the screen, so the view takes the full width
    // and 1280 × 300 / 400 = 960 rows, leaving (1024 − 960) / 2 = 32 rows above and below. Take
    // 301 x 400. It takes the full height and 1024 × 301 / 400 = 770.56, rounded up to 771
    // columns. The left band is 254 of the (1280 − 771) / 2 = 254.5, and 333 x 200 likewise gets a
    // top band of 127.
    const Case cases[] = {
        {400, 300, {0, 0, 1280, 1024}, {0, 32, 1280, 992}},  // wider than the screen: bands above and below
        {400, 300, {0, 0, 1024, 768}, {0, 0, 1024, 768}},  // the screen's own ratio
        {300, 400, {0, 0, 1280, 1024}, {256, 0, 1024, 1024}},  // taller: bands left and right
        {333, 200, {0, 0, 1280, 1024}, {0, 127, 1280, 896}},  // 768.77 rounds up to 769
        {301, 400, {0, 0, 1280, 1024}, {254, 0, 1025, 1024}},  // 770.56 rounds up to 771
        {640, 480, {1280, 0, 2560, 1024}, {0, 32, 1280, 992}},  // a second monitor: the view sits in the frame
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " on "
            + std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        useScreen(c.screen);
        startShow(c.width, c.height);
        command(kCommandFullscreen);
        ASSERT_TRUE(show().isFullscreen()) << what;
        plat::WindowHandle f = frame();
        EXPECT_EQ(plat::parentOf(view()), f) << what;
        // The frame takes the whole screen, wherever that screen lies.
        EXPECT_EQ(plat::windowRect(f), c.screen) << what;
        EXPECT_TRUE(plat::isFullscreen(f)) << what;
        // The host is top-level here, so it owns the frame.
        EXPECT_EQ(plat::windowOwner(f), m_host) << what;
        EXPECT_EQ(plat::windowText(f), "Trevolan") << what;
        // The view's rect is relative to the frame. On the second monitor, whose screen starts at
        // x = 1280, it is therefore the same as on the first.
        EXPECT_EQ(plat::windowRect(view()), c.expected) << what;

        // The frame is black wherever the view is not.
        const Colours seen = coloursOf(f);
        EXPECT_EQ(seen.size, (plat::Rect{0, 0, c.screen.width(), c.screen.height()})) << what;
        const int viewArea = c.expected.width() * c.expected.height();
        EXPECT_EQ(seen.loading, viewArea) << what;
        // Every pixel outside the view is black: in the first case 1280 × 1024 − 1280 × 960 =
        // 81920 pixels.
        EXPECT_EQ(seen.black, c.screen.width() * c.screen.height() - viewArea) << what;

        command(kCommandFullscreen);
        // Leaving destroys the frame rather than hiding it.
        EXPECT_FALSE(plat::isWindow(f)) << what;
        expectEmbedded(what);
    }
}

TEST_F(FullscreenTest, EscapeOrClosingLeavesFullscreenAndTheViewReturnsToItsParentsSize)
{
    enum class Way { EscapeInView, EscapeInElement, EscapeInFrame, CloseView, CloseFrame };
    struct Case {
        Way way;
        const char* what;
    };
    const Case cases[] = {
        {Way::EscapeInView, "Escape in the main view"},
        {Way::EscapeInElement, "Escape in an element window"},
        {Way::EscapeInFrame, "Escape in the frame"},
        {Way::CloseView, "WM_CLOSE on the main view"},
        {Way::CloseFrame, "WM_CLOSE on the frame"},
    };
    for (const Case& c : cases) {
        startShow(400, 300);
        // A picture element with a window of its own.
        const std::vector<uint8_t> pictureMessage = {0x53, 9, 9};
        // After the next two ticks, this stored message has given the show a picture element at
        // (3, 5) with a window of its own, so Escape can also be tried in an element's window.
        show().m_history.store(pictureMessage, 1);
        tick();
        tick();
        LayoutElement* picture = elementTable().elementAt(3, 5);
        ASSERT_TRUE(picture && plat::isWindow(picture->window())) << c.what;

        command(kCommandFullscreen);
        ASSERT_TRUE(show().isFullscreen()) << c.what;
        // While fullscreen P's size does not reach the view; once back it does.
        plat::moveWindow(m_host, {0, 0, 500, 350});
        // The host is resized to 500 x 350 while fullscreen, and the view keeps its 1280 x 960
        // placement at row 32. Only after leaving does it take 500 x 350.
        tick();
        EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 32, 1280, 992})) << c.what;
        plat::WindowHandle f = frame();
        plat::WindowHandle v = view();
        switch (c.way) {
        case Way::EscapeInView:
            plat::setFocus(v);
            plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
            break;
        case Way::EscapeInElement:
            plat::setFocus(picture->window());
            plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
            break;
        case Way::EscapeInFrame:
            plat::setFocus(f);
            plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
            break;
        case Way::CloseView:
            plat::postMessage(v, plat::WM_CLOSE, 0, 0);
            break;
        case Way::CloseFrame:
            plat::postMessage(f, plat::WM_CLOSE, 0, 0);
            break;
        }
        // Each way of leaving takes effect in the pump. Afterwards the view must be the same
        // window, not a new one.
        plat::pumpPending();
        EXPECT_FALSE(plat::isWindow(f)) << c.what;
        EXPECT_EQ(view(), v) << c.what;
        expectEmbedded(c.what);
        EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 0, 500, 350})) << c.what;
        EXPECT_TRUE(show().m_running) << c.what << ": the show goes on";
    }
}

TEST_F(FullscreenTest, TheFramePaintsBlackWhatTheViewUncovers)
{
    startShow(400, 300);
    command(kCommandFullscreen);
    // That is 1280 × 960 pixels: the whole placed view of the 400 x 300 show.
    ASSERT_EQ(coloursOf(frame()).loading, 1280 * 960);
    // Where the view was, the frame now shows.
    plat::moveWindow(view(), {100, 100, 200, 150});
    // The view is moved to a 100 x 50 rect at (100, 100). The frame must paint the other 1280 ×
    // 1024 − 5000 pixels black.
    const Colours seen = coloursOf(frame());
    EXPECT_EQ(seen.loading, 100 * 50);
    EXPECT_EQ(seen.black, 1280 * 1024 - 100 * 50);
}

TEST_F(FullscreenTest, TheFrameTakesTheKeyboardAndOtherKeysStayThere)
{
    startShow(400, 300);
    command(kCommandFullscreen);
    plat::WindowHandle f = frame();
    // Entering activates the frame and gives it the focus, so keys reach it without a click.
    EXPECT_EQ(plat::activeWindow(), f);
    EXPECT_EQ(plat::focusWindow(), f);
    // A plain character key does not leave fullscreen.
    plat::injectText("f");
    plat::pumpPending();
    EXPECT_TRUE(show().isFullscreen()) << "only Escape leaves";
    plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
    plat::pumpPending();
    EXPECT_FALSE(show().isFullscreen());
    EXPECT_EQ(plat::activeWindow(), m_host) << "activation returns to the page's window";
    // Escape while embedded changes nothing.
    plat::setFocus(view());
    plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
    plat::pumpPending();
    expectEmbedded("Escape while embedded");
}

TEST_F(FullscreenTest, TheToggleMessageAndTheMenuSwitchAndTheItemIsCheckedWhileFullscreen)
{
    startShow(400, 300);
    // The responder is cleared first so only this menu is counted. With no choice queued, the menu
    // picks nothing, and the lambda reads whether the Fullscreen item is checked.
    auto menuItemChecked = [&] {
        plat::headlessResponder().clear();
        // The view's handle goes in wParam and the position 10, 10 in lParam.
        plat::sendMessage(view(), plat::WM_CONTEXTMENU, view().value, plat::makeLParam(10, 10));
        std::vector<plat::MenuRequest> shown = plat::headlessResponder().menusShown();
        EXPECT_EQ(shown.size(), 1u);
        for (const plat::MenuItem& item : shown.empty() ? std::vector<plat::MenuItem>{} : shown[0].menu.items)
            if (item.id == kCommandFullscreen)
                return item.checked;
        ADD_FAILURE() << "no Fullscreen item";
        return false;
    };
    EXPECT_FALSE(menuItemChecked());
    plat::postMessage(view(), plat::WM_APP_TOGGLE_FULLSCREEN, 0, 0);
    plat::pumpPending();
    EXPECT_TRUE(show().isFullscreen());
    EXPECT_TRUE(menuItemChecked());
    // The menu's own item leaves.
    plat::headlessResponder().queueMenuChoice(kCommandFullscreen);
    // The queued choice makes the menu pick the Fullscreen item.
    plat::sendMessage(view(), plat::WM_CONTEXTMENU, view().value, plat::makeLParam(10, 10));
    plat::pumpPending();
    EXPECT_FALSE(show().isFullscreen());
    EXPECT_FALSE(menuItemChecked());
    plat::postMessage(view(), plat::WM_APP_TOGGLE_FULLSCREEN, 0, 0);
    plat::pumpPending();
    EXPECT_TRUE(show().isFullscreen());
    // Asking for the state the show is already in succeeds, and the same frame stays.
    EXPECT_TRUE(show().setFullscreen(true)) << "the state asked for is a success";
    EXPECT_TRUE(plat::isWindow(frame()));
}

TEST_F(FullscreenTest, TheShowFlagSwitchesToFullscreenOnceWhenTheShowRuns)
{
    startShow(400, 300, kFlagFullscreenAtStart);
    // The flag takes effect on a tick, not at start.
    EXPECT_FALSE(show().isFullscreen()) << "not before the show's first tick";
    tick();
    EXPECT_TRUE(show().isFullscreen());
    EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 32, 1280, 992}));
    plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
    plat::pumpPending();
    EXPECT_FALSE(show().isFullscreen());
    // Two more ticks after Escape: the flag has been used once for this show and does not apply
    // again.
    tick();
    tick();
    EXPECT_FALSE(show().isFullscreen()) << "once per show";

    // Without the flag the tick never switches.
    startShow(400, 300);
    // startShow made a fresh controller and host, and the flag from before is gone.
    tick();
    EXPECT_FALSE(show().isFullscreen());
}

TEST_F(FullscreenTest, AZeroEmbeddedHeightFailsAndTheViewStaysInsideTheFrame)
{
    startShow(400, 300);
    // The host's zero height reaches the show's cached client rect only on the next tick.
    plat::moveWindow(m_host, {0, 0, 400, 0});
    tick();
    ASSERT_EQ(show().m_cachedClient, (plat::Rect{0, 0, 400, 0}));
    // With a 400 x 0 embedded size there is no placement, so setFullscreen fails. The frame is
    // created anyway and holds the view at its old rect.
    EXPECT_FALSE(show().setFullscreen(true));
    plat::WindowHandle f = frame();
    ASSERT_TRUE(plat::isWindow(f));
    EXPECT_EQ(plat::parentOf(view()), f);
    EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 0, 400, 0})) << "where it was";
    // Escape still brings it back.
    plat::injectKey(plat::WM_CHAR, plat::VK_ESCAPE);
    plat::pumpPending();
    EXPECT_FALSE(plat::isWindow(f));
    expectEmbedded("after a failed switch");
}

TEST_F(FullscreenTest, NoFrameOutlivesTheController)
{
    enum class End {
        DestroyController,
        DestroyHostThenController,
        DestroyHostsTopLevel,
        DestroyView,
        DestroyHostThenView
    };
    const std::pair<End, const char*> cases[] = {
        {End::DestroyController, "the controller goes"},
        {End::DestroyHostThenController, "P goes, then the controller"},
        {End::DestroyHostsTopLevel, "P's top-level window goes"},
        {End::DestroyView, "the view is destroyed in the frame"},
        {End::DestroyHostThenView, "P goes, then the view is destroyed in the frame"},
    };
    for (const auto& [end, what] : cases) {
        // P is a child of the page's top-level window here, as the browser's plug-in window is.
        plat::WindowHandle top = makeHost({}, {0, 0, 800, 600});
        m_controller = std::make_unique<ViewerController>();
        m_host = makeHost(top, {0, 0, 400, 300});
        showState().entryText = recordText(validRecord());
        ASSERT_TRUE(m_controller->start(m_host)) << what;
        command(kCommandFullscreen);
        plat::WindowHandle f = frame();
        plat::WindowHandle v = view();
        // The frame is owned by the top-level window, not by P.
        ASSERT_EQ(plat::windowOwner(f), top) << what;
        switch (end) {
        case End::DestroyController:
            m_controller.reset();
            EXPECT_FALSE(plat::isWindow(f)) << what;
            EXPECT_TRUE(plat::childrenOf(m_host).empty()) << what << ": the view went back to P and then went";
            break;
        case End::DestroyHostThenController:
            // Destroying P alone leaves the view and the frame alive. The controller's end then
            // takes both.
            plat::destroyWindow(m_host);
            EXPECT_TRUE(plat::isWindow(v)) << what << ": the show goes on in the frame";
            EXPECT_TRUE(plat::isWindow(f)) << what;
            m_controller.reset();
            EXPECT_FALSE(plat::isWindow(f)) << what;
            EXPECT_FALSE(plat::isWindow(v)) << what;
            break;
        case End::DestroyHostsTopLevel:
            // The top-level window takes P with it, and also the frame it owns, which holds the
            // view. The show ends.
            plat::destroyWindow(top);
            EXPECT_FALSE(plat::isWindow(f)) << what;
            EXPECT_FALSE(plat::isWindow(v)) << what;
            EXPECT_TRUE(show().m_ended) << what;
            m_controller.reset();
            break;
        case End::DestroyView:
            // The frame goes together with the view, and nothing is left in P.
            plat::destroyWindow(v);
            EXPECT_FALSE(plat::isWindow(f)) << what;
            EXPECT_TRUE(show().m_ended) << what;
            EXPECT_TRUE(plat::childrenOf(m_host).empty()) << what;
            m_controller.reset();
            break;
        case End::DestroyHostThenView:
            plat::destroyWindow(m_host);
            plat::destroyWindow(v);
            EXPECT_TRUE(show().m_ended) << what;
            // Destroying the frame inside the view's own destruction would destroy the view twice: it waits.
            EXPECT_FALSE(plat::isVisible(f)) << what;
            m_controller.reset();
            EXPECT_FALSE(plat::isWindow(f)) << what;
            break;
        }
        // Whatever the order of destruction, the top-level window ends up owning nothing.
        EXPECT_TRUE(plat::ownedWindows(top).empty()) << what;
        plat::destroyWindow(top);
        // P was destroyed with its top-level window, so the handle is cleared before TearDown sees
        // it.
        m_host = {};
    }
}

TEST_F(FullscreenTest, ANewHostWindowWhileFullscreenTakesTheViewBackWhenItEnds)
{
    startShow(400, 300);
    command(kCommandFullscreen);
    plat::WindowHandle f = frame();
    plat::WindowHandle second = makeHost({}, {0, 0, 800, 600});
    // Starting in a second host while fullscreen hands ownership of the frame to that host.
    // Leaving then puts the view there at its 800 x 600 client size.
    EXPECT_TRUE(m_controller->start(second));
    EXPECT_EQ(plat::parentOf(view()), f) << "the view stays in the frame";
    EXPECT_EQ(plat::windowOwner(f), second);
    command(kCommandFullscreen);
    EXPECT_EQ(plat::parentOf(view()), second);
    EXPECT_EQ(plat::windowRect(view()), (plat::Rect{0, 0, 800, 600}));
    m_controller.reset();
    // The controller goes before its host. The first host is left for TearDown.
    plat::destroyWindow(second);
}

TEST(FullscreenPlacement, AHeightThatIsNotPositiveHasNoPlacement)
{
    // viewPlacement takes the embedded client rect and the screen rect, and gives no result when
    // the embedded height is zero.
    EXPECT_FALSE(FullscreenFrame::viewPlacement({0, 0, 400, 0}, kScreen));
    // A screen of zero height also gives none. A zero width, in contrast, gives a view 0 wide at
    // the screen's middle, x = 1280 / 2 = 640, spanning the full height.
    EXPECT_FALSE(FullscreenFrame::viewPlacement({0, 0, 400, 300}, {0, 0, 1280, 0}));
    // No width is a ratio of 0: a line in the middle.
    EXPECT_EQ(FullscreenFrame::viewPlacement({0, 0, 0, 300}, kScreen), (plat::Rect{640, 0, 640, 1024}));
}

}  // namespace
