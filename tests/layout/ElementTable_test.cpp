#include "layout/ElementTable.h"

#include "LayoutTestSupport.h"
#include "platform/Input.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace trv;
using namespace trv::test;
using plat::Rect;

using ElementTableTest = LayoutFixture;

GreyElement* add(int kind, int index, bool visible = true, Rect rect = {10, 130, 50, 170})
{
    auto element = std::make_unique<GreyElement>(kind, index, visible, rect);
    return element->registered() ? element.release() : nullptr;
}

TEST_F(ElementTableTest, NinthElementOfAKindAndATakenSlotAreRefused)
{
    for (int i = 0; i < kSlotsPerKind; ++i) {
        GreyElement* e = add(3, kAnyFreeSlot);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->index(), i);  // first free slot
    }
    auto ninth = std::make_unique<GreyElement>(3, kAnyFreeSlot, true, Rect{0, 0, 5, 5});
    EXPECT_FALSE(ninth->registered());
    EXPECT_FALSE(ninth->window());
    ninth.reset();

    LayoutElement* existing = elementTable().elementAt(4, 2);
    EXPECT_EQ(existing, nullptr);
    GreyElement* first = add(4, 2);
    ASSERT_NE(first, nullptr);
    plat::WindowHandle firstWindow = first->window();
    auto second = std::make_unique<GreyElement>(4, 2, false, Rect{1, 1, 2, 2});
    EXPECT_FALSE(second->registered());
    second.reset();  // destroying the refused one leaves the slot's element alone
    EXPECT_EQ(elementTable().elementAt(4, 2), first);
    EXPECT_TRUE(plat::isWindow(firstWindow));
    EXPECT_EQ(plat::getProp(firstWindow, kElementProperty), first);
    EXPECT_EQ(plat::windowRect(firstWindow), (Rect{10, 130, 50, 170}));

    // Kind 15 has no slots; neither has a missing main view.
    auto end = std::make_unique<GreyElement>(15, 0, true, Rect{0, 0, 5, 5});
    EXPECT_FALSE(end->registered());
}

TEST_F(ElementTableTest, RegistrationNamesPlacesAndDescribesTheElement)
{
    GreyElement* text = add(5, 3, true, {64, 120, 320, 300});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->name(), "text11");
    EXPECT_EQ(text->elementByte(), 0xB5);
    EXPECT_EQ(plat::className(text->window()), "FSS");
    EXPECT_EQ(plat::parentOf(text->window()), mainView);
    // 640 × 480 with a band of 120: left 64/640, top (120-120)/360, right 320/640, bottom 180/360.
    EXPECT_EQ(text->fractions(), (LayoutFractions{6554, 32768, 0, 32768}));

    auto named = std::make_unique<GreyElement>(11, 0, true, Rect{0, 0, 5, 5}, Transparent::Yes, "Send");
    EXPECT_EQ(named->name(), "Send");
    EXPECT_TRUE(plat::windowExStyle(named->window()) & plat::WS_EX_TRANSPARENT);
    named.release();
}

TEST_F(ElementTableTest, TopBandFollowsTheHost)
{
    // Top fraction 0 of the layout area starts a quarter down the client area, or at the top with bit 5.
    GreyElement* e = add(3, 0, true, {0, 120, 64, 210});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fractions().top, 0);
    EXPECT_EQ(e->fractions().bottom, 16384);

    host.noBand = true;
    elementTable().layoutToPixels();
    EXPECT_EQ(plat::windowRect(e->window()), (Rect{0, 0, 64, 120}));
    EXPECT_EQ(e->fractions().top, 0);  // moving it kept the fractions

    host.noBand = false;
    elementTable().layoutToPixels();
    EXPECT_EQ(plat::windowRect(e->window()), (Rect{0, 120, 64, 210}));
}

