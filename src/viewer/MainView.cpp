#include "layout/ContextMenu.h"
#include "layout/ElementKind.h"
#include "layout/ElementTable.h"
#include "layout/LayoutElement.h"
#include "media/AudioElement.h"
#include "platform/Canvas.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/TopLevel.h"
#include "platform/UiServices.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "session/ErrorCode.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"
#include "viewer/ViewerShow.h"

#include <cstdio>

namespace trv {

namespace {

// The context menu's commands.
constexpr uint32_t kCommandSound = 32768;
constexpr uint32_t kCommandStreamInfo = 32769;
constexpr uint32_t kCommandStreamOwner = 32771;
constexpr uint32_t kCommandMappingInfo = 32772;
constexpr uint32_t kCommandStartPlayer = 32775;
constexpr uint32_t kCommandLogin = 40079;
constexpr uint32_t kCommandFullscreen = 40125;

constexpr uint64_t kFlagLogin = 1ull << 10;
constexpr uint64_t kFlagStartPlayer = 1ull << 48;

constexpr plat::ColorRef kLoadingColour = plat::rgb(0, 102, 153);
constexpr plat::ColorRef kErrorTextColour = plat::rgb(255, 151, 0);

uint64_t showFlags()
{
    return showState().showFlags.load();
}

}  // namespace

plat::LResult ViewerShow::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                     plat::LParam lParam)
{
    switch (message) {
    case plat::WM_DESTROY:
        endShow();
        return 0;
    case plat::WM_CHAR:
        // Escape from the view, an element window or the frame ends fullscreen.
        if (wParam == plat::VK_ESCAPE) {
            setFullscreen(false);
            return 0;
        }
        return plat::defWindowProc(window, message, wParam, lParam);
    case plat::WM_CLOSE:
        // While fullscreen, closing means leaving it; the view stays.
        if (isFullscreen()) {
            setFullscreen(false);
            return 0;
        }
        return plat::defWindowProc(window, message, wParam, lParam);
    case plat::WM_SIZE:
        elementTable().layoutToPixels();
        // The background is held at the client size (a fullscreen switch, a page that resizes the view).
        if (m_background) {
            const plat::Rect client = plat::clientRect(window);
            m_background->resize(client.width(), client.height());
        }
        elementTable().invalidateLayout();
        return 0;
    case plat::WM_PAINT:
        paint();
        return 0;
    case plat::WM_ERASEBKGND:
    case plat::WM_NCPAINT:
        return 1;
    case plat::WM_CONTEXTMENU:
        showContextMenu(plat::pointFromLParam(lParam));
        return 0;
    case plat::WM_TIMER:
        if (wParam == kTickTimer)
            onTick();
        return 0;
    case plat::WM_MOUSEMOVE:
        if (plat::xFromLParam(lParam) >= 0 && plat::yFromLParam(lParam) >= 0)
            plat::setCursor(0);
        return 0;
    case plat::WM_APP_EXECUTE_COMMAND:
        executeCommand(static_cast<uint32_t>(wParam));
        return 0;
    case plat::WM_APP_PRESET:
        onPresetMessage(reinterpret_cast<std::vector<uint8_t>*>(wParam));
        return 0;
    case plat::WM_APP_GET_STORED_PRESET:
        onStoredPresetRequest(stored_preset_requests::find(static_cast<uint64_t>(wParam)).get());
        return 1;
    case plat::WM_APP_RAISE_ERROR:
        // Only a code that is really set ends the show: a stray notice with none changes nothing. Under an
        // open menu or box the next tick shows the page, once it has closed.
        if (showState().errorCode.load() != 0 && m_modalDepth == 0)
            showErrorPage();
        return 0;
    case plat::WM_APP_TOGGLE_FULLSCREEN:
        executeCommand(kCommandFullscreen);
        return 0;
    case plat::WM_APP_OPEN_URL:
        onOpenUrl(reinterpret_cast<std::string*>(wParam), static_cast<int>(lParam));
        return 0;
    default:
        return plat::defWindowProc(window, message, wParam, lParam);
    }
}

void ViewerShow::paint()
{
    plat::PaintContext context = plat::beginPaint(m_view);
    plat::Canvas& canvas = context.canvas();
    plat::Rect client = plat::clientRect(m_view);
    int32_t error = showState().errorCode.load();
    if (m_contentPresent || error != 0) {
        elementTable().paintLayout(canvas, context.paintRect());
        if (m_overlay)
            canvas.andBlt({0, 0, m_overlay->width(), m_overlay->height()}, *m_overlay, {0, 0});
        if (error != 0) {
            plat::Font font;
            font.face = "Tahoma";
            font.heightPx = 15;
            canvas.drawText(errorText(error), client, font, kErrorTextColour,
                            plat::TextFlags::Centre | plat::TextFlags::VCentre | plat::TextFlags::SingleLine);
        }
    } else {
        canvas.fillRect(client, kLoadingColour);
        paintLoadingPictures(canvas, client);
    }
    plat::endPaint(context);
}

