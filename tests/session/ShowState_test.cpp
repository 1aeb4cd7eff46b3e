/*
 * Tests the process-wide show state returned by showState(). ResetShowState puts the per-show
 * fields back to fixed values and keeps a few across shows. RaiseError keeps only the first
 * nonzero code of a show and, from any thread, posts one message to the main view window. Reset
 * hooks run in the order they were added. The fixture resets before and after each test because
 * every test shares the one ShowState.
 */
#include "session/ShowState.h"

#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using trv::ShowState;

class ShowStateTest : public ::testing::Test {
protected:
    void SetUp() override { trv::ResetShowState(); }
    void TearDown() override { trv::ResetShowState(); }
};

// Every field away from its reset value.
void disturb(ShowState& s)
{
    s.entryText = "entry";
    s.baseUrl = "http://elsewhere";
    s.showId = 77;
    s.serverEndpoint = {9000, 0x7F000001};
    s.localEndpoint = {40125, 0x0A000001};
    s.errorCode = 0;  // RaiseError sets it below
    s.userName = "Anna";
    s.userPassword = "secret";
    s.streamKeyText = "key";
    s.showFlags = 0x4'0000'0080ull;
    s.rateUnit = 3;
    s.historyWindowMs = 5000;
    s.readerStartFactor = 40;
    s.readerStartScale = 200;
    s.stored15 = 15;
    s.loginNumber = 8;
    s.chatUserNumber = 12;
    s.relaySharePercent = 70;
    s.storedText24 = "a";
    s.storedText25 = "b";
    s.storedText26 = "c";
    s.receiveId = 99;
    s.pathSyncLocal = 4;
    s.pathSyncServer = 5;
    s.bit34Copy = 1;
    // A non-null handle whose only use here is to be cleared by the reset.
    s.mainViewWindow = plat::WindowHandle{1234};
    // Never called through here; it only has to be non-null so the reset visibly puts it back to
    // nullptr.
    s.hostNavigator = reinterpret_cast<trv::HostNavigator*>(&s);
    s.showStartTick = 1;
    s.drawingPenColour = plat::rgb(0, 0, 255);
    s.drawingPenWidth = 3;
    s.firstCurrentText = "first";
    s.secondCurrentText = "second";
    // errorCode was set to 0 above, so this call is the show's first and stores 7, which the test
    // asserts before resetting.
    trv::RaiseError(7);
}

TEST_F(ShowStateTest, ResetWritesTheResetValuesAndKeepsWhatANextShowStartsFrom)
{
    // The manual clock pins the tick at 5,000,000, which the reset copies into showStartTick.
    plat::ScopedManualClock clock(5'000'000);
    ::setenv("TREVOLAN_BASE_URL", "http://127.0.0.1:9/reset-base/", 1);
    ShowState& s = trv::showState();
    disturb(s);
    ASSERT_EQ(s.errorCode.load(), 7);
    trv::ResetShowState();
    ::unsetenv("TREVOLAN_BASE_URL");

    EXPECT_EQ(s.baseUrl, "http://127.0.0.1:9/reset-base");  // the deployment's, no trailing slash
    EXPECT_EQ(s.showId, 0);
    EXPECT_EQ(s.serverEndpoint, (ShowState::Endpoint{40123, 0}));
    EXPECT_EQ(s.localEndpoint, (ShowState::Endpoint{40123, 0}));
    EXPECT_EQ(s.errorCode.load(), 0);
    EXPECT_EQ(s.userName, "Guest");
    EXPECT_EQ(s.userPassword, "");
    EXPECT_EQ(s.streamKeyText, "");
    EXPECT_EQ(s.historyWindowMs, 10000);
    EXPECT_EQ(s.readerStartFactor, 20);
    EXPECT_EQ(s.loginNumber, 0);
    EXPECT_EQ(s.chatUserNumber, -1);
    EXPECT_EQ(s.relaySharePercent, 0);
    EXPECT_EQ(s.storedText24, "");
    EXPECT_EQ(s.storedText25, "");
    EXPECT_EQ(s.storedText26, "");
    EXPECT_EQ(s.receiveId.load(), 0u);
    EXPECT_EQ(s.pathSyncLocal.load(), 0);
    EXPECT_EQ(s.pathSyncServer.load(), 0);
    EXPECT_FALSE(s.mainViewWindow.load());
    EXPECT_EQ(s.hostNavigator, nullptr);
    EXPECT_EQ(s.showStartTick, static_cast<uint32_t>(5'000'000));
    EXPECT_EQ(s.drawingPenColour, 255u);  // pure red as COLORREF
    EXPECT_EQ(s.drawingPenWidth, 16);
    EXPECT_EQ(s.firstCurrentText, "");
    EXPECT_EQ(s.secondCurrentText, "");

    // Kept across shows.
    EXPECT_EQ(s.entryText, "entry");
    // These fields survive the reset with the values disturb gave them.
    EXPECT_EQ(s.showFlags.load(), 0x4'0000'0080ull);
    EXPECT_EQ(s.rateUnit, 3);
    EXPECT_EQ(s.readerStartScale, 200);
    EXPECT_EQ(s.stored15, 15);
    EXPECT_EQ(s.bit34Copy.load(), 1);
}

