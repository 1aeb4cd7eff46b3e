/*
 * Checks ViewerController start-up and the running ViewerShow on the headless platform. Each test
 * puts the page's inputs into the shared showState (navigator, entry text, show id, flags), builds
 * a controller with optional ViewerServices hooks and calls start on a host window. From then on,
 * time moves only through the manual clock: messages stored into the show's history reach elements
 * only after ticks and pumpPending. Pages opened for errors or help are captured by the
 * RecordingNavigator. TearDown destroys the controller before its host and then clears showState,
 * the dialog hook and the headless responder, because all of these are shared between tests.
 */
#include "viewer/ViewerController.h"

#include "ViewerTestSupport.h"
#include "layout/ElementTable.h"
#include "layout/LayoutElement.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/RegistryKey.h"
#include "platform/WindowPaint.h"
#include "viewer/EntryKeyDialog.h"
#include "viewer/ViewerShow.h"
#include "util/DetachedWork.h"
#include "media/AudioElement.h"
#include "media/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace trv;
using namespace trv::test;

// Show-flag bits set by the tests: bit 7 asks for a stream key, bit 8 for a stream password, and
// bit 14 keeps blocks.
constexpr uint64_t kFlagStreamKey = 1ull << 7;
constexpr uint64_t kFlagStreamPassword = 1ull << 8;
constexpr uint64_t kFlagKeepBlocks = 1ull << 14;

class ViewerControllerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The entry-key dialog loads its resources from this module, which the stream-key test
        // drives through the dialog hook.
        EntryKeyDialog::setResourceModule("test_viewer_ViewerController");
        plat::headlessResponder().clear();
        m_host = makeHostWindow();
    }
    void TearDown() override
    {
        // The controller's view is a child of the host window (see the last test), so the
        // controller goes first, while its parent still exists.
        m_controller.reset();
        plat::destroyWindow(m_host);
        plat::setDialogOpenHook({});
        showState().hostNavigator = nullptr;
        showState().entryText.clear();
        showState().showFlags.store(0);
        plat::headlessResponder().clear();
    }

    static plat::WindowHandle makeHostWindow()
    {
        plat::CreateParams p;
        p.className = "TESTHOST";
        p.rect = {0, 0, 640, 480};
        p.style = plat::WS_VISIBLE | plat::WS_CLIPCHILDREN;
        p.proc = plat::defWindowProc;
        return plat::createWindow(p);
    }

    // A controller for the record, started in the host window; the navigator is the page's.
    bool startWith(const std::string& entryText, ViewerServices services = {})
    {
        // showState is filled before start because start reads the entry text and the navigator
        // from it.
        m_controller = std::make_unique<ViewerController>(std::move(services));
        showState().hostNavigator = &m_navigator;
        showState().entryText = entryText;
        return m_controller->start(m_host);
    }

    // Starts on a record that start-up refuses: the pause before the error runs on the clock.
    bool startRefused(const std::string& entryText)
    {
        std::atomic<bool> advanced{false};
        // start blocks this thread on the clock's pause, so time must be moved from another
        // thread. awaitWaiters(1) waits until the pause is registered. The thread then stops 1 ms
        // short, checks that no error exists yet, and moves the last millisecond. If nothing ever
        // waits, advanced stays false and the later expectation fails.
        std::thread time([&] {
            if (m_clock->awaitWaiters(1)) {
                m_clock->advance(ViewerShow::kBadEntryPauseMs - 1);
                EXPECT_EQ(showState().errorCode.load(), 0) << "no error before the pause is over";
                m_clock->advance(1);
                advanced = true;
            }
        });
        bool started = startWith(entryText);
        // Joined before advanced is read, so the flag reflects the whole run of the time thread.
        time.join();
        EXPECT_TRUE(advanced);
        return started;
    }

    ViewerShow& show() { return m_controller->show(); }

    // Two ticks: one reads the history into the delay queue, the next releases what is due.
    void tickTwice()
    {
        for (int i = 0; i < 2; ++i) {
            m_clock->advance(ViewerShow::kTickMs);
            plat::pumpPending();
        }
    }

    // m_number runs 1, 2, 3… across a whole test, so each stored message gets the next sequence
    // number no matter which call stores it.
    void storeMessages(std::initializer_list<std::vector<uint8_t>> messages)
    {
        for (const auto& m : messages)
            show().m_history.store(m, ++m_number);
    }

    plat::ScopedManualClock m_clock;
    ScopedHome m_home;
    RecordingNavigator m_navigator;
    plat::WindowHandle m_host;
    std::unique_ptr<ViewerController> m_controller;
    uint32_t m_number = 0;
};

