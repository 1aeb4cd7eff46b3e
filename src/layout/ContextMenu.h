#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Popup menus as data: what an element's context menu holds, built here and shown by the menu service that
// tracks it (LayoutHost::trackPopup).
namespace trv {

struct MenuItem {
    enum class Type { Command, Separator, Popup };
    Type type = Type::Command;
    uint32_t id = 0;  // command id; 0 for separators and popups
    std::string text;
    bool checked = false;
    bool grayed = false;
    std::vector<MenuItem> items;  // a popup's entries

    static MenuItem command(uint32_t id, std::string text);
    static MenuItem separator();
    static MenuItem popup(std::string text, std::vector<MenuItem> items);
    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    std::vector<MenuItem> items;

    // The first popup entry, or none.
    const MenuItem* firstPopup() const;
    // The item with the command id, searched through popups; none when absent.
    MenuItem* findCommand(uint32_t id);
    bool operator==(const Menu&) const = default;
};

// The popup an element shows on a right click: the main view's entries, and above them, when the element has
// a menu of its own, that menu's first popup under its title followed by a separator.
Menu elementContextMenu(const Menu& mainViewPopup, const std::optional<Menu>& elementMenu);

}  // namespace trv
