/*
 * Drives the HostNavigator that a started plug-in instance publishes in showState, with a
 * RecordingDesktop installed as the platform desktop. openUrl only posts to the page window. The
 * browser's GetURL or the desktop's open happens when pumpPending handles that post, chosen by the
 * kind and target. The tests cover the mapping, order, empty URLs, status text, foreign posts, a
 * window taken away or destroyed, and a browser that has shut down.
 */
#include "host/support/PluginHarness.h"
#include "platform/Desktop.h"
#include "platform/MessageQueue.h"
#include "platform/RecordingDesktop.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"

#include <gtest/gtest.h>

namespace {

using trvtest::PluginHarness;
using trvtest::recordingBrowser;
using Navigation = trvtest::RecordingBrowser::Navigation;

// The navigator of a started object, with a recording desktop.
class NpapiNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto desktop = std::make_unique<plat::RecordingDesktop>();
        // The raw pointer is kept so the opened list can still be read after the platform takes
        // ownership; TearDown uninstalls it.
        m_desktop = desktop.get();
        plat::setDesktop(std::move(desktop));
        ASSERT_EQ(harness.create(npp, {{"key", "entry"}}), NPERR_NO_ERROR);
        page = harness.makePage();
        ASSERT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
        navigator = trv::showState().hostNavigator;
        ASSERT_NE(navigator, nullptr);
    }
    void TearDown() override { plat::setDesktop(nullptr); }

    std::vector<std::string> desktopOpened() const { return m_desktop->opened(); }

    PluginHarness harness;
    NPP_t* npp = nullptr;
    plat::WindowHandle page;
    trv::HostNavigator* navigator = nullptr;

private:
    plat::RecordingDesktop* m_desktop = nullptr;
};

TEST_F(NpapiNavigatorTest, KindsAndTargets)
{
    struct Case {
        const char* url;
        int target;
        int kind;
        const char* browserUrl;     // what NPN_GetURL gets, or null
        const char* browserTarget;
        const char* desktopOpens;   // what the desktop opens, or null
    };
    const Case cases[] = {
        {"http://a.example/x", 0, 0, "http://a.example/x", "", nullptr},
        {"http://a.example/x", 1, 0, "http://a.example/x", "_TOP", nullptr},
        {"http://a.example/x", 2, 0, "http://a.example/x", "_BLANK", nullptr},
        {"http://a.example/x", 3, 0, "http://a.example/x", "", nullptr},
        {"http://a.example/x", -1, 0, "http://a.example/x", "", nullptr},
        {"www.example.com/page", 2, 1, "http://www.example.com/page", "_BLANK", nullptr},
        {"C:/shows/clip.avi", 1, 2, nullptr, nullptr, "file://localhost/C:/shows/clip.avi"},
        {"file:///tmp/a.html", 0, 0, nullptr, nullptr, "file:///tmp/a.html"},
        {"FILE:///tmp/a.html", 0, 0, "FILE:///tmp/a.html", "", nullptr},  // the prefix is matched as written
        {"file:///tmp/a.html", 0, 1, "http://file:///tmp/a.html", "", nullptr},
        {"mailto:someone@example.com", 0, 7, "mailto:someone@example.com", "", nullptr},  // unknown kind: as given
    };
    for (const Case& c : cases) {
        recordingBrowser().navigations.clear();
        // The desktop's list is never cleared between cases, so growth is measured from the size
        // before the call.
        size_t openedBefore = desktopOpened().size();
        navigator->openUrl(c.url, c.target, c.kind);
        EXPECT_TRUE(recordingBrowser().navigations.empty()) << "the browser is called from its own loop, not here";
        plat::pumpPending();
        std::string what = std::string(c.url) + " target " + std::to_string(c.target) + " kind " +
                           std::to_string(c.kind);
        if (c.browserUrl) {
            ASSERT_EQ(recordingBrowser().navigations.size(), 1u) << what;
            EXPECT_EQ(recordingBrowser().navigations[0], (Navigation{npp, c.browserUrl, c.browserTarget})) << what;
        } else {
            EXPECT_TRUE(recordingBrowser().navigations.empty()) << what;
        }
        auto opened = desktopOpened();
        if (c.desktopOpens) {
            ASSERT_EQ(opened.size(), openedBefore + 1) << what;
            EXPECT_EQ(opened.back(), c.desktopOpens) << what;
        } else {
            EXPECT_EQ(opened.size(), openedBefore) << what;
        }
    }
}

