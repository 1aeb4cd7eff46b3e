/*
 * Shows a modeless dialog with the local address, the default gateway and two lamps, refreshed
 * from the Source callback at setup and on each tick of a repeating timer. show loads the template
 * from m_module and creates the dialog. Its handler records the handle at WM_INITDIALOG, resets
 * the lamps' remembered icons, and at WM_DESTROY kills the timer and clears the handle. refresh
 * reads one MappingFigures per pass. showLamp sends an icon only when it differs from the one
 * shown, and icon loads each bitmap once into a slot kept for the object's life.
 */
#include "viewer/MappingInfoDialog.h"

#include "media/BuiltInIcon.h"
#include "net/NetAddress.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "platform/Window.h"

namespace trv {

namespace {

// Checked in WM_TIMER, so other timers on the dialog do not trigger a refresh.
constexpr uintptr_t kRefreshTimer = 1;
// The producer's flags that pick its lamp.
constexpr uint16_t kProducerBit2 = 1u << 2;
constexpr uint16_t kProducerBit0 = 1u << 0;

}  // namespace

MappingInfoDialog::MappingInfoDialog(Source source, std::string resourceModule)
    : m_source(std::move(source))
    , m_module(std::move(resourceModule))
{
}

MappingInfoDialog::~MappingInfoDialog()
{
    if (isOpen())
        plat::destroyWindow(m_dialog);
}

bool MappingInfoDialog::isOpen() const
{
    return m_dialog && plat::isWindow(m_dialog);
}

// Bit 2 takes precedence over bit 0: flags 0x5 give kProducerIcon, 0x1 gives kLampOn and 0x0 gives
// kLampOff.
uint32_t MappingInfoDialog::producerIcon(uint16_t producerFlags)
{
    if (producerFlags & kProducerBit2)
        return kProducerIcon;
    return producerFlags & kProducerBit0 ? kLampOn : kLampOff;
}

std::string MappingInfoDialog::localText(uint32_t ip, uint16_t port)
{
    return "Local IP: " + NetAddress{port, ip}.ipText() + " port: " + std::to_string(port);
}

std::string MappingInfoDialog::gatewayText(uint32_t ip)
{
    return "Default Gateway: " + NetAddress{0, ip}.ipText();
}

const plat::Bitmap& MappingInfoDialog::icon(uint32_t id)
{
    // kLampOn maps to slot 0, kLampOff to slot 1 and every other id to slot 2. The returned
    // reference stays valid while this object lives, and showLamp passes its address to the
    // control.
    const size_t slot = id == kLampOn ? 0 : id == kLampOff ? 1 : 2;
    if (!m_iconsLoaded[slot]) {
        m_icons[slot] = builtInIcon(m_module, id);
        m_iconsLoaded[slot] = true;
    }
    return m_icons[slot];
}

bool MappingInfoDialog::show(plat::WindowHandle owner, std::string* error)
{
    // An open dialog is left as it is and counts as success.
    if (isOpen())
        return true;
    plat::DialogTemplateResult t = plat::loadDialogTemplate(m_module, kTemplateId);
    if (!t.dialog) {
        if (error)
            *error = t.error;
        return false;
    }
    plat::DialogResult made = plat::createDialog(
        *t.dialog, owner,
        [this](plat::WindowHandle dialog, uint32_t message, plat::WParam wParam, plat::LParam, plat::LResult&) {
            switch (message) {
            case plat::WM_INITDIALOG:
                // Set here because refresh, called during creation, needs the handle before
                // createDialog returns.
                m_dialog = dialog;
                m_ownLampIcon = m_producerLampIcon = 0;  // a new dialog's lamps are empty
                refresh();
                plat::setTimer(dialog, kRefreshTimer, kRefreshMs);
                return false;
            case plat::WM_TIMER:
                if (wParam != kRefreshTimer)
                    return false;
                refresh();
                return true;
            case plat::WM_DESTROY:
                plat::killTimer(dialog, kRefreshTimer);
                // Cleared only when it matches, so an older dialog being destroyed cannot erase a
                // newer dialog's handle.
                if (m_dialog == dialog)
                    m_dialog = {};
                return false;
            default:
                return false;
            }
        });
    if (!made.dialog) {
        if (error)
            *error = made.error;
        return false;
    }
    m_dialog = made.dialog;
    return true;
}

void MappingInfoDialog::refresh()
{
    if (!m_dialog)
        return;
    // Without a source, the dialog shows a default MappingFigures.
    const MappingFigures f = m_source ? m_source() : MappingFigures{};
    plat::setDlgItemText(m_dialog, kLocalText, localText(f.localIp, f.localPort));
    plat::setDlgItemText(m_dialog, kGatewayText, gatewayText(f.gatewayIp));
    showLamp(kOwnLamp, ownIcon(f.reachable), m_ownLampIcon);
    showLamp(kProducerLamp, producerIcon(f.producerFlags), m_producerLampIcon);
}

void MappingInfoDialog::showLamp(int control, uint32_t iconId, uint32_t& shown)
{
    // A lamp changes seldom: the control copies and repaints only when it does. The copy leaves the bitmaps
    // ours.
    if (shown == iconId)
        return;
    // Sends the address of the cached bitmap, so that bitmap must outlive the message.
    plat::sendDlgItemMessage(m_dialog, control, plat::STM_SETIMAGE, plat::IMAGE_ICON,
                             reinterpret_cast<plat::LParam>(&icon(iconId)));
    shown = iconId;
}

}  // namespace trv