TEST_F(ViewerControllerTest, ARecordThatCannotBeReadEndsInErrorOneAfterThePause)
{
    EntryRecordBuilder missingTag = validRecord();
    EntryRecordBuilder shortFlags = validRecord();
    // A 32-bit value under a tag read as 64 bits makes the record fail its width check.
    shortFlags.setU32(entry_tag::ShowFlags, 1);  // four bytes where eight belong
    std::string good = recordText(validRecord());
    std::string tampered = good;
    // The middle character is swapped between 'A' and 'B', so it always changes and the text stays
    // in the Base64 alphabet; the refusal then comes from the record's content, not its encoding.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string text;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"not Base64", "%%%not a record%%%"},
        {"tampered", tampered},
        {"wrong width", recordText(shortFlags)},
    };
    {
        EntryRecordBuilder b = validRecord();
        EntryRecordBuilder without;
        // Every tag is copied except LoginNumber, giving a record that is well formed apart from
        // the missing tag.
        for (const auto& [tag, value] : b.values())
            if (tag != entry_tag::LoginNumber)
                without.setBytes(tag, value);
        cases.push_back({"a required tag missing", recordText(without)});
    }
    // Each case starts from cleared state: the navigator's log is emptied and the controller and
    // showState are reset afterwards, so the single opened page is counted per case.
    for (const Case& c : cases) {
        m_navigator.opened.clear();
        EXPECT_FALSE(startRefused(c.text)) << c.what;
        EXPECT_EQ(showState().errorCode.load(), 1) << c.what;
        // No main view exists yet to receive the error's notice: the page opens all the same, once.
        ASSERT_EQ(m_navigator.opened.size(), 1u) << c.what;
        // The error code is written with two digits, so code 1 appears as Err01.
        EXPECT_NE(m_navigator.opened[0].url.find("/Message2.aspx?msg=Err01&sid="), std::string::npos) << c.what;
        m_controller.reset();
        ResetShowState();
    }
}

TEST_F(ViewerControllerTest, ShowIdZeroOpensTheHelpPageAndForgetsTheSavedLogin)
{
    EntryRecordBuilder b = validRecord();
    // A show id of 0 makes start return false and open the help page, without setting an error
    // code.
    b.setI32(entry_tag::ShowId, 0);
    bool forgot = false;
    ViewerServices services;
    services.forgetSavedLogin = [&] { forgot = true; };
    EXPECT_FALSE(startWith(recordText(b), services));
    EXPECT_TRUE(forgot);
    ASSERT_EQ(m_navigator.opened.size(), 1u);
    EXPECT_EQ(m_navigator.opened[0].url, "https://service.invalid/controlhelp.aspx?hid=102");
    EXPECT_EQ(m_navigator.opened[0].target, 0);
    EXPECT_EQ(showState().errorCode.load(), 0);
}