void ViewerShow::paintLoadingPictures(plat::Canvas& canvas, const plat::Rect& client)
{
    // One rectangle for both: the first picture's size, scaled down to fit when it does not, centred, its left
    // and top edges kept inside the client area. (Scaled by the heights alone, a picture too wide for a narrow
    // view would grow and lose its right side.)
    const Picture::Size size = m_loadingPictures[0].logicalSize();
    if (size.widthPx <= 0 || size.heightPx <= 0)
        return;
    int width = size.widthPx;
    int height = size.heightPx;
    if (height > client.height() || width > client.width()) {
        const double scale = std::min(static_cast<double>(client.width()) / width,
                                      static_cast<double>(client.height()) / height);
        width = std::max(1, static_cast<int>(width * scale));
        height = std::max(1, static_cast<int>(height * scale));
    }
    const int left = std::max(0, (client.width() - width) / 2);
    const int top = std::max(0, (client.height() - height) / 2);
    for (Picture& picture : m_loadingPictures) {
        picture.setTarget(width, height);
        picture.draw(canvas, left, top);
    }
}

bool ViewerShow::noTopBand() const
{
    return (showFlags() & kShowFlagNoTopBand) != 0;
}

bool ViewerShow::isClosing() const
{
    return m_closing || showState().errorCode.load() != 0;
}

bool ViewerShow::menusEnabled() const
{
    return showState().errorCode.load() == 0 && !m_closing;
}

Menu ViewerShow::contextMenu()
{
    using plat::MenuItem;
    Menu menu;
    if (showFlags() & kFlagStartPlayer) {
        // FIXME: enabled once the movie player knows the companion player's path.
        MenuItem player = MenuItem::command(kCommandStartPlayer, "Start Zoba Player");
        player.grayed = true;
        menu.items.push_back(player);
    }
    MenuItem login = MenuItem::command(kCommandLogin, "Login");
    login.grayed = !(showFlags() & kFlagLogin);
    menu.items.push_back(login);
    MenuItem fullscreen = MenuItem::command(kCommandFullscreen, "Fullscreen");
    fullscreen.checked = isFullscreen();
    menu.items.push_back(fullscreen);
    MenuItem sound = MenuItem::command(kCommandSound, "Sound");
    AudioElement* player = AudioElement::find();
    sound.grayed = player == nullptr;
    sound.checked = player && !player->isMuted();
    menu.items.push_back(sound);
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(MenuItem::command(kCommandMappingInfo, "Mapping Info"));
    menu.items.push_back(MenuItem::command(kCommandStreamInfo, "Stream Info"));
    menu.items.push_back(MenuItem::command(kCommandStreamOwner, "Stream Owned by..."));
    return menu;
}

uint32_t ViewerShow::trackPopup(const Menu& popup, plat::Point screen)
{
    if (!menusEnabled() || !plat::isWindow(m_view))
        return 0;
    ++m_modalDepth;
    std::shared_ptr<bool> alive = m_alive;
    uint32_t command = plat::trackPopup(m_view, popup, screen);
    if (!*alive)
        return 0;
    --m_modalDepth;
    return command;
}

void ViewerShow::showContextMenu(plat::Point screen)
{
    if (!menusEnabled())
        return;
    LayoutElement* chat = elementTable().elementAt(static_cast<int>(ElementKind::Chat), 0);
    Menu popup = elementContextMenu(contextMenu(), chat ? chat->elementMenu() : std::nullopt);
    uint32_t command = trackPopup(popup, screen);
    if (command == 0)
        return;
    // The chat answers its own commands first.
    chat = elementTable().elementAt(static_cast<int>(ElementKind::Chat), 0);
    if (chat && chat->handleCommand(command, screen))
        return;
    executeCommand(command);
}

void ViewerShow::executeCommand(uint32_t command)
{
    ShowState& s = showState();
    switch (command) {
    case kCommandStreamOwner:
        if (s.hostNavigator)
            s.hostNavigator->openUrl(s.baseUrl + "/imprint.aspx?sid=" + std::to_string(s.showId),
                                     HostNavigator::NewWindow, HostNavigator::AsGiven);
        return;
    case kCommandFullscreen:
        setFullscreen(!isFullscreen());
        return;
    case kCommandSound:
        if (AudioElement* player = AudioElement::find())
            player->toggleMute();
        return;
    case kCommandMappingInfo:
        showMappingInfo();
        return;
    case kCommandStreamInfo:   // FIXME: the Stream Info dialog comes with the diagnostics
    case kCommandStartPlayer:  // FIXME: clears the companion player's marks once the player lands
    case kCommandLogin:        // FIXME: the login dialog comes with the chat
    default:
        return;
    }
}

