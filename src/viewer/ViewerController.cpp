/*
 * Builds and starts one viewer show and wraps it in ViewerController. ViewerShow's constructor
 * binds the shared element table and element factory to this show, and its destructor undoes that
 * binding. start() guards against re-entry and moves a running view into a new parent. startUp()
 * runs the numbered steps in order: an optional fetch of the entry record on a worker thread while
 * messages are pumped, decoding in readEntry, local overrides in applyLocalSettings, the main
 * view, the stream key or password dialogs, the node values, the tree client and finally the tick
 * timer. The shared m_alive flag is checked after every step that pumps messages, because the page
 * can destroy the show meanwhile.
 */
#include "viewer/ViewerController.h"

#include "layout/ElementTable.h"
#include "media/AudioElement.h"
#include "media/PictureBackground.h"
#include "media/PictureElement.h"
#include "util/DetachedWork.h"
#include "media/VideoElement.h"
#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/RegistryKey.h"
#include "platform/Timer.h"
#include "platform/TopLevel.h"
#include "platform/Window.h"
#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "session/EntryTags.h"
#include "session/HostNavigator.h"
#include "session/ShowState.h"
#include "service/SoapControlService.h"
#include "net/UpnpGatewayFinder.h"
#include "util/Deployment.h"
#include "viewer/EntryKeyDialog.h"
#include "viewer/ViewerShow.h"

#include <atomic>
#include <cstdio>

