/*
 * Tests AudioElement, the layout element that owns an audio player, as it is created through the
 * element factory, fed stream messages and driven by a manual clock. The fixture selects the null
 * sound backend and installs AudioElement's maker with a shared AudioStatus. It also turns on the
 * show's sound flag and shortens the history window, restoring the window afterwards. Time moves
 * only when a test advances m_clock, and timers and posted messages run only when the test pumps
 * them, so each test decides exactly when ticks, destruction and fades happen. Slot 0 of the audio
 * kind holds the player and slots 1 and 2 hold Mute buttons.
 */
#include "media/AudioElement.h"

#include "layout/ElementFactory.h"
#include "layout/ElementTable.h"
#include "media/AudioStatus.h"
#include "media/AudioTestSupport.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/sound/NullSoundDevice.h"
#include "platform/sound/SoundBackend.h"
#include "session/ShowState.h"

#include "common/ChildProcess.h"
#include "layout/LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace trv;

constexpr int kAudio = static_cast<int>(ElementKind::Audio);
constexpr uint32_t kWindowMs = 1000;

using trvtest::LosableDevice;

class AudioElementTest : public test::LayoutFixture {
protected:
    void SetUp() override
    {
        test::LayoutFixture::SetUp();
        std::string why;
        // Every player the maker builds takes its device from this backend. The one test that
        // switches backend switches back before it ends.
        ASSERT_TRUE(plat::setSoundBackend("null", why));
        elementFactory().setMaker(kAudio, AudioElement::maker(status, trvtest::committedSets()));
        // Without kFlagSound a player drops incoming audio instead of queueing it, as the first
        // test checks.
        showState().showFlags.store(AudioPlayer::kFlagSound);
        showState().historyWindowMs = kWindowMs;
    }
    void TearDown() override
    {
        test::LayoutFixture::TearDown();
        showState().historyWindowMs = 10000;
    }

    // The factory returns null when slot 0 is already taken or no device can be opened, so callers
    // check the result with ASSERT_NE.
    AudioElement* makePlayer(plat::Rect rect = {0, 0, 1, 1}, bool visible = false)
    {
        return dynamic_cast<AudioElement*>(elementFactory().create({kAudio, 0, rect, visible}).element);
    }
    // Passes `ms` of the clock in timer periods, handling what comes due.
    void run(uint32_t ms)
    {
        // Runs ceil(ms / kTickMs) ticks. Each advance is followed by a pump, so the timer due on
        // that tick is handled before the clock moves again.
        for (uint32_t t = 0; t < ms; t += AudioPlayer::kTickMs) {
            m_clock->advance(AudioPlayer::kTickMs);
            plat::pumpPending();
        }
    }
    void feedSilence(AudioElement& player, uint32_t fromMs, uint32_t toMs)
    {
        for (uint32_t t = fromMs; t <= toMs; t += 200)
            player.onStreamMessage(trvtest::silenceFor(t, 0, 200));
    }

    plat::ScopedManualClock m_clock;
    AudioStatus status;
};

// A stream message of type 0x00 makes the factory create a hidden player in slot 0 and set
// playerExists. Destroying that player clears playerExists and resets the published position to 0.
TEST_F(AudioElementTest, AnAudioMessageMakesAHiddenPlayerThatQueuesOnlyWhenTheShowHasSound)
{
    LayoutElement* target = elementFactory().streamMessageTarget(0x00);
    auto* player = dynamic_cast<AudioElement*>(target);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->visible());
    EXPECT_TRUE(status.playerExists.load());
    player->onStreamMessage(trvtest::silenceFor(0, 0, 200));
    EXPECT_EQ(player->player().queuedMessages(), 1u);

    showState().showFlags.store(0);
    player->onStreamMessage(trvtest::silenceFor(200, 0, 200));
    EXPECT_EQ(player->player().queuedMessages(), 1u) << "without show flag bit 16 audio is dropped";

    EXPECT_EQ(elementFactory().create({kAudio, 0, {0, 0, 1, 1}, false}).element, nullptr) << "the slot is taken";
    EXPECT_TRUE(status.playerExists.load()) << "a player that never registered publishes nothing";

    elementTable().destroyElement(player);
    EXPECT_FALSE(status.playerExists.load());
    EXPECT_EQ(status.audioPositionMs(), 0u);
}

