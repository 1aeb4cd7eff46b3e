/*
 * Builds a right-click popup by copying the main view's items below an optional element entry.
 */
#include "layout/ContextMenu.h"

namespace trv {

Menu elementContextMenu(const Menu& mainViewPopup, const std::optional<Menu>& elementMenu)
{
    Menu popup;
    if (elementMenu) {
        // An element menu without a popup adds nothing, not even the separator.
        if (const MenuItem* own = elementMenu->firstPopup()) {
            popup.items.push_back(*own);
            popup.items.push_back(MenuItem::separator());
        }
    }
    popup.items.insert(popup.items.end(), mainViewPopup.items.begin(), mainViewPopup.items.end());
    return popup;
}

}  // namespace trv
