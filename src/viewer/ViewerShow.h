#pragma once

#include "layout/LayoutHost.h"
#include "layout/ShowPreset.h"
#include "media/AudioStatus.h"
#include "media/MultiPartObject.h"
#include "media/Picture.h"
#include "net/NodeValues.h"
#include "net/StreamClock.h"
#include "net/StreamHistory.h"
#include "net/TransportManager.h"
#include "net/TreeClient.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"
#include "viewer/DelayQueue.h"
#include "viewer/FullscreenFrame.h"
#include "viewer/MappingInfoDialog.h"
#include "viewer/ViewerController.h"
#include "viewer/ViewerTreeHost.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The viewer controller's state and behaviour, shared by its files: start-up (ViewerController.cpp), the tick
// and the end of a show (ViewerTick.cpp), the main view window (MainView.cpp) and the show control messages
// (ShowControl.cpp). Window thread only, unless a member says otherwise.
namespace trv {

// The deployment's control key: the transport's key outside a closed show.
std::string deploymentControlKey();

struct ViewerShow final : public LayoutHost {
    static constexpr uintptr_t kTickTimer = 1;
    static constexpr uint32_t kTickMs = 20;
    static constexpr uint32_t kBadEntryPauseMs = 5000;
    static constexpr size_t kMaxKeptBlocks = 30;
    static constexpr size_t kTextHistory = 5;
    static constexpr size_t kMaxCurrentTextBytes = 300;

    explicit ViewerShow(ViewerServices services);
    ~ViewerShow() override;

    // --- start-up ---
    bool start(plat::WindowHandle parent);
    bool startUp(plat::WindowHandle parent);
    bool readEntry();  // steps 2 to 4; false: a required tag failed
    void applyLocalSettings();
    bool createMainView(plat::WindowHandle parent);
    void failBeforeTheView(ErrorCode code);
    void fillNodeValues();
    // The stream key dialog over `owner`; the text it holds when it closes, and whether it ended with OK.
    std::pair<std::string, bool> askStreamKey(plat::WindowHandle owner);

    // --- running ---
    void onTick();
    void readHistory();
    void dispatch(std::vector<uint8_t> message);
    void showErrorPage();
    void endShow();
    void shutDownTransport();

    // --- the main view window ---
    plat::LResult windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam, plat::LParam lParam);
    void paint();
    void showContextMenu(plat::Point screen);
    void executeCommand(uint32_t command);
    // Opens the Mapping Info dialog over the main view, unless it is open.
    void showMappingInfo();
    MappingFigures mappingFigures() const;
    Menu contextMenu();
    void onPresetMessage(std::vector<uint8_t>* record);
    void applyPresetMessage(std::unique_ptr<std::vector<uint8_t>> record);
    void onStoredPresetRequest(StoredPresetRequest* request);
    void onOpenUrl(std::string* url, int target);
    void fitToParent();

    // --- fullscreen: the main view in a black frame over the screen ---
    // Same state as asked: true. On: false when the frame could not be made (the view stays in P) or the
    // embedded height is not positive (the view stays inside the frame, which stays). Off always succeeds.
    bool setFullscreen(bool on);
    bool isFullscreen() const { return m_fullscreen != nullptr; }
    // Whether the main view is on its way out (leaving inside its WM_DESTROY) or stays.
    enum class ViewFate { Stays, Going };
    void leaveFullscreen(ViewFate fate);

    // --- show control messages ---
    void onShowControl(const std::vector<uint8_t>& message);
    void onDrawing(const std::vector<uint8_t>& message);
    void onCurrentTexts(const std::vector<uint8_t>& message);
    void onBackgroundChunk(const std::vector<uint8_t>& message);
    void paintLoadingPictures(plat::Canvas& canvas, const plat::Rect& client);
    // Start-up step 1: the service's answer for `showId` (none: the call failed), asked off this thread while
    // it pumps; none at all when the show went away or the wait ended meanwhile.
    std::optional<std::optional<std::string>> fetchEntryPumping(int32_t showId);

    // --- LayoutHost ---
    plat::WindowHandle mainViewWindow() const override { return m_closing ? plat::WindowHandle{} : m_view; }
    bool noTopBand() const override;
    BackgroundPicture* backgroundPicture() override { return m_background.get(); }
    bool isClosing() const override;
    bool menusEnabled() const override;
    Menu mainViewMenu() override { return contextMenu(); }
    uint32_t trackPopup(const Menu& popup, plat::Point screen) override;
    void showErrorBox(const std::string& text, const std::string& title) override;

    ViewerServices m_services;
    ShowPreset m_preset;
    NodeValues m_values;
    StreamHistory m_history;
    // What the audio player publishes for the clock, the tree and the delay queue; outlives every element.
    AudioStatus m_audio;
    StreamClock m_clock;
    ViewerTreeHost m_treeHost{m_audio};
    std::unique_ptr<TransportManager> m_transport;
    std::unique_ptr<TreeClient> m_tree;
    bool m_treeStarted = false;
    int m_reader = -1;
    DelayQueue m_delayQueue;
    bool m_contentPresent = false;
    std::optional<plat::Bitmap> m_overlay;
    std::deque<std::vector<uint8_t>> m_keptBlocks;
    std::unique_ptr<BackgroundPicture> m_background;
    MultiPartObject m_backgroundFile;
    uint16_t m_lastBackgroundFileId = 0;
    std::deque<std::pair<std::string, std::string>> m_textHistory;  // (second, first)
    plat::WindowHandle m_parent;
    plat::WindowHandle m_view;
    plat::Rect m_cachedClient;  // P's client area as the view last fitted it
    std::unique_ptr<FullscreenFrame> m_fullscreen;  // while fullscreen: the frame that holds the view
    bool m_flagFullscreenDone = false;  // the show flags' fullscreen switch happens once per show
    bool m_running = false;         // timer 1 runs
    bool m_errorPageShown = false;  // the error page runs once per error
    bool m_closing = false;         // the view is being destroyed: elements paint nothing
    bool m_ended = false;
    bool m_inTick = false;          // a nested loop inside the tick must not run it again
    // A menu or message box of the show is open: its loop handles messages, but nothing that changes the
    // layout under the code that opened it runs until it closes.
    int m_modalDepth = 0;
    std::unique_ptr<std::vector<uint8_t>> m_pendingPreset;  // the newest preset that came meanwhile
    bool m_starting = false;  // start-up runs (its dialogs have loops of their own)
    // Cleared when the show object goes, so that code returning from a nested loop can tell.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // What start-up read from the record before the stored settings and the saved login have their say.
    uint16_t m_localPortCandidate = 0;
    std::string m_userNameCandidate;
    std::string m_passwordCandidate;
    std::string m_loadingPictureUrl;
    // Shown while no show content has arrived: from the record's URL, or the stored picture and its animation.
    Picture m_loadingPictures[2];
    uint64_t m_startedMs = 0;  // process clock of the first start
    std::unique_ptr<MappingInfoDialog> m_mappingInfo;  // made when first asked for
};

}  // namespace trv
