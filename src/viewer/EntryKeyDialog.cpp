/*
 * Runs the stream password dialog modally from a dialog template found in a process-wide resource
 * module, whose name setResourceModule replaces under a mutex and resourceModule copies out. run
 * seeds m_text with the initial text and follows the field's text in a local copy on each edit and
 * on OK. After the dialog returns, whichever way it ended, it stores that copy in m_text.
 */
#include "viewer/EntryKeyDialog.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Messages.h"

#include <mutex>

namespace trv {

namespace {

std::mutex s_moduleMutex;
std::string s_module = "trevolan-plugin";  // guarded by s_moduleMutex

// Returns a copy taken under the lock, so a later setResourceModule cannot change the name while
// the template is being loaded.
std::string resourceModule()
{
    std::lock_guard guard(s_moduleMutex);
    return s_module;
}

}  // namespace

void EntryKeyDialog::setResourceModule(std::string module)
{
    std::lock_guard guard(s_moduleMutex);
    s_module = std::move(module);
}

bool EntryKeyDialog::run(plat::WindowHandle owner, const std::string& initial)
{
    m_text = initial;
    plat::DialogTemplateResult t = plat::loadDialogTemplate(resourceModule(), kTemplateId);
    // The template could not be loaded, so m_text keeps the initial text.
    if (!t.dialog)
        return false;
    std::string seen = initial;
    intptr_t result = plat::dialogBox(
        *t.dialog, owner,
        [&](plat::WindowHandle dialog, uint32_t message, plat::WParam wParam, plat::LParam, plat::LResult& answer) {
            switch (message) {
            case plat::WM_INITDIALOG:
                plat::sendDlgItemMessage(dialog, kKeyField, plat::EM_LIMITTEXT, kMaxChars, 0);
                plat::setDlgItemText(dialog, kKeyField, initial);
                answer = 1;
                return true;
            case plat::WM_COMMAND:
                // Following each edit lets Esc or the close box still leave the last typed text in
                // m_text.
                if (plat::loWord(wParam) == kKeyField && plat::hiWord(wParam) == plat::EN_CHANGE)
                    seen = plat::getDlgItemText(dialog, kKeyField);
                if (plat::loWord(wParam) == plat::IDOK) {
                    seen = plat::getDlgItemText(dialog, kKeyField);
                    // Without a text the dialog stays.
                    if (!seen.empty())
                        plat::endDialog(dialog, plat::IDOK);
                    return true;
                }
                // Other commands are left unhandled here.
                return false;
            default:
                return false;
            }
        });
    m_text = seen;
    return result == plat::IDOK;
}

}  // namespace trv
