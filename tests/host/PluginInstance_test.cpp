/*
 * Follows a plug-in instance through PluginHarness. Creation takes the process-wide instance lock
 * and builds one controller with the bind address from the environment. Setting a window starts
 * the show in that window once per window, passing the entry text and show id. Destroy gives back
 * the navigator, controller, lock and the page's own window procedure. A second instance in the
 * process, or one that cannot get a lock held by another process within InstanceLock::kWaitMs,
 * fails with NPERR_OUT_OF_MEMORY_ERROR and sends the browser to the refusal page.
 */
#include "host/BindAddress.h"
#include "host/InstanceLock.h"
#include "host/support/PluginHarness.h"
#include "common/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/NamedLock.h"
#include "session/ShowState.h"
#include "util/Deployment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

using trvtest::fakeController;
using trvtest::PluginHarness;
using trvtest::recordingBrowser;

// Child: holds the instance lock, as a viewer in another browser does, until told to stop.
int holdInstanceLock(const std::vector<std::string>&)
{
    // Returns 1 if the lock is already taken. Otherwise it prints "held" so the parent knows the
    // lock is held, and keeps it until one line arrives on stdin.
    plat::NamedLock lock(trv::InstanceLock::kName);
    if (!lock.tryAcquire())
        return 1;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// Initialized during static initialization, before any test runs, with the role name that the
// ChildProcess in the lock-waiting test asks for.
const int s_roles = trvtest::runChildRoleIfAsked({{"hold-instance-lock", holdInstanceLock}});

// Asks a new NamedLock on the same name whether the current thread holds the instance lock.
bool lockHeldHere() { return plat::NamedLock(trv::InstanceLock::kName).heldByCurrentThread(); }

std::string refusalPage()
{
    trv::Deployment::Value base = trv::Deployment::load().baseUrl();
    // The deployment's base URL, or an empty string when there is none, followed by the Err22
    // message page with sid 0.
    return (base ? *base : std::string()) + "/Message2.aspx?msg=Err22&sid=0";
}

class PluginInstanceTest : public ::testing::Test {
protected:
    // Unset after each test so one test's bind address does not reach the next.
    void TearDown() override { ::unsetenv(trv::kBindAddressVariable); }
    PluginHarness harness;
};

TEST_F(PluginInstanceTest, TheFirstObjectTakesTheLockAndMakesTheController)
{
    ::setenv(trv::kBindAddressVariable, "127.0.0.9", 1);
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"Key", "entry"}, {"Sid", "5"}}), NPERR_NO_ERROR);
    EXPECT_NE(npp->pdata, nullptr);
    EXPECT_EQ(fakeController().constructed, 1);
    EXPECT_EQ(fakeController().bindAddress, 0x7F000009u);
    EXPECT_TRUE(lockHeldHere());
    EXPECT_TRUE(fakeController().starts.empty()) << "nothing starts before there is a window";
    EXPECT_TRUE(recordingBrowser().navigations.empty());
}

TEST_F(PluginInstanceTest, TheSameWindowAgainDoesNotStartTheShowAgain)
{
    NPP_t* npp = nullptr;
    // "KEY" and "sId" still match their lowercase forms, and "31x" gives show id 31 through its
    // leading digits.
    ASSERT_EQ(harness.create(npp, {{"KEY", "the entry"}, {"sId", "31x"}}), NPERR_NO_ERROR);
    plat::WindowHandle page = harness.makePage();
    ASSERT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
    ASSERT_EQ(fakeController().starts.size(), 1u);
    const auto& start = fakeController().starts[0];
    EXPECT_EQ(start.parent, page);
    EXPECT_EQ(start.entryText, "the entry");
    EXPECT_EQ(start.showId, 31);
    EXPECT_NE(start.navigator, nullptr) << "the navigator is in place before the show starts";

    // Giving the same window again does not start the show again, nor does taking it away and
    // giving it back.
    EXPECT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
    EXPECT_EQ(fakeController().starts.size(), 1u);
    // Taken away and given again: the show is still in it.
    EXPECT_EQ(harness.setWindow(npp, {}), NPERR_NO_ERROR);
    EXPECT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
    EXPECT_EQ(fakeController().starts.size(), 1u);
}

TEST_F(PluginInstanceTest, AnotherWindowMovesTheShowWithoutReadingTheParametersAgain)
{
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}, {"sid", "8"}}), NPERR_NO_ERROR);
    plat::WindowHandle first = harness.makePage();
    plat::WindowHandle second = harness.makePage();
    ASSERT_EQ(harness.setWindow(npp, first), NPERR_NO_ERROR);
    // The start in the second window uses showState's current id, 1234, instead of rereading the
    // sid parameter "8".
    trv::showState().showId = 1234;  // what the entry record said meanwhile
    ASSERT_EQ(harness.setWindow(npp, second), NPERR_NO_ERROR);
    ASSERT_EQ(fakeController().starts.size(), 2u);
    EXPECT_EQ(fakeController().starts[1].parent, second);
    EXPECT_EQ(fakeController().starts[1].showId, 1234);
}

