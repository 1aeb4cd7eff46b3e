#pragma once

#include "layout/ContextMenu.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>

namespace trv {

class BackgroundPicture;

// What the layout asks of the main view that owns it. The main view installs itself with
// ElementTable::setHost; without a host the layout has no background picture, shows no menus (right clicks go
// to the main view as WM_CONTEXTMENU) and no message boxes.
class LayoutHost {
public:
    virtual ~LayoutHost() = default;

    // The main view window the elements live in; none before it exists.
    virtual plat::WindowHandle mainViewWindow() const = 0;
    // The layout has no top band (the show's flags say so).
    virtual bool noTopBand() const = 0;
    // The show's background picture, or none.
    virtual BackgroundPicture* backgroundPicture() = 0;
    // While the main view is closing or shows an error, element windows paint nothing.
    virtual bool isClosing() const = 0;
    // Whether right clicks open menus.
    virtual bool menusEnabled() const = 0;
    // The entries of the main view's context menu, with their states for now.
    virtual Menu mainViewMenu() = 0;
    // Shows the popup at a screen position and returns the chosen command, 0 for none.
    virtual uint32_t trackPopup(const Menu& popup, plat::Point screen) = 0;
    // A system-modal message box with an error icon.
    virtual void showErrorBox(const std::string& text, const std::string& title) = 0;
};

}  // namespace trv