TEST_F(ShowStateTest, BaseUrlComesFromTheDeploymentFile)
{
    ::unsetenv("TREVOLAN_BASE_URL");
    trv::ResetShowState();
    // With the variable unset, the base URL comes from the deployment file alone.
    auto expected = trv::Deployment::load().baseUrl();
    ASSERT_TRUE(expected) << expected.error;
    EXPECT_EQ(trv::showState().baseUrl, *expected);
    EXPECT_FALSE(trv::showState().baseUrl.empty());
}

TEST_F(ShowStateTest, OnlyTheFirstErrorCodeOfAShowIsKept)
{
    ShowState& s = trv::showState();
    EXPECT_EQ(trv::RaiseError(0), 0);  // no error: does not use up the show's one code
    EXPECT_EQ(s.errorCode.load(), 0);
    EXPECT_EQ(trv::RaiseError(5), 5);
    // Once 5 is stored, later codes, even 5 again, return 0 and leave it.
    EXPECT_EQ(trv::RaiseError(25), 0);
    EXPECT_EQ(trv::RaiseError(5), 0);
    EXPECT_EQ(s.errorCode.load(), 5);

    trv::ResetShowState();
    EXPECT_EQ(trv::RaiseError(40), 40);  // a code from the server outside the table is kept as it is
    EXPECT_EQ(s.errorCode.load(), 40);
}

TEST_F(ShowStateTest, RaiseErrorPostsToTheMainViewOnceFromAnyThread)
{
    std::vector<std::pair<uint32_t, plat::WParam>> seen;
    plat::CreateParams params;
    params.rect = {0, 0, 10, 10};
    // Adds wParam and lParam into one number so a single comparison covers both.
    params.proc = [&](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
        if (m >= plat::WM_APP)
            seen.emplace_back(m, wp + static_cast<plat::WParam>(lp));
        return plat::defWindowProc(w, m, wp, lp);
    };
    plat::WindowHandle view = plat::createWindow(params);
    ASSERT_TRUE(view);
    // RaiseError posts to the window stored here.
    trv::showState().mainViewWindow = view;

    std::thread other([] {
        EXPECT_EQ(trv::RaiseError(3), 3);
        EXPECT_EQ(trv::RaiseError(7), 0);
    });
    other.join();
    // The main thread loses too, since the other thread's 3 was already kept.
    EXPECT_EQ(trv::RaiseError(9), 0);
    // Delivers the posted messages; the single entry expected shows only the winning raise posted,
    // as WM_APP + 19 with both parameters 0.
    plat::pumpPending();
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, plat::WParam>>{{plat::WM_APP + 19, 0}}));
    EXPECT_EQ(trv::showState().errorCode.load(), 3);
    plat::destroyWindow(view);
}

TEST_F(ShowStateTest, RaiseErrorWithoutAWindowStillKeepsTheCode)
{
    // SetUp's reset left no window, so this goes down the path that only stores the code.
    ASSERT_FALSE(trv::showState().mainViewWindow.load());
    EXPECT_EQ(trv::RaiseError(25), 25);
    EXPECT_EQ(trv::showState().errorCode.load(), 25);
}

TEST_F(ShowStateTest, RacingRaisesKeepExactlyOneCode)
{
    for (int round = 0; round < 50; ++round) {
        trv::ResetShowState();
        std::atomic<int> winners{0};
        std::atomic<int32_t> winningCode{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int32_t code = 1; code <= 4; ++code) {
            threads.emplace_back([&, code] {
                // All four threads wait on go so their RaiseError calls start together and race.
                while (!go)
                    std::this_thread::yield();
                if (trv::RaiseError(code) != 0) {
                    ++winners;
                    winningCode = code;
                }
            });
        }
        go = true;
        for (auto& t : threads)
            t.join();
        // Exactly one call returned nonzero, and its code is the one stored.
        ASSERT_EQ(winners.load(), 1);
        ASSERT_EQ(trv::showState().errorCode.load(), winningCode.load());
    }
}

TEST_F(ShowStateTest, ResetRunsTheRegisteredHooksInOrder)
{
    std::vector<int> calls;
    // Each add returns an id that removeShowResetHook takes later.
    int a = trv::addShowResetHook([&] { calls.push_back(1); });
    int b = trv::addShowResetHook([&] { calls.push_back(2); });
    trv::ResetShowState();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    trv::removeShowResetHook(a);
    trv::ResetShowState();
    // After removing a, only hook 2 runs.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    trv::removeShowResetHook(b);
    trv::ResetShowState();
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ShowStateTest, MessagePageOfTheShowCarriesTheViewerVersion)
{
    ShowState& s = trv::showState();
    s.baseUrl = "http://127.0.0.1:8080/t";
    s.showId = 4711;
    trv::RaiseError(5);
    // The page URL joins the base URL, the two-digit code 05, the show id and the viewer's version
    // text.
    EXPECT_EQ(trv::showMessagePageUrl(), "http://127.0.0.1:8080/t/Message2.aspx?msg=Err05&sid=4711&version=VRL5.3.784[4250]");
}

}  // namespace