TEST_F(PluginInstanceTest, NoWindowOrADeadOneStartsNothing)
{
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}}), NPERR_NO_ERROR);
    // Neither a null window nor a destroyed one starts anything, and setwindow with a null
    // NPWindow still succeeds.
    EXPECT_EQ(harness.setWindow(npp, {}), NPERR_NO_ERROR);
    plat::WindowHandle page = harness.makePage();
    plat::destroyWindow(page);
    EXPECT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
    EXPECT_TRUE(fakeController().starts.empty());
    EXPECT_EQ(harness.table().setwindow(npp, nullptr), NPERR_NO_ERROR);
}

TEST_F(PluginInstanceTest, AnEmptySidLeavesTheShowIdAlone)
{
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}, {"sid", ""}}), NPERR_NO_ERROR);
    // An empty sid leaves the 77 already in showState.
    trv::showState().showId = 77;
    ASSERT_EQ(harness.setWindow(npp, harness.makePage()), NPERR_NO_ERROR);
    ASSERT_EQ(fakeController().starts.size(), 1u);
    EXPECT_EQ(fakeController().starts[0].showId, 77);
    EXPECT_EQ(fakeController().starts[0].entryText, "entry");
}

TEST_F(PluginInstanceTest, ASecondObjectInTheProcessGetsNoControllerAndSendsTheMessagePage)
{
    NPP_t* first = nullptr;
    ASSERT_EQ(harness.create(first, {{"key", "entry"}, {"sid", "5"}}), NPERR_NO_ERROR);
    plat::WindowHandle page = harness.makePage();
    ASSERT_EQ(harness.setWindow(first, page), NPERR_NO_ERROR);
    trv::HostNavigator* navigator = trv::showState().hostNavigator;
    ASSERT_NE(navigator, nullptr);

    NPP_t* second = nullptr;
    // The second instance fails with no pdata, and the browser sends that second instance to the
    // refusal page in "_self".
    EXPECT_EQ(harness.create(second, {{"key", "other"}, {"sid", "6"}}), NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(second->pdata, nullptr);
    ASSERT_EQ(recordingBrowser().navigations.size(), 1u);
    EXPECT_EQ(recordingBrowser().navigations[0],
              (trvtest::RecordingBrowser::Navigation{second, refusalPage(), "_self"}));

    // The first goes on as before: its controller, the lock, its navigator and its show.
    EXPECT_EQ(fakeController().constructed, 1);
    EXPECT_EQ(fakeController().live, 1);
    EXPECT_TRUE(lockHeldHere());
    EXPECT_EQ(trv::showState().hostNavigator, navigator);
    EXPECT_EQ(trv::showState().entryText, "entry");
    EXPECT_EQ(trv::showState().showId, 5);
    EXPECT_EQ(fakeController().starts.size(), 1u);

    // A failed object is never called again by a browser, but one that is must not reach the first.
    EXPECT_EQ(harness.setWindow(second, harness.makePage()), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(harness.destroy(second), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(fakeController().live, 1);
}

TEST_F(PluginInstanceTest, ALockHeldByAnotherProcessIsWaitedForThenRefused)
{
    trvtest::ChildProcess holder("hold-instance-lock", {});
    ASSERT_EQ(holder.readLine(), "held");

    // With a manual clock, the thread below advances 100 ms whenever a waiter appears within 50
    // ms, so the lock wait passes without real sleeping. The elapsed time must be at least kWaitMs
    // and less than kWaitMs + 400, which allows at most a few steps of overshoot.
    plat::ScopedManualClock clock;
    uint64_t startMs = clock->nowMs();
    std::atomic<bool> done{false};
    // Moves time on whenever the object sleeps between tries.
    std::thread timeKeeper([&] {
        while (!done) {
            if (clock->awaitWaiters(1, 50))
                clock->advance(100);
        }
    });
    NPP_t* npp = nullptr;
    NPError result = harness.create(npp, {{"key", "entry"}});
    // done is set only after create returns, so time keeps moving through every retry.
    done = true;
    timeKeeper.join();

    EXPECT_EQ(result, NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_GE(clock->nowMs() - startMs, trv::InstanceLock::kWaitMs);
    EXPECT_LT(clock->nowMs() - startMs, trv::InstanceLock::kWaitMs + 400);
    EXPECT_EQ(fakeController().constructed, 0);
    EXPECT_FALSE(lockHeldHere());
    ASSERT_EQ(recordingBrowser().navigations.size(), 1u);
    EXPECT_EQ(recordingBrowser().navigations[0].url, refusalPage());
    EXPECT_EQ(recordingBrowser().navigations[0].target, "_self");
    // Releases the child, whose exit code 0 shows it really held the lock.
    holder.writeLine("stop");
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(PluginInstanceTest, DestroyGivesBackTheNavigatorTheControllerTheLockAndTheWindow)
{
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}}), NPERR_NO_ERROR);
    plat::WindowHandle page = harness.makePage();
    ASSERT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);

    // While taken over, the page's own messages still reach its procedure; the plug-in's are kept.
    harness.pageMessages.clear();
    // WM_USER + 1 must reach the page's procedure, while WM_APP_NAVIGATE with a zero wParam is
    // taken by the plug-in and never reaches the page.
    plat::postMessage(page, plat::WM_USER + 1, 0, 0);
    plat::postMessage(page, plat::WM_APP_NAVIGATE, 0, 0);
    plat::pumpPending();
    EXPECT_EQ(std::count(harness.pageMessages.begin(), harness.pageMessages.end(), plat::WM_USER + 1), 1);
    EXPECT_EQ(std::count(harness.pageMessages.begin(), harness.pageMessages.end(), plat::WM_APP_NAVIGATE), 0);

    EXPECT_EQ(harness.destroy(npp), NPERR_NO_ERROR);
    EXPECT_EQ(npp->pdata, nullptr);
    EXPECT_EQ(trv::showState().hostNavigator, nullptr);
    EXPECT_EQ(fakeController().destroyed, 1);
    EXPECT_EQ(fakeController().live, 0);
    EXPECT_FALSE(lockHeldHere());
    std::atomic<bool> otherThreadGotIt{false};
    // Another thread must be able to take the lock, which shows it was released.
    std::thread([&] {
        plat::NamedLock lock(trv::InstanceLock::kName);
        otherThreadGotIt = lock.tryAcquire();
    }).join();
    EXPECT_TRUE(otherThreadGotIt) << "the lock is free for another browser";

    harness.pageMessages.clear();
    // After destroy, the same message reaches the page's procedure.
    plat::postMessage(page, plat::WM_APP_NAVIGATE, 0, 0);
    plat::pumpPending();
    EXPECT_EQ(std::count(harness.pageMessages.begin(), harness.pageMessages.end(), plat::WM_APP_NAVIGATE), 1)
        << "the page has its own procedure back";

    // The page can embed the show again.
    NPP_t* again = nullptr;
    ASSERT_EQ(harness.create(again, {{"key", "entry"}}), NPERR_NO_ERROR);
    // The count covers the whole test, so 2 means a fresh controller was built.
    EXPECT_EQ(fakeController().constructed, 2);
}

