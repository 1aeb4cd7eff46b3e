#pragma once

#include "layout/ElementFactory.h"
#include "layout/LayoutElement.h"
#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trv {

// A clickable element without a face of its own: it shows the layout beneath it, darkened while it is
// highlighted, and reports a click released inside it by posting a message to its target. Shared by the chat
// toolbar, the audio "Mute" buttons, poll choices, links and the transmission path. Window thread only.
class ButtonElement : public LayoutElement {
public:
    struct Click {
        plat::WindowHandle target;  // none: the click only flips the toggle
        uint32_t message = 0;
        plat::WParam wParam = 0;
        plat::LParam lParam = 0;
    };

    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) override;
    void paintOwnWindow(plat::PaintContext& paint) override;

    bool pressed() const { return m_pressed; }
    bool toggled() const { return m_toggled; }
    void setToggled(bool toggled);

protected:
    // Registers visible with the hand cursor and the transparent style, whatever its creator's visible bit.
    bool registerButton(int kind, int index, const std::optional<std::string>& name, const plat::Rect& rect);
    void setToggle(bool toggle) { m_toggle = toggle; }
    void setClick(Click click) { m_click = click; }
    // Drawn darkened: while exactly one of pressed and toggled holds, unless a class says otherwise.
    virtual bool highlighted() const { return m_pressed != m_toggled; }
    // Where a click goes: the window set with setClick, unless a class finds its target when clicked.
    virtual plat::WindowHandle clickTarget() const { return m_click.target; }

private:
    void onButtonDown();
    void onButtonUp(plat::Point client);

    bool m_pressed = false;
    bool m_toggled = false;
    bool m_toggle = false;
    Click m_click;
};

}  // namespace trv