// Without an entry text and with show flags bit 42 left from an earlier show, the record comes from the
// service by show id, asked on another thread while the page keeps handling its messages.
TEST_F(ViewerControllerTest, TheRecordIsFetchedByShowIdWhileThePageGoesOn)
{
    constexpr uint64_t kFlagFetchByShowId = 1ull << 42;
    struct Probe {
        std::mutex mutex;
        std::condition_variable handled;
        bool seen = false;
    } probe;
    plat::CreateParams p;
    p.className = "PROBE";
    // The probe's procedure runs on the thread that pumps messages. Seeing WM_APP + 1 there proves
    // that the page kept handling messages while start waited.
    p.proc = [&](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
        if (m == plat::WM_APP + 1) {
            std::lock_guard guard(probe.mutex);
            probe.seen = true;
            probe.handled.notify_all();
            return 0;
        }
        return plat::defWindowProc(w, m, wp, lp);
    };
    plat::WindowHandle probeWindow = plat::createWindow(p);
    ASSERT_TRUE(probeWindow);

    int32_t asked = 0;
    bool pumped = false;
    ViewerServices services;
    // Runs on a thread other than the page's. It posts to the probe and waits up to 60 s for the
    // page's thread to handle it. If start blocked that thread without pumping, the wait times out
    // and pumped stays false.
    services.fetchEntry = [&](int32_t showId) -> std::optional<std::string> {
        asked = showId;
        // The page's thread must handle this while the call runs.
        std::unique_lock guard(probe.mutex);
        plat::postMessage(probeWindow, plat::WM_APP + 1, 0, 0);
        pumped = probe.handled.wait_for(guard, std::chrono::seconds(60), [&] { return probe.seen; });
        return recordText(validRecord());
    };
    m_controller = std::make_unique<ViewerController>(std::move(services));
    showState().hostNavigator = &m_navigator;
    showState().entryText.clear();
    // With no entry text and bit 42 set, start asks fetchEntry for show id 4711 instead of reading
    // a record.
    showState().showId = 4711;
    showState().showFlags.store(kFlagFetchByShowId);
    EXPECT_TRUE(m_controller->start(m_host));
    EXPECT_EQ(showState().errorCode.load(), 0);
    EXPECT_EQ(asked, 4711);
    EXPECT_TRUE(pumped) << "the page went on while the service was asked";
    m_controller.reset();
    plat::destroyWindow(probeWindow);
}