// With audio queued, the player's own timer starts the ring on its first tick. The published audio
// position then follows the clock, landing within 20 ms of 480 after 480 ms.
TEST_F(AudioElementTest, ItsOwnTimerPlaysTheShowAndThePositionDrivesTheClock)
{
    AudioElement* player = makePlayer();
    ASSERT_NE(player, nullptr);
    feedSilence(*player, 0, 3000);
    run(AudioPlayer::kTickMs);
    EXPECT_TRUE(player->player().ringPlaying());
    run(480);
    EXPECT_NEAR(status.audioPositionMs(), 480, 20);
}

// The wav backend targets a file in a folder that is removed before creation, so opening the
// device fails. The factory then returns the user-facing error text instead of an element, and the
// slot stays empty.
TEST_F(AudioElementTest, WithoutASoundDeviceThereIsNoPlayerButTheUsersMessage)
{
    trvtest::TempDir dir;
    const std::string folder = dir.path() + "/gone";
    std::filesystem::create_directory(folder);
    std::string why;
    ASSERT_TRUE(plat::setSoundBackend("wav:" + folder + "/show.wav", why)) << why;
    std::filesystem::remove(folder);  // the file can no longer be made: no device

    ElementFactory::Result result = elementFactory().create({kAudio, 0, {0, 0, 1, 1}, false});
    EXPECT_EQ(result.element, nullptr);
    EXPECT_EQ(result.errorText, "No audio device found, please check your soundcard!");
    EXPECT_EQ(elementTable().elementAt(kAudio, 0), nullptr);
    EXPECT_FALSE(status.playerExists.load());
    // Restores the fixture's backend for later tests.
    ASSERT_TRUE(plat::setSoundBackend("null", why));
}

// The device goes away during a tick: the element ends itself afterwards, from a message of its own.
TEST_F(AudioElementTest, ALostDeviceEndsThePlayerAfterItsTickAndTakesTheFirstMuteButton)
{
    // Keeps a reference so the test can set lost after ownership has moved into the player.
    auto device = std::make_unique<LosableDevice>();
    LosableDevice& losable = *device;
    // Built directly rather than through the factory so the test's device can be injected, yet the
    // element still registers itself in slot 0.
    auto* player = new AudioElement({kAudio, 0, {10, 10, 110, 20}, true}, std::move(device), status,
                                    trvtest::committedSets());
    ASSERT_TRUE(player->registered());
    ASSERT_NE(elementFactory().create({kAudio, 1, {10, 30, 40, 50}, true}).element, nullptr);
    ASSERT_NE(elementFactory().create({kAudio, 2, {50, 30, 80, 50}, true}).element, nullptr);
    feedSilence(*player, 0, 2000);
    run(AudioPlayer::kTickMs);
    ASSERT_TRUE(player->player().ringPlaying());

    losable.lost = true;
    m_clock->advance(AudioPlayer::kTickMs);
    // Takes the next queued message, which must be the timer, and dispatches it by hand. Whatever
    // the tick posts therefore stays queued until pumpPending below.
    plat::Message timer;
    ASSERT_TRUE(plat::peekMessage(timer, plat::PeekMode::Remove));
    ASSERT_EQ(timer.message, plat::WM_TIMER);
    plat::dispatchMessage(timer);
    EXPECT_EQ(elementTable().elementAt(kAudio, 0), player) << "not from inside its own tick";
    plat::pumpPending();
    EXPECT_EQ(elementTable().elementAt(kAudio, 0), nullptr);
    EXPECT_EQ(elementTable().elementAt(kAudio, 1), nullptr) << "the first Mute button shows the player's state";
    EXPECT_NE(elementTable().elementAt(kAudio, 2), nullptr);
    EXPECT_FALSE(status.playerExists.load());
    EXPECT_EQ(status.presentationDelayMs.load(), 0u);

    // The next audio message makes a new player, as for a show whose player never existed.
    EXPECT_NE(dynamic_cast<AudioElement*>(elementFactory().streamMessageTarget(0x00)), nullptr);
}