TEST_F(ElementTableTest, VisibilityRuleAndPaintingIntoTheLayout)
{
    GreyElement* shown = add(3, 0, true, {0, 120, 100, 220});
    GreyElement* hidden = add(3, 1, false, {100, 120, 200, 220});
    auto own = std::make_unique<GreyElement>(10, 1, true, Rect{200, 120, 300, 220}, Transparent::Yes, std::nullopt,
                                             false);
    GreyElement* painted = own.release();
    ASSERT_TRUE(shown && hidden && painted->registered());

    uint32_t always = plat::WS_CHILD | plat::WS_CLIPCHILDREN;
    EXPECT_EQ(plat::windowStyle(shown->window()), always | plat::WS_VISIBLE);
    EXPECT_EQ(plat::windowStyle(hidden->window()), always);
    EXPECT_EQ(plat::windowStyle(painted->window()), always);  // no window of its own shown

    plat::Bitmap image = plat::composedImage(mainView);
    EXPECT_EQ(image.pixel(50, 150), kLightGrey);
    EXPECT_EQ(image.pixel(250, 150), kLightGrey);  // painted into the layout all the same
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_GT(painted->draws, 0);

    // The styles follow the visible bit only through updateWindowStyles.
    settle();
    hidden->setVisible(true);
    shown->setVisible(false);
    EXPECT_EQ(plat::windowStyle(hidden->window()), always);
    elementTable().updateWindowStyles();
    EXPECT_EQ(plat::windowStyle(hidden->window()), always | plat::WS_VISIBLE);
    EXPECT_EQ(plat::windowStyle(shown->window()), always);
    EXPECT_EQ(plat::getUpdateRect(mainView), (Rect{0, 120, 200, 220}));  // both areas repainted
}

TEST_F(ElementTableTest, StackingRunsFromKind14DownToKind1AndLeavesAudio)
{
    GreyElement* audio = add(0, 0);
    // Register in an order unrelated to the stacking.
    std::vector<std::pair<int, int>> order = {{2, 5}, {14, 5}, {5, 0}, {8, 0}, {11, 5}, {2, 0}, {14, 0}, {11, 0},
                                              {8, 5}, {5, 5}};
    std::map<std::pair<int, int>, GreyElement*> byPlace;
    for (auto [kind, index] : order)
        byPlace[{kind, index}] = add(kind, index);
    std::vector<plat::WindowHandle> wanted = {audio->window()};
    for (int kind : {14, 11, 8, 5, 2})
        for (int index : {0, 5})
            wanted.push_back(byPlace[{kind, index}]->window());
    EXPECT_EQ(plat::childrenOf(mainView), wanted);
}

TEST_F(ElementTableTest, ElementWindowsRouteTheirMessages)
{
    GreyElement* e = add(3, 0, true, {64, 120, 128, 240});
    ASSERT_NE(e, nullptr);
    plat::WindowHandle w = e->window();

    // Esc goes to the main view.
    plat::sendMessage(w, plat::WM_CHAR, plat::VK_ESCAPE, 0);
    plat::pumpPending();
    EXPECT_EQ(mainCount(plat::WM_CHAR), 1u);

    // Background erasing and non-client painting are answered without drawing.
    EXPECT_EQ(plat::sendMessage(w, plat::WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(plat::sendMessage(w, plat::WM_NCPAINT, 0, 0), 0);

    // The hand cursor only for elements that ask for it; negative coordinates change nothing.
    plat::setCursor(77);
    plat::sendMessage(w, plat::WM_MOUSEMOVE, 0, plat::makeLParam(-1, 5));
    EXPECT_EQ(plat::currentCursor(), 77);
    plat::sendMessage(w, plat::WM_MOUSEMOVE, 0, plat::makeLParam(3, 5));
    EXPECT_EQ(plat::currentCursor(), kArrowCursorId);

    // A window whose property no longer names an element of the table is destroyed by its next message.
    plat::removeProp(w, kElementProperty);
    plat::sendMessage(w, plat::WM_USER, 0, 0);
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(plat::isWindow(e->window()));
    EXPECT_EQ(elementTable().elementAt(3, 0), e);

    // A window that names an element other than its own is destroyed too.
    GreyElement* other = add(3, 1);
    plat::WindowHandle otherWindow = other->window();
    GreyElement* third = add(3, 2);
    plat::setProp(otherWindow, kElementProperty, third);
    plat::sendMessage(otherWindow, plat::WM_USER, 0, 0);
    EXPECT_FALSE(plat::isWindow(otherWindow));
    EXPECT_TRUE(plat::isWindow(third->window()));
}

TEST_F(ElementTableTest, WindowMovedOnePixelAndBackKeepsItsFractions)
{
    GreyElement* e = add(3, 0, true, {101, 173, 333, 401});
    ASSERT_NE(e, nullptr);
    LayoutFractions start = e->fractions();
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, -1}}) {
        plat::moveWindow(e->window(), {101 + dx, 173 + dy, 333 + dx, 401 + dy});
        EXPECT_NE(e->fractions(), start);
        plat::moveWindow(e->window(), {101, 173, 333, 401});
        EXPECT_EQ(e->fractions(), start);
    }
}

