#pragma once

#include "layout/ElementKind.h"
#include "layout/LayoutElement.h"
#include "layout/LayoutGeometry.h"
#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace plat {
class Canvas;
}

namespace trv {

class LayoutHost;

// ShowFlags bit 5: the layout has no top band.
constexpr uint64_t kShowFlagNoTopBand = 1ull << 5;

// The name of the element windows' class and of the property that holds an element window's element.
constexpr const char* kElementClassName = "FSS";
constexpr const char* kElementProperty = "FSS";

// The show's elements by kind (0..14) and index (0..7). One table for the module, used only on the window
// thread of the main view (the window in ShowState). Registered elements belong to the table.
class ElementTable {
public:
    static ElementTable& instance();

    ElementTable(const ElementTable&) = delete;
    ElementTable& operator=(const ElementTable&) = delete;

    // The main view's services; none by default. The host must outlive its installation.
    void setHost(LayoutHost* host) { m_host = host; }
    LayoutHost* host() const { return m_host; }

    // Puts `element` into the slot (an index above 7 takes the first free slot of the kind), names it,
    // computes its fractions from the pixel rectangle (main-view client coordinates) and creates its window.
    // False for a kind outside the table, a taken slot, a full kind or a window that cannot be made; the
    // element is then not registered and stays the caller's.
    bool registerElement(LayoutElement& element, int kind, int index, bool visible,
                         const std::optional<std::string>& name, const plat::Rect& rect, Transparent transparent);
    // Takes the element out of the table and destroys its window (the base destructor's work).
    void unregisterElement(LayoutElement& element);
    // Deletes a registered element.
    void destroyElement(LayoutElement* element);
    void destroyAllElements();

    LayoutElement* elementAt(int kind, int index) const;
    bool contains(const LayoutElement* element) const;
    size_t elementCount() const;

    void markAllStale();
    void removeStaleElements();

    // Gives every element window the styles of the visibility rule.
    void updateWindowStyles();
    // Restacks the element windows: kinds 14 down to 1, slots 0 to 7, from top to bottom; audio stays.
    void restack();
    // Moves every element window to its fractions' rectangle for the main view's current size.
    void layoutToPixels();

    // The main view's client size and top band now.
    LayoutArea currentArea() const;
    plat::WindowHandle mainView() const;

    // Paints the background and the visible elements that meet `area` (main-view client coordinates).
    void paintLayout(plat::Canvas& canvas, const plat::Rect& area);
    // Invalidates `area` of the main view and the part of each element window that it covers.
    void invalidateLayout(const plat::Rect& area);
    void invalidateLayout();
    void invalidateElementArea(const LayoutElement& element);

    // The element window's rectangle in main-view client coordinates; empty when it has none.
    plat::Rect elementRect(const LayoutElement& element) const;

private:
    ElementTable() = default;

    bool ensureWindowClass();
    bool createElementWindow(LayoutElement& element, const plat::Rect& rect, Transparent transparent);
    static plat::LResult classProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                   plat::LParam lParam);
    static uint32_t styleFor(const LayoutElement& element, uint32_t currentStyle);

    std::array<std::array<LayoutElement*, kSlotsPerKind>, kTableKinds> m_slots{};
    LayoutHost* m_host = nullptr;
};

inline ElementTable& elementTable() { return ElementTable::instance(); }

}  // namespace trv
