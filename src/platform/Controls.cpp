/*
 * Registers each built-in control class and the dialog class at most once per process, however
 * many threads call ensureControlClasses.
 */
#include "platform/Controls.h"

#include <mutex>

namespace plat {

// Each control class registers itself in its own file.
void registerStaticClass();
void registerButtonClass();
void registerEditClass();
void registerListBoxClass();
void registerScrollBarClass();
void registerRichTextClass();
void registerDialogClass();

void ensureControlClasses()
{
    static std::once_flag s_once;
    // call_once also makes any concurrent first caller wait until all seven registrations have
    // finished.
    std::call_once(s_once, [] {
        registerStaticClass();
        registerButtonClass();
        registerEditClass();
        registerListBoxClass();
        registerScrollBarClass();
        registerRichTextClass();
        registerDialogClass();
    });
}

}  // namespace plat
