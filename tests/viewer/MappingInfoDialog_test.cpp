/*
 * Checks the Mapping Info dialog on the headless platform, with time moved only by a manual clock.
 * The fixture owns the clock, an owner window and a MappingFigures value. The dialog reads that
 * value through a lambda each time it refreshes, so a test edits m_figures, advances the clock and
 * pumps messages to see whether the dialog has picked up the change. A lamp is checked by
 * comparing the pixel at (16,16) of the image its static control holds with the same pixel of a
 * built-in icon loaded from the test module.
 */
#include "viewer/MappingInfoDialog.h"

#include "media/BuiltInIcon.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Window.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

// The Mapping Info dialog on the headless platform, its refresh on the manual clock.
namespace trv {
namespace {

// Resource module from which both the dialog and iconCentre load their icons, so the compared
// pixels come from the same images.
constexpr const char* kModule = "test_viewer_MappingInfoDialog";

class MappingInfoDialogTest : public ::testing::Test {
protected:
    // Declared before the dialog: members are destroyed in reverse order, so the clock outlives
    // the dialog and any timer it still holds.
    plat::ScopedManualClock m_clock;
    // A 400x300 owner with the default window procedure; it only has to exist as the dialog's
    // parent.
    plat::test::ScopedWindow m_owner{plat::test::makeWindow({}, {0, 0, 400, 300}, 0,
                                                            [](plat::WindowHandle w, uint32_t m, plat::WParam wp,
                                                               plat::LParam lp) { return plat::defWindowProc(w, m, wp, lp); })};
    MappingFigures m_figures{0x0A4D0002, 40125, 0x0A4D0001, false, 0};
    // The lambda captures this and returns m_figures at call time, so edits made by a test are
    // seen at the next refresh rather than frozen at construction.
    MappingInfoDialog m_dialog{[this] { return m_figures; }, kModule};

    // The centre of the icon a lamp shows, and of the stored icon `id`.
    plat::ColorRef lampCentre(int lamp)
    {
        // STM_GETIMAGE with IMAGE_ICON returns the handle of the image the lamp's static control
        // shows; on this platform that handle is read as a Bitmap pointer.
        auto* shown = reinterpret_cast<const plat::Bitmap*>(
            plat::sendDlgItemMessage(m_dialog.window(), lamp, plat::STM_GETIMAGE, plat::IMAGE_ICON, 0));
        // With no image, or an empty one, no pixel is read and 0xFFFFFFFF is returned instead.
        return shown && !shown->isNull() ? shown->pixel(16, 16) : plat::ColorRef{0xFFFFFFFF};
    }
    static plat::ColorRef iconCentre(uint32_t id) { return builtInIcon(kModule, id).pixel(16, 16); }
};

TEST_F(MappingInfoDialogTest, OpensWithTheAddressesAndTheLampsOfTheMomentAndOnlyOnce)
{
    std::string error;
    // On failure, show fills the error string, which is streamed into the assertion message.
    ASSERT_TRUE(m_dialog.show(m_owner, &error)) << error;
    EXPECT_EQ(plat::getDlgItemText(m_dialog.window(), MappingInfoDialog::kLocalText), "Local IP: 10.77.0.2 port: 40125");
    EXPECT_EQ(plat::getDlgItemText(m_dialog.window(), MappingInfoDialog::kGatewayText), "Default Gateway: 10.77.0.1");
    EXPECT_EQ(lampCentre(MappingInfoDialog::kOwnLamp), iconCentre(MappingInfoDialog::kLampOff));
    EXPECT_EQ(lampCentre(MappingInfoDialog::kProducerLamp), iconCentre(MappingInfoDialog::kLampOff));

    plat::WindowHandle first = m_dialog.window();
    // Without an error pointer; a second show must still report success.
    EXPECT_TRUE(m_dialog.show(m_owner));
    EXPECT_EQ(m_dialog.window(), first) << "a second command shows the open dialog";
}

// REACHABLE sets the flag; the lamp follows within the second, and not before the refresh.
TEST_F(MappingInfoDialogTest, TheLampsChangeWithinOneSecondAfterReachable)
{
    ASSERT_TRUE(m_dialog.show(m_owner));
    // 300 ms in: not yet a full second, so no refresh has run.
    m_clock->advance(300);
    plat::pumpPending();
    m_figures.reachable = true;
    m_figures.producerFlags = 1;
    m_figures.localPort = 40126;
    // Pumping without moving the clock must not reveal the new figures, because the dialog reads
    // them only on its timer.
    plat::pumpPending();
    EXPECT_EQ(lampCentre(MappingInfoDialog::kOwnLamp), iconCentre(MappingInfoDialog::kLampOff));
    // 300 + 700 = 1000 ms since show, which is when the first refresh is due.
    m_clock->advance(700);
    plat::pumpPending();
    EXPECT_EQ(lampCentre(MappingInfoDialog::kOwnLamp), iconCentre(MappingInfoDialog::kLampOn));
    EXPECT_EQ(lampCentre(MappingInfoDialog::kProducerLamp), iconCentre(MappingInfoDialog::kLampOn));
    // The port text is refreshed with the lamps, so 40126 replaces 40125.
    EXPECT_EQ(plat::getDlgItemText(m_dialog.window(), MappingInfoDialog::kLocalText), "Local IP: 10.77.0.2 port: 40126");
}

TEST_F(MappingInfoDialogTest, TheProducersLampFollowsItsFlags)
{
    struct Case {
        uint16_t flags;
        uint32_t icon;
    };
    // Flag value 1 lights the lamp, while 4 shows the producer icon even with 1 also set (value
    // 5). Value 2 counts as off, like 0.
    for (const Case& c : {Case{0, MappingInfoDialog::kLampOff}, Case{1, MappingInfoDialog::kLampOn},
                          Case{4, MappingInfoDialog::kProducerIcon}, Case{5, MappingInfoDialog::kProducerIcon},
                          Case{2, MappingInfoDialog::kLampOff}})
        EXPECT_EQ(MappingInfoDialog::producerIcon(c.flags), c.icon) << c.flags;
    // The three lamps look different.
    EXPECT_NE(iconCentre(MappingInfoDialog::kLampOn), iconCentre(MappingInfoDialog::kLampOff));
    // These inequalities make the lamp checks meaningful: if two icons shared a centre pixel,
    // lampCentre could not tell them apart.
    EXPECT_NE(iconCentre(MappingInfoDialog::kLampOn), iconCentre(MappingInfoDialog::kProducerIcon));
    EXPECT_NE(iconCentre(MappingInfoDialog::kLampOff), iconCentre(MappingInfoDialog::kProducerIcon));
}

TEST_F(MappingInfoDialogTest, TheCloseBoxDestroysItAndTheCommandOpensItAgain)
{
    ASSERT_TRUE(m_dialog.show(m_owner));
    plat::WindowHandle first = m_dialog.window();
    // IDCANCEL in WM_COMMAND is what the dialog's close box sends.
    plat::sendMessage(first, plat::WM_COMMAND, plat::IDCANCEL, 0);
    plat::pumpPending();
    EXPECT_FALSE(plat::isWindow(first));
    EXPECT_FALSE(m_dialog.isOpen());
    // Five seconds would cover several refresh periods if the dialog's timer had outlived its
    // window.
    m_clock->advance(5000);
    plat::pumpPending();  // no refresh reaches a dialog that is gone
    // Showing again after the close must build a new dialog.
    ASSERT_TRUE(m_dialog.show(m_owner));
    EXPECT_TRUE(m_dialog.isOpen());
}

}  // namespace
}  // namespace trv