// The page goes away while the service is still being asked: start-up ends at once, and the call ends by
// itself later without touching the show.
TEST_F(ViewerControllerTest, APageClosedDuringTheFetchEndsStartUp)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    ViewerServices services;
    // Blocks until the test releases it after start has already returned, so the fetch outlives
    // the controller.
    services.fetchEntry = [&](int32_t) -> std::optional<std::string> {
        std::unique_lock guard(mutex);
        released.wait_for(guard, std::chrono::seconds(60), [&] { return release; });
        return recordText(validRecord());
    };
    m_controller = std::make_unique<ViewerController>(std::move(services));
    showState().hostNavigator = &m_navigator;
    showState().entryText.clear();
    showState().showId = 4711;
    showState().showFlags.store(1ull << 42);
    // The page's window is destroyed from a message handled while start-up waits.
    plat::CreateParams p;
    p.className = "CLOSER";
    p.proc = [&](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
        if (m == plat::WM_APP + 2) {
            // Runs inside start's message loop and destroys the controller while start is still
            // waiting.
            m_controller.reset();
            return 0;
        }
        return plat::defWindowProc(w, m, wp, lp);
    };
    plat::WindowHandle closer = plat::createWindow(p);
    plat::postMessage(closer, plat::WM_APP + 2, 0, 0);
    // A raw pointer is taken first, because the handler empties m_controller while start runs.
    ViewerController* controller = m_controller.get();
    EXPECT_FALSE(controller->start(m_host));
    EXPECT_FALSE(m_controller) << "closed while it waited";
    {
        std::lock_guard guard(mutex);
        release = true;
    }
    released.notify_all();
    // waitForDetachedWork must report 0 within 60000 ms, which is what the test treats as the
    // released fetch having ended.
    EXPECT_EQ(waitForDetachedWork(60'000), 0u) << "the call ended by itself";
    plat::destroyWindow(closer);
}

TEST_F(ViewerControllerTest, AStoredLocalPortCountsOnlyWithinTheViewersRange)
{
    struct Case {
        uint32_t stored;
        uint16_t expected;
    };
    // 40120 and 40133 are kept as stored, while 40119 and 40134, just outside that span, give
    // 40150.
    const Case cases[] = {{40119, 40150}, {40120, 40120}, {40133, 40133}, {40134, 40150}};
    for (const Case& c : cases) {
        // The value is written under the settings key before each start, since start reads it from
        // there.
        plat::RegistryKey key;
        ASSERT_EQ(plat::RegistryKey::create("HKEY_CURRENT_USER\\SOFTWARE\\Quandorix\\Trevolan\\Settings", key),
                  plat::ERROR_SUCCESS);
        key.setDword("LocalPort", c.stored);
        ASSERT_TRUE(startWith(recordText(validRecord())));
        EXPECT_EQ(showState().localEndpoint.port, c.expected) << c.stored;
        m_controller.reset();
    }
}

TEST_F(ViewerControllerTest, ANameOrPasswordTooLongEmptiesBoth)
{
    struct Case {
        size_t nameChars;
        size_t passwordChars;
        bool kept;
    };
    // A 63-character name with a 24-character password is kept. A 64-character name, or a
    // 25-character password, empties both fields together.
    const Case cases[] = {{63, 24, true}, {64, 1, false}, {1, 25, false}};
    for (const Case& c : cases) {
        EntryRecordBuilder b = validRecord();
        b.setString(entry_tag::UserName, std::string(c.nameChars, 'n'));
        b.setString(entry_tag::UserPassword, std::string(c.passwordChars, 'p'));
        ASSERT_TRUE(startWith(recordText(b)));
        EXPECT_EQ(showState().userName.size(), c.kept ? c.nameChars : 0u);
        EXPECT_EQ(showState().userPassword.size(), c.kept ? c.passwordChars : 0u);
        m_controller.reset();
    }
    // A saved login replaces the record's.
    ViewerServices services;
    // When loadSavedLogin returns a pair, start uses it instead of the record's name and password.
    services.loadSavedLogin = [] { return std::make_optional(std::make_pair(std::string("saved"), std::string("pw"))); };
    ASSERT_TRUE(startWith(recordText(validRecord()), services));
    EXPECT_EQ(showState().userName, "saved");
    EXPECT_EQ(showState().userPassword, "pw");
}

TEST_F(ViewerControllerTest, StreamKeyAndStreamPasswordAskOnceAndCancellingEndsWithError23)
{
    struct Case {
        uint64_t flags;
        bool answer;  // OK with a text, or Esc
        int dialogs;
        bool started;
        int error;
    };
    const Case cases[] = {
        {kFlagStreamKey, true, 1, true, 0},
        {kFlagStreamKey, false, 1, true, 0},  // the key dialog's result is not examined
        {kFlagStreamPassword, true, 1, true, 0},
        {kFlagStreamPassword, false, 1, false, 23},
        {kFlagStreamKey | kFlagStreamPassword, true, 1, true, 0},  // the key fills the password: no second dialog
    };
    for (const Case& c : cases) {
        int dialogs = 0;
        // Called when a dialog opens. It focuses the key field and then either selects all, types
        // "typed key" and presses Enter, or presses Escape. dialogs counts how many dialogs
        // opened.
        plat::setDialogOpenHook([&](plat::WindowHandle d) {
            ++dialogs;
            plat::WindowHandle field = plat::getDlgItem(d, EntryKeyDialog::kKeyField);
            plat::setFocus(field);
            if (c.answer) {
                plat::sendMessage(field, plat::EM_SETSEL, 0, -1);
                plat::injectText("typed key");
                plat::injectKey(plat::WM_KEYDOWN, plat::VK_RETURN);
            } else {
                plat::injectKey(plat::WM_KEYDOWN, plat::VK_ESCAPE);
            }
        });
        EntryRecordBuilder b = validRecord();
        b.setU64(entry_tag::ShowFlags, c.flags);
        EXPECT_EQ(startWith(recordText(b)), c.started) << c.flags;
        EXPECT_EQ(dialogs, c.dialogs) << c.flags;
        EXPECT_EQ(showState().errorCode.load(), c.error) << c.flags;
        // The typed text is checked only when the dialog was answered.
        if (c.answer) {
            EXPECT_EQ(showState().streamKeyText, "typed key") << c.flags;
        }
        m_controller.reset();
        ResetShowState();
    }
}

TEST_F(ViewerControllerTest, TheFirstErrorWinsAndItsPageOpensOnce)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    // RaiseError returns the code it stored. A second call returns 0 because an error is already
    // set, so 5 stays in place.
    EXPECT_EQ(RaiseError(5), 5);
    EXPECT_EQ(RaiseError(25), 0);
    // A duplicate error notice, then pumping and a tick: the page must still have opened only
    // once, for Err05.
    plat::postMessage(m_controller->mainView(), plat::WM_APP_RAISE_ERROR, 0, 0);  // a stray second notice
    plat::pumpPending();
    m_clock->advance(ViewerShow::kTickMs);
    plat::pumpPending();
    EXPECT_EQ(showState().errorCode.load(), 5);
    ASSERT_EQ(m_navigator.opened.size(), 1u);
    EXPECT_NE(m_navigator.opened[0].url.find("/Message2.aspx?msg=Err05&sid=4711&version=VRL5.3.784[4250]"),
              std::string::npos)
        << m_navigator.opened[0].url;
}

