#pragma once

#include "net/TreeLinkOwner.h"
#include "session/ErrorCode.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trv {

// What the audio element tells the tree.
struct AudioReport {
    bool exists = false;
    bool playing = false;
    uint32_t latencyMs = 0;
    uint32_t underflows = 0;
};

// What the tree needs from the parts above it (the controller, the main view, the media elements, the chat).
// Every call comes on the network thread and must return soon: nothing here may wait for the network thread,
// and a call that has to reach the window thread gives up after a time-out instead of blocking the stream.
// The defaults are what the tree does when no such part exists.
class TreeHost {
public:
    virtual ~TreeHost() = default;

    // Ends the show with this code; the first code of a show wins.
    virtual void raiseError(int code) = 0;
    void raiseError(ErrorCode error) { raiseError(static_cast<int>(error)); }
    // The code raised so far, 0 for none.
    virtual int errorCode() const = 0;

    // A new preset record for the main view (posted, not waited for).
    virtual void presetArrived(std::span<const uint8_t> preset) { (void)preset; }
    // The preset record in force, for a new child; nothing when there is none or the main view did not
    // answer in time.
    virtual std::optional<std::vector<uint8_t>> currentPreset() { return std::nullopt; }
    // A page the server asks the viewer to open in a new browser window (http and https only).
    virtual void openUrl(const std::string& url) { (void)url; }
    virtual AudioReport audio() const { return {}; }
    // The producer feeding the tree changed (the file list forgets what it had).
    virtual void producerChanged() {}
    virtual void chatArrived(std::span<const uint8_t> payload, ChatSource from) { (void)payload, (void)from; }
    // Makes sure the companion player runs before a message is forwarded to it.
    virtual void ensureCompanionPlayer() {}
    // Whether the chat holds a user number (the login's result).
    virtual bool chatUserNumberHeld() const { return false; }
    // The login exchange, once the network runs (it may wait for the server's answer on the calling thread).
    virtual void startLogin() {}
    // The login exchange: the server's answer and its prompt for an announcement.
    virtual void loginReplyArrived(std::span<const uint8_t> payload) { (void)payload; }
    virtual void loginPrompted() {}
};

}  // namespace trv