// Both buttons mute the current player. The probe point (20, 40) lies inside the first button's
// rect {10, 30, 40, 50}, where the button is drawn with its red halved while muted.
TEST_F(AudioElementTest, MuteButtonsAndCommandOneToggleTheMuteAndTheFirstButtonShowsIt)
{
    AudioElement* player = makePlayer({10, 10, 110, 20}, true);
    ASSERT_NE(player, nullptr);
    LayoutElement* first = elementFactory().create({kAudio, 1, {10, 30, 40, 50}, false}).element;
    LayoutElement* second = elementFactory().create({kAudio, 2, {50, 30, 80, 50}, false}).element;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->name(), "Mute");
    EXPECT_TRUE(first->visible()) << "buttons register visible whatever their creator says";
    EXPECT_TRUE(first->handCursor());
    settle();
    const plat::ColorRef before = plat::composedImage(mainView).pixel(20, 40);

    // The press is always at (5, 5) in button coordinates; only the release point varies, and it
    // decides whether the click counts.
    auto click = [](LayoutElement* button, plat::Point releasedAt) {
        plat::sendMessage(button->window(), plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 5));
        plat::sendMessage(button->window(), plat::WM_LBUTTONUP, 0, plat::makeLParam(releasedAt.x, releasedAt.y));
        plat::pumpPending();
    };
    click(second, {5, 5});
    EXPECT_TRUE(player->isMuted()) << "any Mute button mutes";
    const plat::ColorRef muted = plat::composedImage(mainView).pixel(20, 40);
    EXPECT_NE(muted, before) << "the first button is drawn pressed while muted";
    EXPECT_EQ(plat::redOf(muted), plat::redOf(before) / 2) << "darkened by half";

    click(first, {31, 5});  // released just right of the button
    EXPECT_TRUE(player->isMuted()) << "a release outside is no click";
    // The button spans x from 10 to 40, so it is 30 wide. In button coordinates, a release at 30
    // counts and one at 31 does not.
    click(first, {30, 20});  // released on the right edge: inside
    EXPECT_FALSE(player->isMuted());
    EXPECT_EQ(plat::composedImage(mainView).pixel(20, 40), before);

    // kMuteCommand toggles the mute just as a click does, here from unmuted to muted.
    plat::sendMessage(player->window(), plat::WM_COMMAND, AudioElement::kMuteCommand, 0);
    EXPECT_TRUE(player->isMuted());
}

// A Mute button looks up the current player when it is clicked. It therefore works on a player
// created after it, and after that player is destroyed, on the next one.
TEST_F(AudioElementTest, AMuteButtonMutesThePlayerOfTheMomentWhenItIsClicked)
{
    // The preset's button comes first; the player only with the first audio message.
    LayoutElement* button = elementFactory().create({kAudio, 2, {50, 30, 80, 50}, true}).element;
    ASSERT_NE(button, nullptr);
    auto click = [&] {
        plat::sendMessage(button->window(), plat::WM_LBUTTONDOWN, 0, plat::makeLParam(5, 5));
        plat::sendMessage(button->window(), plat::WM_LBUTTONUP, 0, plat::makeLParam(5, 5));
        plat::pumpPending();
    };
    AudioElement* first = dynamic_cast<AudioElement*>(elementFactory().streamMessageTarget(0x00));
    ASSERT_NE(first, nullptr);
    click();
    EXPECT_TRUE(first->isMuted());

    // The player is made again (a lost device): the same button reaches the new one.
    elementTable().destroyElement(first);
    AudioElement* second = dynamic_cast<AudioElement*>(elementFactory().streamMessageTarget(0x00));
    ASSERT_NE(second, nullptr);
    click();
    EXPECT_TRUE(second->isMuted());
}

// fadeOut blocks while it ramps the volume down one step per clock tick, waiting on the clock
// rather than pumping messages. A helper thread advances the clock each time a waiter appears, and
// from full volume the ramp takes 21 advances.
TEST_F(AudioElementTest, TheFadeOutRampsOnTheClockWithoutRunningPostedMessages)
{
    AudioElement* player = makePlayer();
    ASSERT_NE(player, nullptr);
    feedSilence(*player, 0, 4000);
    run(30 * AudioPlayer::kTickMs);  // playing, faded in
    ASSERT_EQ(player->player().volume(), plat::kVolumeFull);

    // Something that would remove the element while the fade runs, were the fade to handle messages.
    plat::postMessage(player->window(), plat::WM_APP_DESTROY_ELEMENT, 0, 0);
    std::atomic<int> advanced{0};
    std::thread time([&] {
        // Stops after 21 advances, or as soon as awaitWaiters returns false.
        while (advanced < 21 && m_clock->awaitWaiters(1, 10000)) {
            m_clock->advance(AudioPlayer::kTickMs);
            ++advanced;
        }
    });
    player->fadeOut();
    time.join();
    EXPECT_EQ(advanced.load(), 21) << "21 steps from full to silent";
    EXPECT_EQ(player->player().volume(), plat::kVolumeSilent);
    EXPECT_TRUE(player->isMuted());
    EXPECT_EQ(player->player().meter().level(), 0);
    EXPECT_EQ(elementTable().elementAt(kAudio, 0), player) << "the posted message waits for the loop";
    plat::pumpPending();
    EXPECT_EQ(elementTable().elementAt(kAudio, 0), nullptr);
}

}  // namespace