TEST_F(ViewerControllerTest, MessagesReachTheirElementsOrAreDropped)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    // A chat button message with no button to belong to, a message for the picture element at
    // (3,5), and an empty message. After the two ticks, nothing may remain in the delay queue.
    storeMessages({{0x0B, 1, 2}, {0x53, 9, 9}, {}});
    tickTwice();
    EXPECT_EQ(elementTable().elementAt(11, 0), nullptr) << "no button is made for an orphan chat button message";
    LayoutElement* picture = elementTable().elementAt(3, 5);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->visible());
    EXPECT_EQ(show().m_delayQueue.size(), 0u);
}

constexpr uint32_t kCommandSound = 32768;

TEST_F(ViewerControllerTest, SoundPlaysMutesFromTheMenuAndHoldsTheOtherMediaInStep)
{
    // Short enough that all of it happens before the tree starts (a second in) and fails without a server.
    constexpr uint32_t kWindowMs = 300;
    constexpr uint64_t kFlagSound = 1ull << 16;
    EntryRecordBuilder b = validRecord();
    // A 300 ms history window together with the sound flag.
    b.setU64(entry_tag::ShowFlags, kFlagSound).setI32(entry_tag::HistoryWindowMs, kWindowMs);
    ViewerServices services;
    services.audioHeaderSets = trvtest::committedSets();
    ASSERT_TRUE(startWith(recordText(b), std::move(services)));

    Menu menu = show().contextMenu();
    ASSERT_NE(menu.findCommand(kCommandSound), nullptr);
    // The sound command exists from the start but stays grayed until an audio message creates the
    // player.
    EXPECT_TRUE(menu.findCommand(kCommandSound)->grayed) << "no player yet";

    // As a live stream comes: a new reader starts at the newest message, then reads each as it arrives.
    for (uint32_t t = 0; t <= kWindowMs + 200; t += 200) {
        storeMessages({trvtest::silenceFor(t, 0, 200)});
        m_clock->advance(ViewerShow::kTickMs);
        plat::pumpPending();
    }
    // One more tick lets the last stored audio message reach the player.
    m_clock->advance(ViewerShow::kTickMs);
    plat::pumpPending();
    AudioElement* player = AudioElement::find();
    ASSERT_NE(player, nullptr) << "the first audio message makes the player";
    EXPECT_TRUE(player->player().ringPlaying());
    menu = show().contextMenu();
    EXPECT_FALSE(menu.findCommand(kCommandSound)->grayed);
    EXPECT_TRUE(menu.findCommand(kCommandSound)->checked) << "checked while not muted";

    // The sound command toggles muting: after it, the player is muted and the menu item is
    // unchecked.
    show().executeCommand(kCommandSound);
    EXPECT_TRUE(player->isMuted());
    EXPECT_FALSE(show().contextMenu().findCommand(kCommandSound)->checked);

    // A picture now waits as long as the sound is behind the stream.
    EXPECT_GT(show().m_audio.presentationDelayMs.load(), 0u) << "the first message's latency counts at once";
    // The start time of the hold is taken right after the picture message is stored.
    storeMessages({{0x53, 9, 9}});
    const uint64_t storedMs = plat::clock().nowMs();
    m_clock->advance(ViewerShow::kTickMs);
    plat::pumpPending();
    EXPECT_EQ(elementTable().elementAt(3, 5), nullptr) << "held for the presentation delay";
    EXPECT_EQ(show().m_delayQueue.size(), 1u);
    uint32_t delay = 0;
    // Ticks until the picture appears, for at most 4 × 300 = 1200 ms. delay keeps the presentation
    // delay seen just before the last tick.
    while (!elementTable().elementAt(3, 5) && plat::clock().nowMs() - storedMs < 4 * kWindowMs) {
        delay = show().m_audio.presentationDelayMs.load();
        m_clock->advance(ViewerShow::kTickMs);
        plat::pumpPending();
    }
    ASSERT_EQ(showState().errorCode.load(), 0);
    ASSERT_NE(elementTable().elementAt(3, 5), nullptr);
    const uint64_t heldMs = plat::clock().nowMs() - storedMs;
    // With a 300 ms window, the delay must lie above 150 ms and at most 900 ms. The time held must
    // be within one tick below and two ticks above that delay.
    EXPECT_GT(delay, kWindowMs / 2) << "about D behind the stream";
    EXPECT_LE(delay, 3 * kWindowMs);
    EXPECT_GE(heldMs + ViewerShow::kTickMs, delay);
    EXPECT_LE(heldMs, delay + 2 * ViewerShow::kTickMs);
}

