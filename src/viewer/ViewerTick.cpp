#include "layout/ElementFactory.h"
#include "layout/ElementKind.h"
#include "layout/ElementTable.h"
#include "layout/LayoutElement.h"
#include "media/AudioElement.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"
#include "viewer/ViewerShow.h"

namespace trv {

namespace {

// The show starts fullscreen: the first tick that sees the flag switches, once.
constexpr uint64_t kFlagFullscreenAtStart = 1ull << 33;

}  // namespace

void ViewerShow::onTick()
{
    // A nested loop inside the tick (a message box, a dialog) must not run the tick again, nor may a tick
    // change the layout under an open menu or box.
    if (m_inTick || m_ended || m_modalDepth > 0)
        return;
    m_inTick = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_inTick};

    if (showState().errorCode.load() != 0) {
        showErrorPage();
        return;
    }
    // Only the loading state shows them, so only it ticks them; both tick, so that neither reports a change
    // long past.
    if (!m_contentPresent && (m_loadingPictures[0].tick() | m_loadingPictures[1].tick()))
        plat::invalidateRect(m_view);
    if (m_background && m_background->tick())
        elementTable().invalidateLayout();
    fitToParent();
    if (!m_flagFullscreenDone && (showState().showFlags.load() & kFlagFullscreenAtStart)) {
        m_flagFullscreenDone = true;
        setFullscreen(true);
    }
    if (m_pendingPreset)
        applyPresetMessage(std::move(m_pendingPreset));
    if (m_tree && !m_treeStarted && m_tree->startDue()) {
        // Marked first: the start takes seconds (the bandwidth probe) and must run once.
        m_treeStarted = true;
        TreeClient::StartOptions options;
        if (m_services.bindAddress) {
            uint32_t a = m_services.bindAddress;
            options.bindAddress = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                                  std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
            options.findLocalAddress = false;
        }
        if (m_services.makeGatewayFinder)
            options.gatewayFinder = m_services.makeGatewayFinder();
        m_tree->start(options);
        if (showState().errorCode.load() != 0)
            return;
    }
    m_delayQueue.releaseDue(plat::tickCount(), m_audio.presentationDelayMs.load(),
                            [this](std::vector<uint8_t> message) { dispatch(std::move(message)); });
    readHistory();
}

void ViewerShow::readHistory()
{
    for (;;) {
        if (showState().errorCode.load() != 0 || m_ended)
            return;
        StreamHistory::ReadResult r = m_history.read(m_reader);
        if (r.status == StreamHistory::ReadResult::Status::NothingYet)
            return;
        if (r.status == StreamHistory::ReadResult::Status::Failed) {
            // Overtaken by the ring: a new reader continues from where new readers start.
            m_history.releaseReader(m_reader);
            m_reader = -1;
            std::optional<int> reader = m_history.allocateReader();
            if (!reader) {
                RaiseError(static_cast<int32_t>(ErrorCode::BufferOverflow));
                return;
            }
            m_reader = *reader;
            continue;
        }
        if (!r.body || r.body->empty())
            continue;
        std::vector<uint8_t> message(*r.body);
        int kind = kindOfByte(message[0]);
        if (kind == static_cast<int>(ElementKind::Audio) || kind == static_cast<int>(ElementKind::Video)) {
            // Sound and video buffer for themselves: they bypass the delay.
            if (LayoutElement* element = elementFactory().streamMessageTarget(message[0]))
                element->onStreamMessage(std::move(message));
            continue;
        }
        m_delayQueue.push(std::move(message), plat::tickCount());
    }
}

void ViewerShow::dispatch(std::vector<uint8_t> message)
{
    if (message.empty())
        return;
    if (kindOfByte(message[0]) == static_cast<int>(ElementKind::End)) {
        onShowControl(message);
        return;
    }
    // Kinds without an element of their own to create (2, 10 to 14) find one or drop the message.
    if (LayoutElement* element = elementFactory().streamMessageTarget(message[0]))
        element->onStreamMessage(std::move(message));
}

void ViewerShow::shutDownTransport()
{
    if (!m_transport)
        return;
    // Stopping waits for the network thread, which may be sending WM_APP+14 to this thread: that send has a
    // time-out, so the wait ends.
    m_transport->stop(Quiet::No);
    m_transport->setSessionKey(deploymentControlKey());
    // The show is over for the gateway too: what the port mapping added goes.
    if (m_tree)
        m_tree->endPortMapping();
}

void ViewerShow::showErrorPage()
{
    if (m_errorPageShown || showState().errorCode.load() == 0)
        return;
    m_errorPageShown = true;
    plat::killTimer(m_view, kTickTimer);
    m_running = false;
    elementTable().destroyAllElements();
    // Also a background still downloading, which would otherwise land under the error text.
    if (m_background)
        m_background->clear();
    m_overlay.reset();
    m_delayQueue.clear();
    shutDownTransport();
    ShowState& s = showState();
    if (s.hostNavigator)
        s.hostNavigator->openUrl(showMessagePageUrl(), HostNavigator::Self, HostNavigator::AsGiven);
    if (plat::isWindow(m_view))
        plat::invalidateRect(m_view);
}

void ViewerShow::endShow()
{
    if (m_ended)
        return;
    m_ended = true;
    // No frame is left behind the show: the view goes back to P first.
    leaveFullscreen(ViewFate::Going);
    if (AudioElement* player = AudioElement::find())
        player->fadeOut();
    m_closing = true;
    plat::killTimer(m_view, kTickTimer);
    m_running = false;
    elementTable().destroyAllElements();
    showState().mainViewWindow.store({});
    m_keptBlocks.clear();
    m_delayQueue.clear();
    shutDownTransport();
    if (m_reader >= 0) {
        m_history.releaseReader(m_reader);
        m_reader = -1;
    }
    m_preset.clear();
    m_overlay.reset();
    ResetShowState();
}

void ViewerShow::fitToParent()
{
    // While fullscreen the frame places the view.
    if (m_fullscreen)
        return;
    if (!plat::isWindow(m_view) || !plat::isWindow(m_parent) || plat::parentOf(m_view) != m_parent)
        return;
    plat::Rect client = plat::clientRect(m_parent);
    if (client == m_cachedClient)
        return;
    m_cachedClient = client;
    plat::moveWindow(m_view, {0, 0, client.width(), client.height()});
}

}  // namespace trv
