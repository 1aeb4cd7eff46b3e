#pragma once

#include "layout/BackgroundPicture.h"
#include "media/VorbisDecoder.h"
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trv {

class GatewayFinder;
struct ViewerShow;

// What the controller needs from outside the viewer that other parts build: the entry service, the saved
// login and the background picture. Each has a default that does what the viewer does without that part.
struct ViewerServices {
    // The entry record for a show id from the control web service; nullopt when the call failed. None: the
    // deployment's control web service over SOAP.
    std::function<std::optional<std::string>(int32_t showId)> fetchEntry;
    // The remembered login (name, password), if any; and forgetting it.
    std::function<std::optional<std::pair<std::string, std::string>>()> loadSavedLogin;
    std::function<void()> forgetSavedLogin;
    // The object that decodes and holds the show's background picture; none: a PictureBackground.
    std::function<std::unique_ptr<BackgroundPicture>()> makeBackgroundPicture;
    // Searches the LAN for the gateway that is to forward the viewer's port; none: the UPnP search.
    std::function<std::shared_ptr<GatewayFinder>()> makeGatewayFinder;
    // The transport's bind address (0: any), so several viewers run on one machine as distinct hosts.
    uint32_t bindAddress = 0;
    // Where the audio decoder finds the stored header sets; none: the plug-in module's resources.
    VorbisDecoder::HeaderSetSource audioHeaderSets;
};

// Drives one show from the page that embeds the viewer until the page goes away: reads the entry record into
// the show state, creates the main view in the host's window, joins the relay tree, moves stream messages to
// the layout every 20 ms, and ends every failure on the error page. At most one exists in a process.
class ViewerController {
public:
    explicit ViewerController(ViewerServices services = {});
    ~ViewerController();
    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;

    // Window thread. Starts the show in `parent`. True when the show runs; false when start-up ended without
    // one (an error may then be raised, or the page was sent elsewhere). Called again with another window, the
    // main view moves into it: the show goes on.
    bool start(plat::WindowHandle parent);
    plat::WindowHandle mainView() const;
    // Whether a controller exists in this process (the named lock is re-entrant for its holding thread).
    static bool exists();

    // Figures the host reports.
    struct Figures {
        bool hasParent = false;
        int depth = 0;
        int children = 0;
        uint32_t newestHistoryNumber = 0;
        uint32_t oldestHistoryNumber = 0;
        uint32_t historyGaps = 0;  // numbers between the oldest and the newest that are missing
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
        bool audioPlayerExists = false;
        std::optional<uint64_t> firstAudibleMs;  // since the show started; none before any sound was heard
        uint64_t firstPlayClockMs = 0;  // process clock of the first playback's first sample; 0 before
        uint32_t audioLatencyMs = 0;
        uint32_t audioUnderflows = 0;
        bool reachable = false;    // the server reached this viewer from outside
        uint16_t mappedPort = 0;   // forwarded on the LAN's gateway for this viewer; 0: none
    };
    Figures figures() const;

    // The show's inner state, for the viewer's own tests.
    ViewerShow& show() { return *m_impl; }

private:
    std::unique_ptr<ViewerShow> m_impl;
};

}  // namespace trv
