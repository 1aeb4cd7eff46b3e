#pragma once

#include "platform/Bitmap.h"
#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace trv {

// What the Mapping Info dialog shows, read afresh at every refresh.
struct MappingFigures {
    uint32_t localIp = 0;  // IPv4 as a value: 10.0.0.2 is 0x0A000002
    uint16_t localPort = 0;
    uint32_t gatewayIp = 0;
    bool reachable = false;       // this viewer, as the server found it
    uint16_t producerFlags = 0;   // from the tree identity
};

// The modeless Mapping Info dialog over the main view: the local address and port, the default gateway, and a
// lamp each for this viewer and the producer, refreshed every second and when it opens. At most one is open;
// the close box destroys it, and so does this object's end.
class MappingInfoDialog {
public:
    static constexpr uint32_t kTemplateId = 213;
    static constexpr int kOwnLamp = 214;
    static constexpr int kProducerLamp = 215;
    static constexpr int kLocalText = 218;
    static constexpr int kGatewayText = 219;
    static constexpr uint32_t kLampOn = 221;
    static constexpr uint32_t kLampOff = 222;
    static constexpr uint32_t kProducerIcon = 224;
    static constexpr uint32_t kRefreshMs = 1000;

    using Source = std::function<MappingFigures()>;

    // `resourceModule` holds the template ("DIALOG") and the lamps ("IMAGES").
    MappingInfoDialog(Source source, std::string resourceModule);
    ~MappingInfoDialog();
    MappingInfoDialog(const MappingInfoDialog&) = delete;
    MappingInfoDialog& operator=(const MappingInfoDialog&) = delete;

    // Opens the dialog over `owner` unless it is open; false (with `error`) when it cannot be made.
    bool show(plat::WindowHandle owner, std::string* error = nullptr);
    plat::WindowHandle window() const { return m_dialog; }
    bool isOpen() const;

    // The icons the lamps show.
    static uint32_t ownIcon(bool reachable) { return reachable ? kLampOn : kLampOff; }
    static uint32_t producerIcon(uint16_t producerFlags);
    // The two texts.
    static std::string localText(uint32_t ip, uint16_t port);
    static std::string gatewayText(uint32_t ip);

private:
    void refresh();
    // Puts icon `iconId` in lamp `control` unless `shown`, the icon it holds, is that one.
    void showLamp(int control, uint32_t iconId, uint32_t& shown);
    const plat::Bitmap& icon(uint32_t id);

    Source m_source;
    std::string m_module;
    plat::WindowHandle m_dialog{};
    std::array<plat::Bitmap, 3> m_icons;  // on, off, producer's: loaded once
    std::array<bool, 3> m_iconsLoaded{};
    uint32_t m_ownLampIcon = 0;  // the icons the open dialog's lamps hold; 0: none
    uint32_t m_producerLampIcon = 0;
};

}  // namespace trv
