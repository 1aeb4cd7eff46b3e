#pragma once

#include "platform/Types.h"

#include <string>

namespace trv {

// The stream password dialog: one field of at most 20 characters and OK. OK closes it only with a text; Esc
// and the close box close it without OK.
class EntryKeyDialog {
public:
    static constexpr uint32_t kTemplateId = 7362;
    static constexpr int kKeyField = 40129;
    static constexpr size_t kMaxChars = 20;

    // Modal over `owner`, starting with `initial`; true when it ended with OK.
    bool run(plat::WindowHandle owner, const std::string& initial);
    // The text the field held when the dialog closed.
    const std::string& text() const { return m_text; }

    // The module whose DIALOG resources hold the template (the plug-in module; tests register their own).
    static void setResourceModule(std::string module);

private:
    std::string m_text;
};

}  // namespace trv
