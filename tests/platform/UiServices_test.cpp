/*
 * Tests popup menus, message boxes and the file, folder and colour choosers against
 * headlessResponder, which plays the user. Tests queue scripted answers, call the service, and
 * then read back the requests the responder recorded. The fixture clears the responder before and
 * after each test so that answers and records do not leak between tests. Menus are handed to the
 * owner's procedure (WM_INITMENUPOPUP, WM_MEASUREITEM, WM_DRAWITEM) before the responder sees
 * them. Boxes can be held open to show how a waiting worker thread, the window thread and an
 * ending thread each behave.
 */
#include "platform/UiServices.h"

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/HeadlessResponder.h"
#include "platform/ThreadEnding.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

constexpr uint32_t kCommandStreamInfo = 32769;
constexpr uint32_t kCommandFullscreen = 40125;
constexpr uint32_t kCommandSave = 40089;

class UiServicesTest : public ::testing::Test {
public:
    void SetUp() override { headlessResponder().clear(); }
    void TearDown() override { headlessResponder().clear(); }

    // Each call builds a new Menu, so the owner's edits to one opening do not carry into the next.
    static Menu sampleMenu()
    {
        Menu m;
        m.items = {MenuItem::popup("File", {MenuItem::command(kCommandSave, "Save")}), MenuItem::separator(),
                   MenuItem::command(kCommandFullscreen, "Fullscreen"),
                   MenuItem::command(kCommandStreamInfo, "Stream Info")};
        return m;
    }
};

TEST_F(UiServicesTest, PopupMenuIsPreparedByItsOwnerAndAnswersOnlyChoosableCommands)
{
    // The owner greys "Save" and checks "Fullscreen" when the menu opens, as the viewer's menus do.
    int initCalls = 0;
    ScopedWindow owner{makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_INITMENUPOPUP) {
            ++initCalls;
            // The menu arrives through wParam; edits made here are what the responder later sees.
            Menu* menu = reinterpret_cast<Menu*>(wp);
            // Both ids are in sampleMenu, Save inside the File popup, so findCommand finds them.
            menu->findCommand(kCommandSave)->grayed = true;
            menu->findCommand(kCommandFullscreen)->checked = true;
            return LResult{0};
        }
        return defWindowProc(w, m, wp, lp);
    })};

    struct Case {
        std::variant<uint32_t, std::string> choice;
        uint32_t expected;
    };
    // A choice is given either by command id or by the item's visible text; each case expects the
    // id trackPopup returns, with 0 when nothing is chosen.
    const Case cases[] = {
        {kCommandStreamInfo, kCommandStreamInfo},
        {std::string("Fullscreen"), kCommandFullscreen},
        {std::string("Save"), 0u},   // grayed: a click on it chooses nothing
        {kCommandSave, 0u},
        {std::string("File"), 0u},   // a popup is no command
        {12345u, 0u},                // not in the menu
        {std::string("Stream Info"), kCommandStreamInfo},
    };
    for (const Case& c : cases) {
        if (std::holds_alternative<uint32_t>(c.choice))
            headlessResponder().queueMenuChoice(std::get<uint32_t>(c.choice));
        else
            headlessResponder().queueMenuChoiceByText(std::get<std::string>(c.choice));
        EXPECT_EQ(trackPopup(owner, sampleMenu(), {40, 50}), c.expected);
    }
    // Without a script the menu is dismissed.
    EXPECT_EQ(trackPopup(owner, sampleMenu(), {40, 50}), 0u);

    // Seven cases plus the unscripted call make eight openings, and each one asks the owner to
    // prepare the menu once.
    EXPECT_EQ(initCalls, 8);
    std::vector<MenuRequest> shown = headlessResponder().menusShown();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0].owner, owner.get());
    EXPECT_EQ(shown[0].screen, (Point{40, 50}));
    EXPECT_TRUE(shown[0].menu.findCommand(kCommandSave)->grayed) << "the responder sees the menu as the owner left it";
    EXPECT_TRUE(shown[0].menu.findCommand(kCommandFullscreen)->checked);
    EXPECT_FALSE(shown[0].menu.findCommand(kCommandStreamInfo)->checked);
}

