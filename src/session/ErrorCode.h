#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// The codes with which a show ends. The stream server's error datagram carries any 32-bit code, so codes
// outside this list reach RaiseError too.
enum class ErrorCode : int32_t {
    Unexpected = 1,
    ShowFinished = 2,
    FirewallBlocked = 3,
    NotEnoughMemory = 4,
    BufferOverflow = 5,
    PortInUse = 6,
    NetworkFailed = 7,
    UnableToRender = 8,
    ShowJustFinished = 9,
    InsufficientRights = 10,
    NoFreeEntryPoint = 11,
    CaptureDeviceFailed = 12,
    SoundCardFailed = 13,
    OldVersion = 14,
    ShowTerminated = 15,
    HardwareTooOld = 16,
    BandwidthTooSmall = 17,
    Banned = 18,
    IntranetWatchingOtherShow = 19,
    TakeOverNotAllowed = 20,
    ShowTakenOver = 21,
    OnlyOneStream = 22,
    InvalidStreamPassword = 23,
    InvalidLogin = 24,
    ServerUnreachable = 25,
    ProducerDidNotRespond = 26,
    ProducerAlreadyRunning = 27,
};

constexpr int32_t kLastErrorCode = 27;

// Title of the message boxes for problems that do not end the show.
constexpr std::string_view kErrorBoxTitle = "Trevolan Error";

// The text the main view paints for `code`; code 1's text for any code outside 1 to 27.
std::string_view errorText(int32_t code);

// The service's message page for an error of the running show.
std::string messagePageUrl(std::string_view baseUrl, int32_t code, int32_t showId, std::string_view versionText);
// The form the host face opens itself, without a version (code 22, when no controller exists).
std::string hostMessagePageUrl(std::string_view baseUrl, int32_t code, int32_t showId);

}  // namespace trv