TEST_F(PluginInstanceTest, StreamsAreTakenAndDroppedAndNothingIsPrinted)
{
    NPP_t* npp = nullptr;
    ASSERT_EQ(harness.create(npp, {{"key", "entry"}}), NPERR_NO_ERROR);
    NPPluginFuncs& t = harness.table();
    NPStream stream {};
    uint16_t type = 0;
    char mime[] = "text/html";
    // The stream is accepted as NP_NORMAL, writeready is positive, write takes all 16 bytes, and
    // asfile with a nonexistent path is tolerated.
    EXPECT_EQ(t.newstream(npp, mime, &stream, 0, &type), NPERR_NO_ERROR);
    EXPECT_EQ(type, NP_NORMAL);
    EXPECT_GT(t.writeready(npp, &stream), 0);
    char data[16] = {};
    EXPECT_EQ(t.write(npp, &stream, 0, sizeof data, data), static_cast<int32_t>(sizeof data));
    t.asfile(npp, &stream, "/nonexistent");
    EXPECT_EQ(t.destroystream(npp, &stream, NPRES_DONE), NPERR_NO_ERROR);

    NPPrint full {};
    full.mode = NP_FULL;
    full.print.fullPrint.pluginPrinted = 1;
    // In full mode pluginPrinted is cleared to 0, and a null print record is tolerated.
    t.print(npp, &full);
    EXPECT_EQ(full.print.fullPrint.pluginPrinted, 0) << "the browser prints the page itself";
    t.print(npp, nullptr);

    // An NPP the plug-in never created and a null NPP are both refused by every entry point tried.
    NPP_t stranger {};
    EXPECT_EQ(t.newstream(&stranger, mime, &stream, 0, &type), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.newstream(nullptr, mime, &stream, 0, &type), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.destroystream(nullptr, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_LT(t.write(nullptr, &stream, 0, sizeof data, data), 0);
    EXPECT_EQ(t.writeready(nullptr, &stream), 0);
    EXPECT_EQ(t.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
}

}  // namespace