namespace trv {

namespace {

// Raised in the constructor before the show is built and lowered only after it is destroyed, so
// exists() is true for the whole life of the show.
std::atomic<int> s_controllers{0};

constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\SOFTWARE\\Quandorix\\Trevolan\\Settings";
constexpr const char* kTrevolanKey = "HKEY_CURRENT_USER\\SOFTWARE\\Quandorix\\Trevolan";
constexpr const char* kMainViewClass = "OWCN";
// A LocalPort stored in the settings key is used only within this inclusive range. For example,
// 40125 is taken, while 40134 or 0 leaves the record's port.
constexpr uint16_t kMinLocalPort = 40120;
constexpr uint16_t kMaxLocalPort = 40133;
// The starting value handed to readU8 for RelaySharePercent; it is what the show state gets unless
// that read replaces it.
constexpr uint8_t kDefaultRelayShare = 70;
// Put into the hid query of the help page opened when the record names no show.
constexpr int kHelpStartPage = 102;
// The stored pictures of the loading state ("IMAGES" resources).
constexpr uint32_t kLoadingPictureId = 243;
constexpr uint32_t kLoadingAnimationId = 242;
// Bits of showFlags. Bit 7 asks for the stream key before the view, bit 8 for a stream password
// after it, bit 34 is copied into bit34Copy, and bit 42 enables fetching the record by show id.
constexpr uint64_t kFlagStreamKey = 1ull << 7;
constexpr uint64_t kFlagStreamPassword = 1ull << 8;
constexpr uint64_t kFlagBit34 = 1ull << 34;
constexpr uint64_t kFlagFetchByShowId = 1ull << 42;

// The product's entry service: the control web service the deployment names, read again for each fetch so
// that a deployment changed between shows is followed.
std::optional<std::string> fetchEntryFromDeployment(int32_t showId)
{
    // A deployment without a usable service is logged and reported as nullopt, which the caller
    // cannot tell apart from a failed call.
    std::string error;
    std::unique_ptr<SoapControlService> service = SoapControlService::fromDeployment(Deployment::load(), &error);
    if (!service) {
        std::fprintf(stderr, "trevolan: no control web service: %s\n", error.c_str());
        return std::nullopt;
    }
    return service->fetchEntry(showId);
}

// Fills only the empty hooks; caller-supplied ones are kept. The login hooks get no default here
// and are checked before every use; the background picture's default is chosen in the constructor.
ViewerServices withDefaults(ViewerServices services)
{
    if (!services.fetchEntry)
        services.fetchEntry = fetchEntryFromDeployment;
    if (!services.makeGatewayFinder)
        services.makeGatewayFinder = [] { return std::make_shared<UpnpGatewayFinder>(); };
    return services;
}

}  // namespace

// Empty when the deployment names no control key; the transport and the stream key's prefill both
// start from this.
std::string deploymentControlKey()
{
    auto key = Deployment::load().controlKey();
    return key ? *key : std::string();
}

// m_background reads m_services, so it relies on m_services being declared, and therefore
// initialized, before it.
ViewerShow::ViewerShow(ViewerServices services)
    : m_services(withDefaults(std::move(services)))
    , m_transport(std::make_unique<TransportManager>(deploymentControlKey()))
    , m_background(m_services.makeBackgroundPicture ? m_services.makeBackgroundPicture()
                                                    : std::make_unique<PictureBackground>())
{
    ResetShowState();
    // The element table and factory are shared. The show becomes their host, and the makers are
    // bound to this show's m_audio, so elements made later publish into it. The destructor removes
    // each of these bindings.
    elementTable().setHost(this);
    elementTable().updateWindowStyles();
    elementFactory().setMaker(static_cast<int>(ElementKind::Audio),
                              AudioElement::maker(m_audio, m_services.audioHeaderSets ? m_services.audioHeaderSets
                                                                                      : VorbisDecoder::moduleResources()));
    elementFactory().setMaker(static_cast<int>(ElementKind::Video), VideoElement::maker(m_audio));
    elementFactory().setMaker(static_cast<int>(ElementKind::Picture), PictureElement::maker(m_audio));
    m_clock.setAudioSource(&m_audio);
}

// Clearing m_alive first lets any message-pumping wait inside start or startUp see, when it
// resumes, that the show is gone and return without touching members.
ViewerShow::~ViewerShow()
{
    *m_alive = false;
    // The view goes back to P before it is destroyed, so that no frame outlives the controller.
    leaveFullscreen(ViewFate::Stays);
    if (plat::isWindow(m_view))
        plat::destroyWindow(m_view);  // WM_DESTROY runs endShow
    // Runs after the view is destroyed, so endShow (run by WM_DESTROY) still finds the transport.
    shutDownTransport();
    // The player publishes into this show and the video reads it: neither may outlive it.
    if (AudioElement* player = AudioElement::find())
        elementTable().destroyElement(player);
    if (LayoutElement* video = elementTable().elementAt(static_cast<int>(ElementKind::Video), 0))
        elementTable().destroyElement(video);
    for (int index = 0; index < kSlotsPerKind; ++index)
        if (LayoutElement* picture = elementTable().elementAt(static_cast<int>(ElementKind::Picture), index))
            elementTable().destroyElement(picture);
    m_clock.setAudioSource(nullptr);
    elementFactory().setMaker(static_cast<int>(ElementKind::Audio), {});
    elementFactory().setMaker(static_cast<int>(ElementKind::Video), {});
    elementFactory().setMaker(static_cast<int>(ElementKind::Picture), {});
    // Clears the host only if it is still this show, leaving a host set by another show in place.
    if (elementTable().host() == this)
        elementTable().setHost(nullptr);
}

// Returns false when there is no key or any required tag fails; the reads return nonzero on
// failure. Optional values after Unused18 only replace the state when present.
bool ViewerShow::readEntry()
{
    ShowState& s = showState();
    std::optional<EntryKey> key = EntryKey::fromDeployment(Deployment::load());
    if (!key)
        return false;
    EntryRecord record = EntryRecord::decode(s.entryText, key->key, key->iv);
    using namespace entry_tag;
    uint16_t localPort = 0, serverPort = 0;
    uint32_t serverAddress = 0;
    int32_t showId = 0, window = 0, loginNumber = 0, chatUser = 0, ignored32 = 0;
    uint8_t factor = 0, scale = 0, rate = 0, stored15 = 0;
    uint64_t flags = 0;
    std::string userName;
    // Each value is stored as it is read: a failure leaves the earlier ones set, as they were read.
    if (record.readU16(LocalPort, localPort))
        return false;
    // A record port of 0 becomes the default port. applyLocalSettings may still replace it.
    s.localEndpoint.port = localPort ? localPort : ShowState::kDefaultPort;
    if (record.readU16(ServerPort, serverPort))
        return false;
    s.serverEndpoint.port = serverPort;
    if (record.read32(ServerAddress, serverAddress))
        return false;
    s.serverEndpoint.address = serverAddress;
    if (record.read32(ShowId, showId))
        return false;
    s.showId = showId;
    if (record.read32(HistoryWindowMs, window))
        return false;
    s.historyWindowMs = window;
    if (record.readU8(ReaderStartFactor, factor))
        return false;
    s.readerStartFactor = factor;
    if (record.readU8(ReaderStartScale, scale))
        return false;
    s.readerStartScale = scale;
    if (record.read64(entry_tag::ShowFlags, flags))
        return false;
    s.showFlags.store(flags);
    if (record.readU8(RateUnit, rate))
        return false;
    s.rateUnit = rate;
    if (record.readU8(Stored15, stored15))
        return false;
    s.stored15 = stored15;
    // Unused4 must be present with exactly 8 bytes, even though its value is not used.
    if (!record.value(Unused4) || record.value(Unused4)->size() != 8)
        return false;
    if (record.readString(UserName, userName))
        return false;
    if (record.read32(LoginNumber, loginNumber))
        return false;
    s.loginNumber = loginNumber;
    if (record.read32(ChatUserNumber, chatUser))
        return false;
    s.chatUserNumber = chatUser;
    if (record.read32(Unused18, ignored32))
        return false;
    // The port and name become candidates only once every required tag has been read;
    // applyLocalSettings picks the final values from them.
    m_localPortCandidate = localPort;
    m_userNameCandidate = userName;

    std::string baseUrl;
    if (!record.readString(BaseUrl, baseUrl))
        s.baseUrl = baseUrl;
    std::string password, text;
    // Cleared first so that a password from an earlier read cannot survive a record without one.
    m_passwordCandidate.clear();
    if (!record.readString(UserPassword, password))
        m_passwordCandidate = password;
    uint8_t share = kDefaultRelayShare;
    record.readU8(RelaySharePercent, share);
    s.relaySharePercent = share;
    // An empty URL after this read selects the built-in loading pictures in startUp.
    m_loadingPictureUrl.clear();
    record.readString(LoadingPictureUrl, m_loadingPictureUrl);
    if (!record.readString(StoredText26, text))
        s.storedText26 = text;
    if (!record.readString(StoredText24, text))
        s.storedText24 = text;
    if (!record.readString(StoredText25, text))
        s.storedText25 = text;
    return true;
}

void ViewerShow::applyLocalSettings()
{
    ShowState& s = showState();
    // The local port: a stored one within the viewer's range replaces the record's.
    uint16_t port = m_localPortCandidate;
    plat::RegistryKey settings;
    uint32_t stored = 0;
    if (plat::RegistryKey::open(kSettingsKey, settings) == plat::ERROR_SUCCESS &&
        settings.getDword("LocalPort", stored) == plat::ERROR_SUCCESS && stored >= kMinLocalPort &&
        stored <= kMaxLocalPort)
        port = static_cast<uint16_t>(stored);
    // A port of 0 here (neither stored nor in the record) leaves the value readEntry set, which is
    // the default port.
    if (port != 0)
        s.localEndpoint.port = port;

    // The user: a saved login replaces the record's; names or passwords too long empty both.
    std::string name = m_userNameCandidate;
    std::string password = m_passwordCandidate;
    if (m_services.loadSavedLogin)
        if (auto saved = m_services.loadSavedLogin()) {
            name = saved->first;
            password = saved->second;
        }
    // Both limits must hold. Otherwise both fields are emptied, so a name is never kept without
    // its password.
    if (name.size() <= ShowState::kMaxUserNameChars && password.size() <= ShowState::kMaxUserPasswordChars) {
        s.userName = name;
        s.userPassword = password;
    } else {
        s.userName.clear();
        s.userPassword.clear();
    }

    s.bit34Copy.store((s.showFlags.load() & kFlagBit34) ? 1 : 0);

    plat::RegistryKey trevolan;
    // The receive id and the path-sync values are read only while no receive id is set yet.
    // PathSyncTrn is cut to 16 bits and used for both the local and the server side.
    if (plat::RegistryKey::open(kTrevolanKey, trevolan) == plat::ERROR_SUCCESS && s.receiveId.load() == 0) {
        uint32_t value = 0;
        if (trevolan.getDword("Receive ID", value) == plat::ERROR_SUCCESS)
            s.receiveId.store(value);
        if (trevolan.getDword("PathSyncTrn", value) == plat::ERROR_SUCCESS) {
            s.pathSyncLocal.store(static_cast<uint16_t>(value));
            s.pathSyncServer.store(static_cast<uint16_t>(value));
        }
    }
}

// Registration is attempted on every call. The view fills the parent's client area, and its
// procedure captures this, so the view must be destroyed before the show is, as the destructor
// does.
bool ViewerShow::createMainView(plat::WindowHandle parent)
{
    plat::WindowClass windowClass;
    windowClass.name = kMainViewClass;
    windowClass.proc = plat::defWindowProc;
    plat::registerClass(windowClass);  // false when it exists already: fine
    plat::CreateParams p;
    p.className = kMainViewClass;
    p.parent = parent;
    p.style = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
    plat::Rect client = plat::clientRect(parent);
    p.rect = {0, 0, client.width(), client.height()};
    p.proc = [this](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) { return windowProc(w, m, wp, lp); };
    m_view = plat::createWindow(p);
    if (!m_view)
        return false;
    m_parent = parent;
    // start empties this cached rectangle before calling fitToParent after a reparent.
    m_cachedClient = client;
    showState().mainViewWindow.store(m_view);
    return true;
}

// Returns the text the dialog holds, prefilled from streamKeyText, together with whether run
// reported success.
std::pair<std::string, bool> ViewerShow::askStreamKey(plat::WindowHandle owner)
{
    EntryKeyDialog dialog;
    bool ok = dialog.run(owner, showState().streamKeyText);
    return {dialog.text(), ok};
}

// Copies the show state into the values the tree client reads. The 64 flags are split into halves:
// 0x0000000400000080 gives showFlags0 0x80 and showFlags1 0x4. A negative history window becomes
// 0.
void ViewerShow::fillNodeValues()
{
    const ShowState& s = showState();
    m_values.server.store(NetAddress{s.serverEndpoint.port, s.serverEndpoint.address});
    m_values.local.store(NetAddress{s.localEndpoint.port, m_services.bindAddress});
    m_values.showId = static_cast<uint32_t>(s.showId);
    m_values.receiveId = s.receiveId.load();
    uint64_t flags = s.showFlags.load();
    m_values.showFlags0 = static_cast<uint32_t>(flags);
    m_values.showFlags1 = static_cast<uint32_t>(flags >> 32);
    m_values.rateUnit = s.rateUnit;
    m_values.windowMs = static_cast<uint32_t>(std::max(0, s.historyWindowMs));
    m_values.floorPercent = s.relaySharePercent;
    m_values.pathSyncLocal = s.pathSyncLocal.load();
    m_values.pathSyncServer = s.pathSyncServer.load();
    m_history.setFreshStart({s.readerStartFactor, s.readerStartScale});
}

void ViewerShow::failBeforeTheView(ErrorCode code)
{
    // Without a main view the error's notice has nowhere to go, and the page would never open: open it here.
    RaiseError(static_cast<int32_t>(code));
    showErrorPage();
}

// m_startedMs is set on the first call only; figures() measures the first audible sound from it.
bool ViewerShow::start(plat::WindowHandle parent)
{
    if (m_startedMs == 0)
        m_startedMs = plat::clock().nowMs();
    // A new window for a running show: the view moves into it; the show goes on.
    if (m_view && plat::isWindow(m_view)) {
        // While fullscreen, only the frame's owner changes. The view is reparented when fullscreen
        // ends.
        if (parent && parent != m_parent && plat::isWindow(parent) && isFullscreen()) {
            // The view stays in the frame; it returns to the new window when fullscreen ends.
            m_parent = parent;
            plat::setWindowOwner(m_fullscreen->window(), parent);
        } else if (parent && parent != m_parent && plat::isWindow(parent)) {
            plat::setParent(m_view, parent);
            m_parent = parent;
            m_cachedClient = {};
            fitToParent();
        }
        return m_running;
    }

    // A second start from inside start-up's own dialogs only notes the window.
    if (m_starting) {
        if (parent && plat::isWindow(parent))
            m_parent = parent;
        return false;
    }
    m_starting = true;
    // startUp can destroy this show through the dialogs it pumps, so m_starting is touched only if
    // the copied flag still says alive.
    std::shared_ptr<bool> alive = m_alive;
    bool started = startUp(parent);
    if (*alive)
        m_starting = false;
    return started;
}

// Outer nullopt means the wait was abandoned because the show went away; inner nullopt means the
// fetch itself failed.
std::optional<std::optional<std::string>> ViewerShow::fetchEntryPumping(int32_t showId)
{
    // The exchange may take seconds (each bounded by the service's time-outs): it runs on a thread of its own
    // while this thread keeps handling the page's messages, so the page paints and can be closed meanwhile.
    struct Call {
        std::mutex mutex;
        bool done = false;
        std::optional<std::string> answer;
    };
    // The shared Call keeps the answer's storage alive for the worker even if this function has
    // already returned.
    auto call = std::make_shared<Call>();
    const uint32_t thread = plat::currentThreadId();
    runDetached([call, fetch = m_services.fetchEntry, showId, thread] {
        std::optional<std::string> answer = fetch(showId);
        {
            std::lock_guard guard(call->mutex);
            call->answer = std::move(answer);
            call->done = true;
        }
        // The wait only re-checks its condition when a message arrives, so this empty message
        // wakes it after done is set.
        plat::postThreadMessage(thread, plat::WM_NULL, 0, 0);  // wakes the wait below
    });
    std::shared_ptr<bool> alive = m_alive;
    auto done = [&] {
        std::lock_guard guard(call->mutex);
        return call->done;
    };
    plat::waitPumping([&] { return !*alive || done(); }, plat::kInfinite);
    // Checked again after the wait, because it can end either by the show going away or by the
    // answer arriving.
    if (!*alive || !done())
        return std::nullopt;
    std::lock_guard guard(call->mutex);
    return std::optional<std::optional<std::string>>(call->answer);
}

bool ViewerShow::startUp(plat::WindowHandle parent)
{
    ShowState& s = showState();
    std::shared_ptr<bool> alive = m_alive;
    // 1. Fetch by show id.
    if (s.entryText.empty() && (s.showFlags.load() & kFlagFetchByShowId) && s.showId != 0 && m_services.fetchEntry) {
        std::optional<std::optional<std::string>> fetched = fetchEntryPumping(s.showId);
        if (!*alive || !fetched)
            return false;  // the page went away while the service was asked
        applyFetchedEntry(*fetched, s.entryText);
    }
    // 2-4. The record.
    if (s.entryText.empty() || !readEntry()) {
        // The pause comes before the error page is opened.
        plat::sleepMs(kBadEntryPauseMs);
        failBeforeTheView(ErrorCode::Unexpected);
        return false;
    }
    // 5. No show: the help page instead.
    if (s.showId == 0) {
        // With no show, the saved login is forgotten and the host page is sent to the help page;
        // start then reports false.
        if (m_services.forgetSavedLogin)
            m_services.forgetSavedLogin();
        if (s.hostNavigator) {
            char path[64];
            std::snprintf(path, sizeof path, "/controlhelp.aspx?hid=%d", kHelpStartPage);
            s.hostNavigator->openUrl(s.baseUrl + path, HostNavigator::Self, HostNavigator::AsGiven);
        }
        return false;
    }
    // 7. A closed show: the stream key keys the session.
    if (s.showFlags.load() & kFlagStreamKey) {
        // The key dialog is prefilled with the deployment's control key, cut to the allowed
        // length.
        s.streamKeyText = deploymentControlKey().substr(0, ShowState::kMaxStreamKeyChars);
        auto [text, ok] = askStreamKey(parent);
        if (!*alive)
            return false;  // the page went away while it asked
        (void)ok;  // the text the dialog holds is used whatever ended it
        s.streamKeyText = text;
        m_transport->setSessionKey(text);
    }
    // 8. The record is used once.
    s.entryText.clear();
    // 9-11, 13, 14.
    applyLocalSettings();
    // 12. The loading pictures.
    if (!m_loadingPictureUrl.empty()) {
        m_loadingPictures[0].loadUrl(m_loadingPictureUrl, NaturalSize::Yes, 0, 0);
        m_loadingPictures[1].clear();
    } else {
        m_loadingPictures[0].loadBuiltIn(kLoadingPictureId, NaturalSize::Yes, 0, 0);
        m_loadingPictures[1].loadBuiltIn(kLoadingAnimationId, NaturalSize::Yes, 0, 0);
    }
    // 15. The main view.
    if (!createMainView(parent)) {
        failBeforeTheView(ErrorCode::Unexpected);
        return false;
    }
    // 16. A stream password before the show.
    if ((s.showFlags.load() & kFlagStreamPassword) && s.streamKeyText.empty()) {
        auto [text, ok] = askStreamKey(m_view);
        // m_ended and the window check catch a view that was closed while the dialog ran.
        if (!*alive || m_ended || !plat::isWindow(m_view))
            return false;  // the page or the view went away while it asked
        if (!ok) {
            RaiseError(static_cast<int32_t>(ErrorCode::InvalidStreamPassword));
            return false;
        }
        s.streamKeyText = text;
    }
    // 17. The playback reader.
    fillNodeValues();
    // No free reader slot ends start-up with BufferOverflow.
    std::optional<int> reader = m_history.allocateReader();
    if (!reader) {
        RaiseError(static_cast<int32_t>(ErrorCode::BufferOverflow));
        return false;
    }
    m_reader = *reader;
    // Built after fillNodeValues because the tree client takes m_values.
    m_tree = std::make_unique<TreeClient>(*m_transport, m_values, m_history, m_clock, m_treeHost);
    // 18. The tick.
    plat::setTimer(m_view, kTickTimer, kTickMs);
    m_running = true;
    return true;
}

ViewerController::ViewerController(ViewerServices services)
{
    // The count rises before the show is built, so exists() is already true during its
    // construction.
    s_controllers.fetch_add(1);
    m_impl = std::make_unique<ViewerShow>(std::move(services));
}

ViewerController::~ViewerController()
{
    m_impl.reset();
    s_controllers.fetch_sub(1);
}

bool ViewerController::start(plat::WindowHandle parent)
{
    return m_impl->start(parent);
}

plat::WindowHandle ViewerController::mainView() const
{
    return m_impl->m_view;
}

bool ViewerController::exists()
{
    return s_controllers.load() > 0;
}

ViewerController::Figures ViewerController::figures() const
{
    Figures f;
    const ViewerShow& show = *m_impl;
    if (show.m_tree) {
        f.hasParent = show.m_tree->hasParent();
        for (const LinkSnapshot& link : show.m_tree->links().snapshot())
            f.children += link.direction == LinkDirection::ToChild ? 1 : 0;
    }
    f.depth = show.m_values.depth.load();
    const StreamHistory::Extent held = show.m_history.extent();
    f.newestHistoryNumber = show.m_history.newest();
    f.oldestHistoryNumber = held.oldest;
    // Numbers only grow in the history, so the span less what is held is what went missing.
    if (held.count > 0)
        f.historyGaps = static_cast<uint32_t>(uint64_t{held.newest} - held.oldest + 1 - held.count);
    f.bytesSent = show.m_transport->bytesSent();
    f.bytesReceived = show.m_transport->bytesReceived();
    f.audioPlayerExists = show.m_audio.playerExists.load();
    const uint64_t audible = show.m_audio.firstAudibleMs.load();
    if (audible != 0)
        f.firstAudibleMs = audible >= show.m_startedMs ? audible - show.m_startedMs : 0;
    f.firstPlayClockMs = show.m_audio.firstPlayMs.load();
    f.audioLatencyMs = show.m_audio.latencyMs.load();
    f.audioUnderflows = show.m_audio.underflows.load();
    f.reachable = show.m_values.reachable.load();
    // Without a tree client there is no mapping to report, so 0.
    f.mappedPort = show.m_tree ? show.m_tree->mappedPort() : 0;
    return f;
}

}  // namespace trv
