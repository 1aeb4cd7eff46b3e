#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Popup menus as data: built by their owner, shown by trackPopup (PopupMenu.h) through the backend.
namespace plat {

struct MenuItem {
    enum class Type {
        Command,
        Separator,
        Popup,
        // Drawn by the owner: WM_MEASUREITEM and WM_DRAWITEM (ODT_MENU, itemId = id, itemData) reach the window
        // that tracks the menu; the smileys are such items.
        OwnerDrawn,
    };
    Type type = Type::Command;
    uint32_t id = 0;  // command id; 0 for separators and popups
    std::string text;
    bool checked = false;
    bool grayed = false;
    uintptr_t itemData = 0;       // owner-drawn items: handed back to the owner
    std::vector<MenuItem> items;  // a popup's entries

    static MenuItem command(uint32_t id, std::string text);
    static MenuItem separator();
    static MenuItem popup(std::string text, std::vector<MenuItem> items);
    static MenuItem ownerDrawn(uint32_t id, uintptr_t itemData);
    // Whether choosing the item returns its id: a command or owner-drawn item that is not grayed.
    bool choosable() const;
    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    std::vector<MenuItem> items;

    // The first popup entry, or none.
    const MenuItem* firstPopup() const;
    // The command or owner-drawn item with the id, searched through popups; none when absent.
    MenuItem* findCommand(uint32_t id);
    const MenuItem* findCommand(uint32_t id) const;
    // The first item whose text is `text`, searched through popups; none when absent.
    const MenuItem* findText(const std::string& text) const;
    bool operator==(const Menu&) const = default;
};

}  // namespace plat