TEST_F(ViewerControllerTest, AReaderOvertakenByTheHistoryIsReopened)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    int first = show().m_reader;
    // 2100 messages are stored with no tick in between, so the history moves past the reader
    // before it reads again.
    for (int i = 0; i < 2100; ++i)
        storeMessages({{0x0E, static_cast<uint8_t>(i)}});
    m_clock->advance(ViewerShow::kTickMs);
    plat::pumpPending();
    EXPECT_EQ(showState().errorCode.load(), 0);
    EXPECT_GE(show().m_reader, 0);
    EXPECT_TRUE(show().m_history.readerActive(show().m_reader));
    (void)first;
    // It reads on from where a new reader starts.
    storeMessages({{0x53, 1}});
    tickTwice();
    EXPECT_NE(elementTable().elementAt(3, 5), nullptr);
}

TEST_F(ViewerControllerTest, NoMenuOpensWhileAnErrorShowsAndTheErrorTextIsPainted)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    plat::WindowHandle view = m_controller->mainView();
    // A context-menu request at (10,10) on the view. The headless responder records each menu that
    // is actually shown.
    plat::sendMessage(view, plat::WM_CONTEXTMENU, view.value, plat::makeLParam(10, 10));
    EXPECT_EQ(plat::headlessResponder().menusShown().size(), 1u);
    RaiseError(40);
    plat::pumpPending();
    // While the error shows, the same request must open no menu.
    plat::sendMessage(view, plat::WM_CONTEXTMENU, view.value, plat::makeLParam(10, 10));
    EXPECT_EQ(plat::headlessResponder().menusShown().size(), 1u) << "no second menu";
    ASSERT_FALSE(m_navigator.opened.empty());
    EXPECT_NE(m_navigator.opened.back().url.find("msg=Err40&"), std::string::npos);
    // "Error: unexpected error" in orange somewhere in the middle of the view.
    plat::Bitmap image = plat::composedImage(view);
    int orange = 0;
    for (int y = 200; y < 280; ++y)
        for (int x = 0; x < 640; ++x)
            orange += image.pixel(x, y) == plat::rgb(255, 151, 0);
    EXPECT_GT(orange, 50);
}

