#include "platform/Controls.h"

#include <mutex>

namespace plat {

// Each control class registers itself in its own file.
void registerDialogClass();

void ensureControlClasses()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { registerDialogClass(); });
}

}  // namespace plat
