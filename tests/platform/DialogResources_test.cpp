/*
 * Each case loads a dialog template by id from the test's resource set, checks its caption, and
 * builds it with createDialog. Every listed control id must then resolve to a window of the
 * expected class. It also checks that no addressed control id repeats within the template. Each
 * dialog is destroyed before the next case.
 */
#include "platform/Dialog.h"

#include "platform/Controls.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace plat;

// Every dialog template the viewer ships parses, builds into a dialog, and holds the control ids the viewer's
// code addresses, each of the class that code expects.
TEST(DialogResources, EveryTemplateBuildsWithTheControlsTheViewerAddresses)
{
    struct Control {
        int id;
        const char* className;
    };
    struct Case {
        uint32_t id;
        const char* caption;
        std::vector<Control> controls;
    };
    const Case cases[] = {
        {7362, "Enter Stream Password", {{40129, kEditClass}, {IDOK, kButtonClass}}},
        {119,
         "Trevolan Login",
         {{223, kStaticClass},
          {1040, kEditClass},
          {1041, kEditClass},
          {IDOK, kButtonClass},
          {5, kButtonClass},
          {4, kButtonClass},
          {IDCANCEL, kButtonClass}}},
        {257, "Terms (HTML Chat Log)", {{225, kRichTextClass}, {231, kButtonClass}, {232, kButtonClass}, {IDOK, kButtonClass}}},
        {112, "", {{1035, kScrollBarClass}}},
        {204,
         "Stream Info",
         {{216, kStaticClass}, {211, kStaticClass}, {205, kStaticClass}, {232, kStaticClass}, {206, kStaticClass},
          {233, kStaticClass}, {209, kStaticClass}, {235, kStaticClass}, {207, kStaticClass}, {234, kStaticClass},
          {208, kStaticClass}, {217, kStaticClass}, {218, kStaticClass}, {236, kButtonClass}, {210, kStaticClass}}},
    };
    for (const Case& c : cases) {
        DialogTemplateResult t = loadDialogTemplate("test_platform_DialogResources", c.id);
        ASSERT_TRUE(t.dialog) << c.id << ": " << t.error;
        EXPECT_EQ(t.dialog->caption, c.caption);
        // Builds the dialog with no parent and no message handler.
        DialogResult r = createDialog(*t.dialog, {}, {});
        ASSERT_TRUE(r.dialog) << c.id << ": " << r.error;
        for (const Control& control : c.controls) {
            WindowHandle w = getDlgItem(r.dialog, control.id);
            EXPECT_TRUE(w) << c.id << " lacks control " << control.id;
            // className on a null handle is still compared, so a missing control reports both
            // failures.
            EXPECT_EQ(className(w), control.className) << c.id << "/" << control.id;
        }
        // No two controls share an id the code addresses.
        std::set<int> ids;
        // An id of -1 marks controls that the code never addresses, so any number of them may
        // share it.
        for (const DialogControl& dc : t.dialog->controls)
            if (dc.id != -1)
                EXPECT_TRUE(ids.insert(dc.id).second) << c.id << " repeats id " << dc.id;
        destroyWindow(r.dialog);
    }
}

}  // namespace
