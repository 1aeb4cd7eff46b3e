/*
 * Forwards clipboard text reads and writes to the backend, copying the view into a string.
 */
#include "platform/Clipboard.h"

#include "platform/Backend.h"

namespace plat {

std::string clipboardText()
{
    return backend().clipboardText();
}

void setClipboardText(std::string_view utf8)
{
    backend().setClipboardText(std::string(utf8));
}

}  // namespace plat