TEST_F(ElementTableTest, ResizingTheMainViewReplacesElementsByTheirFractions)
{
    GreyElement* e = add(3, 0, true, {160, 210, 480, 390});  // a quarter to three quarters
    ASSERT_NE(e, nullptr);
    LayoutFractions f = e->fractions();
    plat::moveWindow(mainView, {0, 0, 800, 600});  // its WM_SIZE calls layoutToPixels
    EXPECT_EQ(plat::windowRect(e->window()), (Rect{200, 263, 600, 487}));
    EXPECT_EQ(e->fractions(), f);
    plat::moveWindow(mainView, {0, 0, 640, 480});
    EXPECT_EQ(plat::windowRect(e->window()), (Rect{160, 210, 480, 390}));
    EXPECT_EQ(e->fractions(), f);
}

TEST_F(ElementTableTest, InvalidatingTheLayoutReachesTheElementWindowsItCovers)
{
    GreyElement* a = add(3, 0, true, {100, 150, 200, 250});
    GreyElement* b = add(3, 1, true, {400, 150, 500, 250});
    settle();
    elementTable().invalidateLayout({150, 200, 300, 300});
    EXPECT_EQ(plat::getUpdateRect(mainView), (Rect{150, 200, 300, 300}));
    EXPECT_EQ(plat::getUpdateRect(a->window()), (Rect{50, 50, 100, 100}));
    EXPECT_TRUE(plat::getUpdateRect(b->window()).empty());

    settle();
    elementTable().invalidateElementArea(*b);
    EXPECT_EQ(plat::getUpdateRect(mainView), (Rect{400, 150, 500, 250}));
    EXPECT_EQ(plat::getUpdateRect(b->window()), (Rect{0, 0, 100, 100}));
}

TEST_F(ElementTableTest, PaintLayoutDrawsBackgroundThenKindsInOrder)
{
    // Without a picture the layout is light grey; with one, the picture covers what no element does.
    EXPECT_EQ(plat::composedImage(mainView).pixel(5, 5), kLightGrey);
    plat::Bitmap picture(640, 480);
    picture.fill(plat::rgb(10, 20, 30));
    host.background.set(std::move(picture));
    GreyElement* under = add(3, 0, true, {0, 120, 100, 220});
    GreyElement* over = add(13, 0, true, {50, 120, 150, 220});
    elementTable().invalidateLayout();
    plat::Bitmap image = plat::composedImage(mainView);
    EXPECT_EQ(image.pixel(5, 5), plat::rgb(10, 20, 30));
    EXPECT_EQ(image.pixel(60, 130), kLightGrey);
    EXPECT_EQ(image.pixel(200, 130), plat::rgb(10, 20, 30));
    EXPECT_GT(under->draws, 0);
    EXPECT_GT(over->draws, 0);

    // The element drawing is clipped to the element and offered only where the area meets it.
    int before = under->draws;
    plat::Bitmap target(640, 480);
    plat::Canvas canvas(target);
    elementTable().paintLayout(canvas, {300, 300, 400, 400});
    EXPECT_EQ(under->draws, before);
}

TEST_F(ElementTableTest, StaleElementsGoAndTheClassGoesWithTheLast)
{
    GreyElement* keep = add(3, 0);
    add(3, 1);
    add(10, 2);
    elementTable().markAllStale();
    keep->setStale(false);
    elementTable().removeStaleElements();
    EXPECT_EQ(elementTable().elementCount(), 1u);
    EXPECT_EQ(elementTable().elementAt(3, 0), keep);
    EXPECT_TRUE(plat::isClassRegistered(kElementClassName));
    plat::WindowHandle w = keep->window();
    elementTable().destroyAllElements();
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(plat::isClassRegistered(kElementClassName));
}

