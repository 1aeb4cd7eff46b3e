#pragma once

#include <string>
#include <string_view>

// The desktop's clipboard, as text. Any thread.
namespace plat {

std::string clipboardText();
void setClipboardText(std::string_view utf8);

}  // namespace plat
