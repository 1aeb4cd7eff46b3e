#pragma once

#include "platform/Menu.h"

#include <optional>

// An element's context menu: what the layout adds to the platform's menu model.
namespace trv {

using plat::Menu;
using plat::MenuItem;

// The popup an element shows on a right click: the main view's entries, and above them, when the element has
// a menu of its own, that menu's first popup under its title followed by a separator.
Menu elementContextMenu(const Menu& mainViewPopup, const std::optional<Menu>& elementMenu);

}  // namespace trv
