#pragma once

#include "layout/ContextMenu.h"
#include "layout/ElementKind.h"
#include "layout/LayoutGeometry.h"
#include "layout/PresetRecord.h"
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Canvas;
class PaintContext;
}  // namespace plat

namespace trv {

class PresetReader;

// Cursor resources.
constexpr int kArrowCursorId = 0;
constexpr int kHandCursorId = 106;

enum class Transparent { No, Yes };

// A stream media message handed to an element; the element owns it from then on.
using StreamMessage = std::vector<uint8_t>;

// The base of every show element: registered in the ElementTable under its kind and index, placed by layout
// fractions, and owning a child window of the main view of class "FSS". A registered element belongs to the
// table, which deletes it when a preset or the end of the show removes it; create elements on the heap.
// Window thread only.
class LayoutElement {
public:
    LayoutElement() = default;
    // Destroys the window, leaves the table and, as the last element, unregisters the window class.
    virtual ~LayoutElement();
    LayoutElement(const LayoutElement&) = delete;
    LayoutElement& operator=(const LayoutElement&) = delete;

    plat::WindowHandle window() const { return m_window; }
    uint8_t elementByte() const { return m_elementByte; }
    int kind() const { return kindOfByte(m_elementByte); }
    int index() const { return indexOfByte(m_elementByte); }
    bool visible() const { return visibleOfByte(m_elementByte); }
    // Stores the visible bit only; updateWindowStyles brings the window in line.
    void setVisible(bool visible);
    const LayoutFractions& fractions() const { return m_fractions; }
    bool stale() const { return m_stale; }
    void setStale(bool stale) { m_stale = stale; }
    bool ownWindow() const { return m_ownWindow; }
    bool handCursor() const { return m_handCursor; }
    const std::string& name() const { return m_name; }
    bool registered() const { return m_registered; }

    // --- the element's operations ---
    // The element window's procedure: the table of messages every element handles; classes handle their own
    // messages first and pass the rest here.
    virtual plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                     plat::LParam lParam);
    // The context menu at a screen position (see ElementTable).
    virtual void showContextMenu(plat::WParam wParam, plat::Point screen);
    // True when the element handled a menu command itself.
    virtual bool handleCommand(uint32_t commandId, plat::Point position);
    // Keeps a rectangle being sized or moved (screen coordinates) inside the main view.
    virtual void clampSizing(int edge, plat::Rect& rect);
    // Client coordinates of the element window.
    virtual void onMouseMove(int x, int y);
    virtual void paintOwnWindow(plat::PaintContext& paint);
    virtual void onStyleChanged();
    // The element's own popup menu, or none.
    virtual std::optional<Menu> elementMenu();
    // Reads the element's payload from a preset record; false refuses it (and stops the record).
    virtual bool readPayload(PresetReader& reader, const PayloadContext& context);
    // Converts the window's rectangle back into fractions, keeping each fraction that still gives its pixel.
    virtual void storeWindowRect();
    virtual void onStreamMessage(StreamMessage message) = 0;
    // Paints the element into the main view's layout image; `elementRect` and `area` are in main-view client
    // coordinates and the canvas is clipped to the element.
    virtual void drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect& area);

protected:
    // Registers in the table and creates the window (ElementTable::registerElement).
    bool registerElement(int kind, int index, bool visible, const std::optional<std::string>& name,
                         const plat::Rect& rect, Transparent transparent);
    // Before registering.
    void setOwnWindow(bool ownWindow) { m_ownWindow = ownWindow; }
    void setHandCursor(bool handCursor) { m_handCursor = handCursor; }
    void setName(std::string name) { m_name = std::move(name); }

private:
    friend class ElementTable;

    plat::WindowHandle m_window;
    uint8_t m_elementByte = kUnregisteredElementByte;
    LayoutFractions m_fractions;
    bool m_stale = false;
    bool m_ownWindow = true;
    bool m_handCursor = false;
    std::string m_name;
    bool m_registered = false;
};

}  // namespace trv