TEST_F(ViewerControllerTest, DrawingsClearWithBitSevenAndOnePointShowsNothing)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    // Builds a drawing message: the kind byte, three colour bytes (here 0,0,255), a 16-bit
    // little-endian width (0x1000 = 4096), then each point as little-endian 16-bit x and y.
    auto drawing = [](uint8_t first, std::vector<std::pair<uint16_t, uint16_t>> points) {
        std::vector<uint8_t> m = {first, 0, 0, 255, 0x00, 0x10};  // blue, width 4096/65535 of the height
        for (auto [x, y] : points) {
            m.insert(m.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                               static_cast<uint8_t>(y >> 8)});
        }
        return m;
    };
    // Counts non-white overlay pixels, sampling every second pixel in each direction.
    auto blackish = [&] {
        int n = 0;
        const plat::Bitmap& o = *show().m_overlay;
        for (int y = 0; y < o.height(); y += 2)
            for (int x = 0; x < o.width(); x += 2)
                n += o.pixel(x, y) != plat::rgb(255, 255, 255);
        return n;
    };
    // Two points at opposite corners draw a diagonal line across the whole 640x480 overlay.
    show().onShowControl(drawing(0x5F, {{0, 0}, {65535, 65535}}));
    ASSERT_TRUE(show().m_overlay);
    EXPECT_EQ(show().m_overlay->width(), 640);
    EXPECT_GT(blackish(), 100);
    EXPECT_EQ(showState().drawingPenColour, plat::rgb(0, 0, 255));
    EXPECT_EQ(showState().drawingPenWidth, 30);  // 4096 * 480 / 65535, rounded
    // 0xDF is 0x5F with bit 7 set.
    show().onShowControl(drawing(0xDF, {}));
    EXPECT_EQ(blackish(), 0) << "bit 7 and no points clear the drawing";
    show().onShowControl(drawing(0x5F, {{30000, 30000}}));
    EXPECT_EQ(blackish(), 0) << "one point is no line";
    // Three bytes fall short of the six-byte header; only that the call returns is checked.
    show().onShowControl({0x5F, 1, 2});  // too short to be a drawing

    // A view that changed size draws on an overlay of its new size.
    plat::moveWindow(m_host, {0, 0, 800, 600});
    m_clock->advance(ViewerShow::kTickMs);
    plat::pumpPending();
    show().onShowControl(drawing(0x5F, {{0, 0}, {65535, 65535}}));
    ASSERT_TRUE(show().m_overlay);
    EXPECT_EQ(show().m_overlay->width(), 800);
    EXPECT_EQ(show().m_overlay->height(), 600);
}

// Holds what the show gave it, as the picture decoder will.
class RecordingBackground final : public BackgroundPicture {
public:
    struct Log {
        std::vector<std::vector<uint8_t>> loaded;
        std::pair<int, int> size;
        int cleared = 0;
    };
    explicit RecordingBackground(Log& log)
        : m_log(log)
    {
    }
    bool holdsPicture() const override { return m_holds; }
    void drawPart(plat::Canvas&, const plat::Rect&) override {}
    void loadUrl(const std::string&, int, int) override {}
    void loadBytes(std::span<const uint8_t> bytes, int widthPx, int heightPx) override
    {
        m_log.loaded.emplace_back(bytes.begin(), bytes.end());
        m_log.size = {widthPx, heightPx};
        m_holds = bytes.size() > 3;
    }
    void clear() override
    {
        ++m_log.cleared;
        m_holds = false;
    }

private:
    Log& m_log;
    bool m_holds = false;
};