TEST_F(UiServicesTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwnerBeforeTheMenuOpens)
{
    std::vector<uint32_t> measured;
    std::vector<std::pair<uint32_t, uint32_t>> drawn;  // item, state
    ScopedWindow owner{makeWindow({}, {0, 0, 100, 100}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MeasureItem*>(lp);
            EXPECT_EQ(mi->ctlType, ODT_MENU);
            measured.push_back(mi->itemId);
            mi->itemWidth = 30;
            // The height comes from the item data: 0 for item 1, and 21 for items 2 and 3.
            mi->itemHeight = static_cast<uint32_t>(mi->itemData);  // the smiley's height rides in the data
            return LResult{1};
        }
        if (m == WM_DRAWITEM) {
            auto* di = reinterpret_cast<DrawItem*>(lp);
            drawn.emplace_back(di->itemId, di->itemState);
            di->canvas->fillRect(di->rect, (di->itemState & ODS_SELECTED) ? rgb(0, 0, 255) : rgb(255, 255, 0));
            return LResult{1};
        }
        return defWindowProc(w, m, wp, lp);
    })};
    Menu smileys;
    smileys.items = {MenuItem::ownerDrawn(1, 0), MenuItem::ownerDrawn(2, 21), MenuItem::ownerDrawn(3, 21)};
    headlessResponder().queueMenuChoice(3);
    EXPECT_EQ(trackPopup(owner, smileys, {0, 0}), 3u);

    EXPECT_EQ(measured, (std::vector<uint32_t>{1, 2, 3}));
    // Item 1 measured empty: nothing to draw.
    EXPECT_EQ(drawn, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {2, ODS_SELECTED}, {3, 0}, {3, ODS_SELECTED}}));
    MenuRequest shown = headlessResponder().menusShown().at(0);
    EXPECT_EQ(shown.images.count(1), 0u);
    ASSERT_EQ(shown.images.count(2), 1u);
    // The image takes the measured width of 30 and the height of 21 from the item data.
    EXPECT_EQ(shown.images[2].normal->width(), 30);
    EXPECT_EQ(shown.images[2].normal->height(), 21);
    // The two images hold the colours the owner filled for each state.
    EXPECT_EQ(shown.images[2].normal->pixel(5, 5), rgb(255, 255, 0));
    EXPECT_EQ(shown.images[2].selected->pixel(5, 5), rgb(0, 0, 255));
}

TEST_F(UiServicesTest, AMenuForADeadOwnerChoosesNothing)
{
    WindowHandle owner = makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, defWindowProc);
    destroyWindow(owner);
    headlessResponder().queueMenuChoice(kCommandStreamInfo);
    // For a dead owner trackPopup returns 0 without showing any menu.
    EXPECT_EQ(trackPopup(owner, sampleMenu(), {}), 0u);
    EXPECT_TRUE(headlessResponder().menusShown().empty());
}

TEST_F(UiServicesTest, BoxesAreRecordedAndAnsweredByTitleElseCancelled)
{
    // Only boxes with this title answer yes. The others are closed, which gives IDNO for Yes/No,
    // IDOK for Ok and IDCANCEL for the rest.
    headlessResponder().answerBoxesTitled("Content available", IDYES);
    struct Case {
        MessageBoxButtons buttons;
        std::string title;
        int expected;
    };
    const Case cases[] = {
        {MessageBoxButtons::YesNo, "Content available", IDYES},
        {MessageBoxButtons::YesNo, "Other", IDNO},  // closing a Yes/No box never means yes
        {MessageBoxButtons::Ok, "Trevolan Error", IDOK},
        {MessageBoxButtons::OkCancel, "", IDCANCEL},
        {MessageBoxButtons::YesNoCancel, "", IDCANCEL},
        {MessageBoxButtons::RetryCancel, "Installation Warning", IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageBox({}, "text", c.title, c.buttons, MessageBoxIcon::Question, Modality::System), c.expected)
            << c.title;
    std::vector<MessageBoxRequest> boxes = headlessResponder().boxesShown();
    // Every box is recorded, including the ones closed without a scripted answer.
    ASSERT_EQ(boxes.size(), std::size(cases));
    EXPECT_EQ(boxes[0].text, "text");
    EXPECT_EQ(boxes[0].title, "Content available");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Question);
    EXPECT_EQ(boxes[0].modality, Modality::System);
}

