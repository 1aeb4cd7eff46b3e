/*
 * A menu tree: the MenuItem factories build one item of each kind, and Menu's lookups walk the
 * tree depth first through findIn. Each item is tested before its nested items are searched, and
 * the first match wins, or null when nothing matches.
 */
#include "platform/Menu.h"

namespace plat {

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

MenuItem MenuItem::ownerDrawn(uint32_t id, uintptr_t itemData)
{
    MenuItem item;
    item.type = Type::OwnerDrawn;
    item.id = id;
    item.itemData = itemData;
    return item;
}

bool MenuItem::choosable() const
{
    // Separators, popups and grayed items cannot be chosen.
    return (type == Type::Command || type == Type::OwnerDrawn) && !grayed;
}

const MenuItem* Menu::firstPopup() const
{
    // Only the top-level items are searched.
    for (const MenuItem& item : items)
        if (item.type == MenuItem::Type::Popup)
            return &item;
    return nullptr;
}

namespace {

// One body serves both the const and the mutable lookups. The return type follows the constness of
// the container.
template <typename Items, typename Match>
auto findIn(Items& items, const Match& match) -> decltype(&items[0])
{
    for (auto& item : items) {
        if (match(item))
            return &item;
        if (auto* found = findIn(item.items, match))
            return found;
    }
    return nullptr;
}

bool isCommandWithId(const MenuItem& item, uint32_t id)
{
    // Owner-drawn items count as commands. When ids repeat, the first item in depth-first order is
    // returned.
    return (item.type == MenuItem::Type::Command || item.type == MenuItem::Type::OwnerDrawn) && item.id == id;
}

}  // namespace

MenuItem* Menu::findCommand(uint32_t id)
{
    return findIn(items, [id](const MenuItem& item) { return isCommandWithId(item, id); });
}

const MenuItem* Menu::findCommand(uint32_t id) const
{
    return findIn(items, [id](const MenuItem& item) { return isCommandWithId(item, id); });
}

const MenuItem* Menu::findText(const std::string& text) const
{
    // The match is exact and case-sensitive. Popups match by their text too.
    return findIn(items, [&text](const MenuItem& item) { return item.type != MenuItem::Type::Separator && item.text == text; });
}

}  // namespace plat