TEST_F(ElementTableTest, ContextMenuPutsTheElementMenuFirstAndRoutesTheCommand)
{
    GreyElement* e = add(8, 0, true, {0, 120, 100, 220});
    ASSERT_NE(e, nullptr);
    host.mainMenu.items = {MenuItem::command(40125, "Fullscreen"), MenuItem::separator(),
                           MenuItem::command(32769, "Stream Info")};
    e->ownMenu = Menu{{MenuItem::popup("File", {MenuItem::command(40089, "Save"), MenuItem::command(40090, "Delete")})}};

    // Not handled by the element: it goes to the main view as WM_APP+3 with the command and the position.
    host.chosenCommand = 32769;
    plat::sendMessage(e->window(), plat::WM_CONTEXTMENU, e->window().value, plat::makeLParam(30, 140));
    plat::pumpPending();
    ASSERT_EQ(host.tracked.size(), 1u);
    const Menu& popup = host.tracked[0];
    ASSERT_EQ(popup.items.size(), 5u);
    EXPECT_EQ(popup.items[0], *e->ownMenu->firstPopup());
    EXPECT_EQ(popup.items[1].type, MenuItem::Type::Separator);
    EXPECT_EQ(popup.items[2].id, 40125u);
    EXPECT_EQ(host.trackedAt[0], (plat::Point{30, 140}));
    EXPECT_EQ(e->handled, (std::vector<uint32_t>{32769}));
    ASSERT_EQ(mainCount(plat::WM_APP_EXECUTE_COMMAND), 1u);
    const auto& executed = lastOf(plat::WM_APP_EXECUTE_COMMAND);
    EXPECT_EQ(executed.wParam, 32769u);
    EXPECT_EQ(plat::pointFromLParam(executed.lParam), (plat::Point{30, 140}));

    // Handled by the element: nothing reaches the main view.
    mainMessages.clear();
    host.chosenCommand = e->handledCommand = 40089;
    plat::sendMessage(e->window(), plat::WM_NCRBUTTONDOWN, 0, plat::makeLParam(31, 141));
    plat::pumpPending();
    EXPECT_EQ(mainCount(plat::WM_APP_EXECUTE_COMMAND), 0u);

    // An element without a menu of its own shows the main view's entries only.
    e->ownMenu.reset();
    host.chosenCommand = 0;
    plat::sendMessage(e->window(), plat::WM_CONTEXTMENU, 0, plat::makeLParam(1, 1));
    EXPECT_EQ(host.tracked.back(), host.mainMenu);

    // Menus disabled: the right click goes to the main view as its own context menu.
    host.menus = false;
    size_t tracked = host.tracked.size();
    plat::sendMessage(e->window(), plat::WM_CONTEXTMENU, 0, plat::makeLParam(7, 8));
    plat::pumpPending();
    EXPECT_EQ(host.tracked.size(), tracked);
    ASSERT_EQ(mainCount(plat::WM_CONTEXTMENU), 1u);
    EXPECT_EQ(plat::pointFromLParam(lastOf(plat::WM_CONTEXTMENU).lParam), (plat::Point{7, 8}));
}

TEST_F(ElementTableTest, ElementPaintsNothingWhileTheMainViewCloses)
{
    class Painting : public GreyElement {
    public:
        using GreyElement::GreyElement;
        void paintOwnWindow(plat::PaintContext& paint) override
        {
            ++ownPaints;
            paint.canvas().fillRect(plat::clientRect(window()), plat::rgb(255, 0, 0));
        }
        int ownPaints = 0;
    };
    auto* e = new Painting(3, 0, true, Rect{0, 120, 50, 170});
    ASSERT_TRUE(e->registered());
    settle();
    EXPECT_EQ(e->ownPaints, 1);
    host.closing = true;
    plat::invalidateRect(e->window());
    plat::composedImage(mainView);
    EXPECT_EQ(e->ownPaints, 1);
    EXPECT_TRUE(plat::getUpdateRect(e->window()).empty());
}

}  // namespace