// The producer repeats the background file for viewers who join later: a file id is applied once, a new id
// replaces the picture, and the error page clears it.
TEST_F(ViewerControllerTest, ABackgroundFileIdIsAppliedOnce)
{
    RecordingBackground::Log log;
    ViewerServices services;
    services.makeBackgroundPicture = [&] { return std::make_unique<RecordingBackground>(log); };
    ASSERT_TRUE(startWith(recordText(validRecord()), services));
    // Subtype 2 of kind 15, then a part: file number 6 (id 3) in two parts, the second one first.
    auto chunk = [](uint16_t fileNumber, uint32_t count, uint32_t number, std::vector<uint8_t> data) {
        std::vector<uint8_t> m = {0x2F, static_cast<uint8_t>(fileNumber), static_cast<uint8_t>(fileNumber >> 8),
                                  static_cast<uint8_t>(count), 0, 0, static_cast<uint8_t>(number), 0};
        m.insert(m.end(), data.begin(), data.end());
        return m;
    };
    // The assembled file is these 2048 bytes followed by {1,2,3,4}: 2052 bytes, with byte 2048
    // equal to 1, although part 1 was stored first.
    std::vector<uint8_t> head(2048, 0xAB);
    // A first message places the show's reader, which then reads every later one.
    storeMessages({{0x0E}});
    tickTwice();
    storeMessages({chunk(6, 2, 1, {1, 2, 3, 4}), chunk(6, 2, 0, head)});
    tickTwice();
    ASSERT_EQ(log.loaded.size(), 1u);
    EXPECT_EQ(log.loaded[0].size(), 2052u);
    EXPECT_EQ(log.loaded[0][2048], 1);
    EXPECT_EQ(log.size, std::make_pair(640, 480)) << "at the main view's size";

    // The same file again, once more in full: nothing new.
    storeMessages({chunk(6, 2, 0, head), chunk(6, 2, 1, {1, 2, 3, 4}), chunk(7, 2, 1, {1, 2, 3, 4})});
    tickTwice();
    EXPECT_EQ(log.loaded.size(), 1u) << "file numbers 6 and 7 are the same id";
    // Another file.
    storeMessages({chunk(8, 1, 0, {9, 9, 9, 9, 9})});
    tickTwice();
    ASSERT_EQ(log.loaded.size(), 2u);
    EXPECT_EQ(log.loaded[1], (std::vector<uint8_t>{9, 9, 9, 9, 9}));

    // Once an error is raised, showing the error page clears the background exactly once.
    RaiseError(40);
    show().showErrorPage();
    EXPECT_EQ(log.cleared, 1);
}

TEST_F(ViewerControllerTest, KeptBlocksStopAtThirtyOneAndCurrentTextsKeepFive)
{
    EntryRecordBuilder b = validRecord();
    b.setU64(entry_tag::ShowFlags, kFlagKeepBlocks);
    ASSERT_TRUE(startWith(recordText(b)));
    // Forty blocks are sent, but only 31 are kept.
    for (int i = 0; i < 40; ++i)
        show().onShowControl({0x4F, static_cast<uint8_t>(i)});
    EXPECT_EQ(show().m_keptBlocks.size(), 31u);
    // Seven messages, each holding two NUL-terminated texts: the current texts are those of the
    // last message, and only five entries stay in the history.
    for (int i = 0; i < 7; ++i) {
        std::string first = "first" + std::to_string(i);
        std::vector<uint8_t> m = {0x6F};
        m.insert(m.end(), first.begin(), first.end());
        m.push_back(0);
        m.insert(m.end(), {'s', 'e', 'c', 'o', 'n', 'd', 0});
        show().onShowControl(m);
    }
    EXPECT_EQ(showState().firstCurrentText, "first6");
    EXPECT_EQ(showState().secondCurrentText, "second");
    EXPECT_EQ(show().m_textHistory.size(), 5u);
    // A text without its terminator and one beyond 300 bytes are cut, not overrun.
    std::vector<uint8_t> longText = {0x6F};
    longText.insert(longText.end(), 400, 'x');
    show().onShowControl(longText);
    EXPECT_EQ(showState().firstCurrentText.size(), 300u);
    EXPECT_EQ(showState().secondCurrentText, "");
}

TEST_F(ViewerControllerTest, ANewHostWindowMovesTheViewWithoutRestartingTheShow)
{
    ASSERT_TRUE(startWith(recordText(validRecord())));
    plat::WindowHandle view = m_controller->mainView();
    int reader = show().m_reader;
    plat::WindowHandle second = makeHostWindow();
    plat::moveWindow(second, {0, 0, 800, 600});
    // Calling start again with a new host keeps the same view and reader: the view is moved under
    // the new parent and resized to its 800-pixel width.
    EXPECT_TRUE(m_controller->start(second));
    EXPECT_EQ(m_controller->mainView(), view);
    EXPECT_EQ(plat::parentOf(view), second);
    EXPECT_EQ(show().m_reader, reader);
    EXPECT_EQ(plat::clientRect(view).width(), 800);
    m_controller.reset();
    plat::destroyWindow(second);
}

}  // namespace