void ViewerShow::showMappingInfo()
{
    if (!m_mappingInfo)
        m_mappingInfo = std::make_unique<MappingInfoDialog>([this] { return mappingFigures(); }, Picture::kPluginModule);
    std::string error;
    if (!m_mappingInfo->show(m_view, &error))
        std::fprintf(stderr, "trevolan: the Mapping Info dialog cannot open: %s\n", error.c_str());
}

MappingFigures ViewerShow::mappingFigures() const
{
    const NetAddress local = m_values.local.load();
    return {local.ip, local.port, m_values.gatewayIp.load(), m_values.reachable.load(), m_values.producerFlags.load()};
}

bool ViewerShow::setFullscreen(bool on)
{
    if (on == isFullscreen())
        return true;
    if (!on) {
        leaveFullscreen(ViewFate::Stays);
        return true;
    }
    if (!plat::isWindow(m_view))
        return false;
    auto frame = std::make_unique<FullscreenFrame>(m_view);
    if (!frame->create(m_parent))
        return false;
    m_fullscreen = std::move(frame);
    return m_fullscreen->takeView(m_cachedClient);
}

void ViewerShow::leaveFullscreen(ViewFate fate)
{
    if (!m_fullscreen)
        return;
    std::unique_ptr<FullscreenFrame> frame = std::move(m_fullscreen);
    const plat::WindowHandle frameWindow = frame->window();
    const bool frameAlive = frame->windowAlive();
    const bool holdsView = frameAlive && plat::parentOf(m_view) == frameWindow;
    const bool wasActive = frameAlive && plat::activeWindow() == frameWindow;
    if (holdsView && fate == ViewFate::Going) {
        // The view is being destroyed by itself: it must be out of the frame before the frame goes, or it
        // would be destroyed a second time. Without P to take it, the frame waits hidden for the controller.
        if (!plat::isWindow(m_parent)) {
            plat::showWindow(frameWindow, plat::Show::Hide);
            m_fullscreen = std::move(frame);
            return;
        }
        plat::setParent(m_view, m_parent);
    } else if (holdsView && plat::isWindow(m_parent)) {
        plat::setParent(m_view, m_parent);
        plat::setWindowStyle(m_view, plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
        m_cachedClient = {};
        fitToParent();
    }
    // A view that P can no longer take goes with the frame, and the show ends.
    frame.reset();
    if (wasActive && plat::isWindow(m_parent))
        plat::setActiveWindow(plat::topLevelOf(m_parent));
}

void ViewerShow::onPresetMessage(std::vector<uint8_t>* record)
{
    std::unique_ptr<std::vector<uint8_t>> owned(record);
    // After the error page or the end, a preset posted before the transport stopped brings nothing back.
    if (!owned || m_ended || showState().errorCode.load() != 0)
        return;
    if (m_modalDepth > 0) {
        m_pendingPreset = std::move(owned);  // the newest wins; the next tick applies it
        return;
    }
    applyPresetMessage(std::move(owned));
}

void ViewerShow::applyPresetMessage(std::unique_ptr<std::vector<uint8_t>> owned)
{
    if (!m_contentPresent) {
        m_contentPresent = true;
        elementTable().invalidateLayout();
    }
    m_preset.applyPreset(*owned);
}

void ViewerShow::onStoredPresetRequest(StoredPresetRequest* request)
{
    if (!request)
        return;
    std::span<const uint8_t> stored = m_preset.stored();
    request->stored = !stored.empty();
    request->copy.assign(stored.begin(), stored.end());
}

void ViewerShow::onOpenUrl(std::string* url, int target)
{
    std::unique_ptr<std::string> owned(url);
    if (owned && showState().hostNavigator)
        showState().hostNavigator->openUrl(*owned, target, HostNavigator::AsGiven);
}

void ViewerShow::showErrorBox(const std::string& text, const std::string& title)
{
    ++m_modalDepth;
    std::shared_ptr<bool> alive = m_alive;
    plat::messageBox(m_view, text, title, plat::MessageBoxButtons::Ok, plat::MessageBoxIcon::Error,
                     plat::Modality::System);
    if (*alive)
        --m_modalDepth;
}

}  // namespace trv
