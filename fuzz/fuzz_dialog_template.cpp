// Any bytes as a dialog template: the parser gives a template or an error, never a crash; a template it accepts
// is built into a live dialog (every control class with whatever style bits the input sets), painted, fed a
// few keys, and destroyed.
#include "FuzzCheck.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace plat;
    DialogTemplateResult r = parseDialogTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
    check(r.dialog.has_value() != !r.error.empty());
    if (!r.dialog)
        return 0;
    check(r.dialog->controls.size() <= 1000);
    check(r.dialog->rect.width() >= 0 && r.dialog->rect.height() >= 0);
    // Keep the pictures small: the point is the controls' handling of odd styles, not painting megapixels.
    DialogTemplate t = *r.dialog;
    t.rect.right = t.rect.left + std::min(t.rect.width(), 400);
    t.rect.bottom = t.rect.top + std::min(t.rect.height(), 300);
    for (DialogControl& c : t.controls) {
        c.rect.right = c.rect.left + std::min(c.rect.width(), 400);
        c.rect.bottom = c.rect.top + std::min(c.rect.height(), 300);
    }
    DialogResult d = createDialog(t, {}, {});
    check(d.dialog.value != 0 || !d.error.empty());
    if (!d.dialog)
        return 0;
    for (uint32_t vk : {VK_TAB, VK_DOWN, VK_SPACE, VK_RETURN})
        injectKey(WM_KEYDOWN, vk);
    injectText("x\xC3");
    pumpPending();
    if (isWindow(d.dialog))
        updateWindow(d.dialog);
    destroyWindow(d.dialog);
    pumpPending();
    return 0;
}

// fontconfig keeps caches behind pointers the leak checker cannot follow: every run that draws text would be
// reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
