#pragma once

#include "platform/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace trv {

class HostNavigator;

// The process-wide record of the running show's values. It belongs to the loaded module and outlives
// controllers: ResetShowState runs when a controller is constructed and when the main view window is
// destroyed, and keeps the values a next show in the same process starts from (see the fields).
//
// Threads: start-up on the window thread writes the plain fields before the relay node's threads start, and
// they only read them afterwards. The atomic fields are the ones other threads write, or read while the
// window thread writes them.
struct ShowState {
    static constexpr uint16_t kDefaultPort = 40123;
    static constexpr size_t kMaxUserNameChars = 63;
    static constexpr size_t kMaxUserPasswordChars = 24;
    static constexpr size_t kMaxStreamKeyChars = 20;

    // An IPv4 endpoint as numbers: port 40123 is 40123, and the address's most significant byte is its
    // first octet (192.168.0.1 is 0xC0A80001). The wire writes both in network byte order.
    struct Endpoint {
        uint16_t port = kDefaultPort;
        uint32_t address = 0;
        bool operator==(const Endpoint&) const = default;
    };

    std::string entryText;      // the page's Key or the entry service's answer; kept
    std::string baseUrl;        // no trailing slash; reset to the deployment's default base URL
    int32_t showId = 0;
    Endpoint serverEndpoint;
    Endpoint localEndpoint;
    std::atomic<int32_t> errorCode{0};  // written only by RaiseError and ResetShowState
    std::string userName = "Guest";     // at most kMaxUserNameChars
    std::string userPassword;           // at most kMaxUserPasswordChars
    std::string streamKeyText;          // at most kMaxStreamKeyChars
    std::atomic<uint64_t> showFlags{0};  // kept; the server updates it during the show
    uint8_t rateUnit = 0;                // kept
    int32_t historyWindowMs = 10000;
    uint8_t readerStartFactor = 20;      // entry tag 13
    uint8_t readerStartScale = 0;        // entry tag 14; kept
    uint8_t stored15 = 0;                // entry tag 15; kept
    int32_t loginNumber = 0;
    int32_t chatUserNumber = -1;         // -1: none
    uint8_t relaySharePercent = 0;       // start-up makes it 70 when the record names none
    std::string storedText24;
    std::string storedText25;
    std::string storedText26;
    std::atomic<uint32_t> receiveId{0};
    std::atomic<uint16_t> pathSyncLocal{0};   // the last extracted archive
    std::atomic<uint16_t> pathSyncServer{0};  // the server's view of it
    std::atomic<uint8_t> bit34Copy{0};        // ShowFlags bit 34 as 0 or 1; kept
    std::atomic<plat::WindowHandle> mainViewWindow{};  // target of RaiseError's post
    HostNavigator* hostNavigator = nullptr;   // set by the host face
    uint32_t showStartTick = 0;               // tick count at the last reset
    plat::ColorRef drawingPenColour = plat::rgb(255, 0, 0);
    int32_t drawingPenWidth = 16;
    std::string firstCurrentText;   // placeholder "#D"
    std::string secondCurrentText;  // placeholder "#A"
};

// The one record of the process.
ShowState& showState();

// Writes the reset values, keeping the entry text, ShowFlags, the rate unit, entry tags 14 and 15 and the
// bit-34 copy for the next show; then runs the reset hooks. Window thread.
void ResetShowState();

// Parts that keep show values of their own (the stream history, the relay tree's values, the chat's user
// list) register what clears them; ResetShowState runs the hooks in the order they were added. The id
// removes a hook again.
int addShowResetHook(std::function<void()> hook);
void removeShowResetHook(int id);

// Ends the show with `code`. Any thread. Only the first code of a show counts: when a code is already set,
// or `code` is 0, nothing happens and 0 is returned. Otherwise WM_APP+19 is posted to the main view window
// and then the code is stored, and the code is returned.
int32_t RaiseError(int32_t code);

// The service's message page for the show's error code, show id and the viewer's version.
std::string showMessagePageUrl();

}  // namespace trv
