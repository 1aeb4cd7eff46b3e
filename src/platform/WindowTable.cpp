/*
 * Stores window records in slots addressed by handles and resolves handles back to live records. A
 * handle's low 16 bits are the slot index and its high 16 bits a per-slot generation bumped on
 * each allocation, so find rejects handles of freed or reused slots. The tree helpers at the end
 * walk parent handles through find and stop where one no longer resolves.
 */
#include "platform/WindowTable.h"

#include <algorithm>

namespace plat {

namespace {

constexpr size_t kMaxSlots = 0x10000;
// Freed slots wait until this many are free before one is reused: with 16-bit generations a stale handle
// then needs millions of creations to match a new window.
constexpr size_t kReuseAfterFree = 256;

uint16_t indexOf(WindowHandle h) { return static_cast<uint16_t>(h.value & 0xFFFF); }

}  // namespace

WindowTable& WindowTable::instance()
{
    // Never destroyed: threads that end during process exit still destroy their windows through it.
    static WindowTable* s_table = new WindowTable();
    return *s_table;
}

WindowRecord* WindowTable::find(WindowHandle window)
{
    uint16_t index = indexOf(window);
    if (!window || index >= m_slots.size())
        return nullptr;
    WindowRecord* record = m_slots[index].get();
    // A released slot has live false, and a reused one carries a newer generation, so an old
    // handle fails one of the two tests.
    if (!record->live || record->handle != window)
        return nullptr;
    return record;
}

WindowRecord& WindowTable::allocate()
{
    uint16_t index;
    // Reuses the oldest free slot once kReuseAfterFree slots are waiting or the table holds
    // kMaxSlots slots; otherwise it appends a new slot.
    if (!m_free.empty() && (m_free.size() >= kReuseAfterFree || m_slots.size() >= kMaxSlots)) {
        index = m_free.front();
        m_free.pop_front();
    } else {
        // FIXME: 65536 windows at once exhaust the table; the viewer uses a few hundred at most.
        index = static_cast<uint16_t>(m_slots.size());
        m_slots.push_back(std::make_unique<WindowRecord>());
        m_generations.push_back(0);
    }
    // Generation 0 is skipped so a handle's value is never 0: slot 0 at generation 1 gives
    // 0x10000, which the !window test in find accepts.
    uint16_t generation = static_cast<uint16_t>(m_generations[index] + 1);
    if (generation == 0)
        generation = 1;
    m_generations[index] = generation;
    WindowRecord& record = *m_slots[index];
    record = WindowRecord{};
    record.handle = WindowHandle{(static_cast<uint32_t>(generation) << 16) | index};
    record.live = true;
    return record;
}

void WindowTable::release(WindowRecord& record)
{
    uint16_t index = indexOf(record.handle);
    // The generation is left as it is; allocate bumps it when the slot is taken again.
    record = WindowRecord{};
    m_free.push_back(index);
}

const WindowClass* WindowTable::findClass(const std::string& name) const
{
    auto it = std::find_if(m_classes.begin(), m_classes.end(), [&](const WindowClass& c) { return c.name == name; });
    return it == m_classes.end() ? nullptr : &*it;
}

WindowRecord* topLevelLocked(WindowTable& table, WindowRecord* record)
{
    while (record && record->parent) {
        WindowRecord* parent = table.find(record->parent);
        if (!parent)
            break;
        record = parent;
    }
    return record;
}

Point originInTopLevelLocked(WindowTable& table, const WindowRecord& record)
{
    Point p;
    const WindowRecord* r = &record;
    // The top-level window's own rect is in screen coordinates and is never added. A window at
    // (5,5) inside a child at (10,20) of a top-level window gives (15,25).
    while (r->parent) {
        p.x += r->rect.left;
        p.y += r->rect.top;
        r = table.find(r->parent);
        if (!r)
            break;
    }
    return p;
}

bool drawableLocked(WindowTable& table, const WindowRecord& record)
{
    // A parent that no longer resolves ends the walk as if the top had been reached.
    for (const WindowRecord* r = &record; r; r = r->parent ? table.find(r->parent) : nullptr) {
        if (!r->visibleFlag())
            return false;
    }
    return true;
}

Rect clippedRectLocked(WindowTable& table, const WindowRecord& record)
{
    Point origin = originInTopLevelLocked(table, record);
    Rect r{origin.x, origin.y, origin.x + record.rect.width(), origin.y + record.rect.height()};
    const WindowRecord* ancestor = record.parent ? table.find(record.parent) : nullptr;
    // Each ancestor's full rect at its own origin cuts the result. The top-level window's origin
    // is (0,0), so its client area bounds everything.
    while (ancestor) {
        Point o = originInTopLevelLocked(table, *ancestor);
        r.left = std::max(r.left, o.x);
        r.top = std::max(r.top, o.y);
        r.right = std::min(r.right, o.x + ancestor->rect.width());
        r.bottom = std::min(r.bottom, o.y + ancestor->rect.height());
        ancestor = ancestor->parent ? table.find(ancestor->parent) : nullptr;
    }
    if (r.empty())
        return {};
    return r;
}

}  // namespace plat