TEST_F(NpapiNavigatorTest, NavigationsKeepTheirOrderAndAnEmptyUrlOpensNothing)
{
    navigator->openUrl("", 0, 0);
    navigator->openUrl("", 0, 2);
    navigator->openUrl("http://one.example/", 0, 0);
    navigator->openUrl("two.example", 1, 1);
    plat::pumpPending();
    ASSERT_EQ(recordingBrowser().navigations.size(), 2u);
    EXPECT_EQ(recordingBrowser().navigations[0].url, "http://one.example/");
    EXPECT_EQ(recordingBrowser().navigations[1].url, "http://two.example");
    EXPECT_TRUE(desktopOpened().empty());
}

TEST_F(NpapiNavigatorTest, StatusTextGoesToTheBrowser)
{
    navigator->setStatusText("Connecting...");
    navigator->setStatusText("");
    // Status text reaches the browser without pumping, and an empty text is passed on too.
    EXPECT_EQ(recordingBrowser().statusTexts, (std::vector<std::string>{"Connecting...", ""}));
    navigator->activateForInput(page);  // nothing to do in this face; must not disturb anything
    EXPECT_TRUE(recordingBrowser().navigations.empty());
}

TEST_F(NpapiNavigatorTest, PostsThatNameNoCopyOfOursAreIgnored)
{
    // A stray or forged message, and one whose pointer is not ours: no call, no crash.
    plat::postMessage(page, plat::WM_APP_NAVIGATE, 0, 0);
    static std::string notOurs = "http://forged.example/";
    // Neither a zero wParam nor a pointer the navigator did not create may lead to a browser call.
    plat::postMessage(page, plat::WM_APP_NAVIGATE, reinterpret_cast<plat::WParam>(&notOurs), 1);
    plat::pumpPending();
    EXPECT_TRUE(recordingBrowser().navigations.empty());
}

TEST_F(NpapiNavigatorTest, NavigationsPendingWhenTheWindowGoesAreDropped)
{
    navigator->openUrl("http://late.example/", 0, 0);
    // Taking the window away drops the navigation that was already posted.
    EXPECT_EQ(harness.setWindow(npp, {}), NPERR_NO_ERROR);  // the browser takes the window away
    plat::pumpPending();
    EXPECT_TRUE(recordingBrowser().navigations.empty());

    // Without a window there is nowhere to post to.
    navigator->openUrl("http://nowhere.example/", 0, 0);
    plat::pumpPending();
    EXPECT_TRUE(recordingBrowser().navigations.empty());

    // Given again, it works again; and a window destroyed under a pending navigation leaves nothing behind.
    ASSERT_EQ(harness.setWindow(npp, page), NPERR_NO_ERROR);
    navigator->openUrl("http://again.example/", 0, 0);
    plat::pumpPending();
    ASSERT_EQ(recordingBrowser().navigations.size(), 1u);
    navigator->openUrl("http://lost.example/", 0, 0);
    // Destroying the window with a navigation pending leaves the count at 1, so the pending post
    // never reaches the browser.
    plat::destroyWindow(page);
    plat::pumpPending();
    EXPECT_EQ(recordingBrowser().navigations.size(), 1u);
}

TEST_F(NpapiNavigatorTest, ABrowserThatShutDownIsNotCalled)
{
    navigator->openUrl("http://after.example/", 0, 0);
    // Shutting down between posting and pumping drops the pending navigation and a later status
    // text alike.
    NP_Shutdown();
    plat::pumpPending();
    navigator->setStatusText("after");
    EXPECT_TRUE(recordingBrowser().navigations.empty());
    EXPECT_TRUE(recordingBrowser().statusTexts.empty());
}

}  // namespace