// A box asked for by a worker thread (as the network thread does) waits for its answer without holding up the
// window thread: its timers and posted messages keep being handled meanwhile.
TEST_F(UiServicesTest, ABoxOfAWorkerThreadDoesNotBlockTheWindowThread)
{
    ScopedManualClock clock;
    // Held boxes stay open until answerOpenBox is called.
    headlessResponder().holdMessageBoxes(true);
    int timerTicks = 0;
    int posted = 0;
    ScopedWindow window{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_TIMER)
            ++timerTicks;
        if (m == WM_APP)
            ++posted;
        return defWindowProc(w, m, wp, lp);
    })};
    setTimer(window, 1, 100);

    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = messageBox(window, "Login failed\nServer unreachable", "", MessageBoxButtons::Ok,
                            MessageBoxIcon::Error, Modality::System);
    });
    // Waits until the worker's box is open before driving the window thread.
    ASSERT_TRUE(headlessResponder().awaitOpenBox(60'000));
    // Each round makes the 100 ms timer due and posts one message, so five pumps give five ticks
    // and five posts.
    for (int i = 0; i < 5; ++i) {
        clock->advance(100);
        postMessage(window, WM_APP, 0, 0);
        pumpPending();
    }
    EXPECT_EQ(timerTicks, 5);
    EXPECT_EQ(posted, 5);
    EXPECT_EQ(result.load(), -1) << "the worker still waits for its answer";
    EXPECT_TRUE(isEnabled(window)) << "an owner of another thread stays usable";

    EXPECT_TRUE(headlessResponder().answerOpenBox(IDOK));
    worker.join();
    EXPECT_EQ(result.load(), IDOK);
}

// On the owner's own thread the box is modal: the owner is disabled while it is open, the thread's messages
// are handled meanwhile, and the owner comes back afterwards.
TEST_F(UiServicesTest, ABoxOnTheWindowThreadPumpsAndDisablesItsOwner)
{
    // Held, so the box stays open and pumps until the WM_APP handler answers it.
    headlessResponder().holdMessageBoxes(true);
    bool ownerEnabledDuringBox = true;
    ScopedWindow owner{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, defWindowProc)};
    WindowHandle child = makeWindow(owner, {0, 0, 5, 5}, WS_CHILD | WS_VISIBLE, defWindowProc);
    ScopedWindow other{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_APP) {
            // This runs inside the box's own pump on this thread, while messageBox has not yet
            // returned.
            ownerEnabledDuringBox = isEnabled(owner);
            headlessResponder().answerOpenBox(IDYES);
        }
        return defWindowProc(w, m, wp, lp);
    })};
    // Posts only once the box is open, so the message is handled by the box's pump rather than
    // after it.
    std::thread helper([&] {
        if (headlessResponder().awaitOpenBox(60'000))
            postMessage(other, WM_APP, 0, 0);
    });
    // The box is given a child; the checks show that its top-level owner is what gets disabled.
    int r = messageBox(child, "Do you want to remove Auto-Login?", "", MessageBoxButtons::YesNoCancel,
                       MessageBoxIcon::Question, Modality::System);
    helper.join();
    EXPECT_EQ(r, IDYES);
    EXPECT_FALSE(ownerEnabledDuringBox);
    // The owner is enabled again once the box has returned.
    EXPECT_TRUE(isEnabled(owner));
}

TEST_F(UiServicesTest, AThreadThatIsEndingGetsTheCancelAnswer)
{
    headlessResponder().holdMessageBoxes(true);
    // Already ending: the box is not even shown.
    std::atomic<int> early{-1};
    std::thread ending([&] {
        // Marked before the call, so messageBox returns IDCANCEL at once; the mark is cleared
        // afterwards so the id does not stay marked.
        markThreadEnding(currentThreadId());
        early = messageBox({}, "x", "t", MessageBoxButtons::OkCancel, MessageBoxIcon::Error);
        clearThreadEnding(currentThreadId());
    });
    ending.join();
    EXPECT_EQ(early.load(), IDCANCEL);
    EXPECT_TRUE(headlessResponder().boxesShown().empty());

    // Marked while it waits: the wait gives up.
    std::atomic<uint32_t> workerId{0};
    std::atomic<int> late{-1};
    std::thread worker([&] {
        workerId = currentThreadId();
        // Yes/No has no cancel button, so a box given up because its thread is ending answers
        // IDNO.
        late = messageBox({}, "x", "t", MessageBoxButtons::YesNo, MessageBoxIcon::Question);
        clearThreadEnding(currentThreadId());
    });
    // The thread is marked only once its box is open, so it is the wait that gets interrupted.
    ASSERT_TRUE(headlessResponder().awaitOpenBox(60'000));
    markThreadEnding(workerId);
    worker.join();
    EXPECT_EQ(late.load(), IDNO);
}

TEST_F(UiServicesTest, ChoosersAnswerInOrderAndRecordWhatWasAsked)
{
    // Each kind of chooser has its own queue: one save answer, one folder answer and one colour
    // answer.
    headlessResponder().queueSaveFileAnswer("/tmp/x/chat_log.htm");
    headlessResponder().queueFolderAnswer("/tmp/folder");
    headlessResponder().queueColourAnswer(rgb(1, 2, 3));

    SaveFileRequest save;
    save.defaultName = "chat_log.html";
    save.typeName = "HTML File";
    save.defaultExtension = "htm";
    EXPECT_EQ(chooseSaveFile(save), "/tmp/x/chat_log.htm");
    // The save queue is now empty, so this call is cancelled and returns nullopt.
    EXPECT_EQ(chooseSaveFile(save), std::nullopt) << "without a script the chooser is cancelled";
    EXPECT_EQ(chooseFolder({{}, "Choose the folder", "/tmp"}), "/tmp/folder");
    EXPECT_EQ(chooseColour({{}, rgb(9, 9, 9)}), rgb(1, 2, 3));
    EXPECT_EQ(chooseColour({{}, rgb(9, 9, 9)}), std::nullopt);

    // Both save requests are recorded, including the cancelled one.
    ASSERT_EQ(headlessResponder().saveFileRequests().size(), 2u);
    EXPECT_EQ(headlessResponder().saveFileRequests()[0].defaultName, "chat_log.html");
    EXPECT_EQ(headlessResponder().saveFileRequests()[0].defaultExtension, "htm");
    EXPECT_EQ(headlessResponder().folderRequests().at(0).title, "Choose the folder");
    // Index 1 is the second, unanswered colour request, which still keeps its initial colour.
    EXPECT_EQ(headlessResponder().colourRequests().at(1).initial, rgb(9, 9, 9));
}

}  // namespace
