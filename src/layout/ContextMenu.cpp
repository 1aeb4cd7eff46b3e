#include "layout/ContextMenu.h"

namespace trv {

MenuItem MenuItem::command(uint32_t id, std::string text)
{
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    return item;
}

MenuItem MenuItem::separator()
{
    MenuItem item;
    item.type = Type::Separator;
    return item;
}

MenuItem MenuItem::popup(std::string text, std::vector<MenuItem> items)
{
    MenuItem item;
    item.type = Type::Popup;
    item.text = std::move(text);
    item.items = std::move(items);
    return item;
}

const MenuItem* Menu::firstPopup() const
{
    for (const MenuItem& item : items)
        if (item.type == MenuItem::Type::Popup)
            return &item;
    return nullptr;
}

namespace {

MenuItem* findIn(std::vector<MenuItem>& items, uint32_t id)
{
    for (MenuItem& item : items) {
        if (item.type == MenuItem::Type::Command && item.id == id)
            return &item;
        if (MenuItem* found = findIn(item.items, id))
            return found;
    }
    return nullptr;
}

}  // namespace

MenuItem* Menu::findCommand(uint32_t id)
{
    return findIn(items, id);
}

Menu elementContextMenu(const Menu& mainViewPopup, const std::optional<Menu>& elementMenu)
{
    Menu popup;
    if (elementMenu) {
        if (const MenuItem* own = elementMenu->firstPopup()) {
            popup.items.push_back(*own);
            popup.items.push_back(MenuItem::separator());
        }
    }
    popup.items.insert(popup.items.end(), mainViewPopup.items.begin(), mainViewPopup.items.end());
    return popup;
}

}  // namespace trv
