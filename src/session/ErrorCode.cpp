/*
 * Maps show error codes to the texts the main view paints and builds the service's message-page
 * URLs. errorText indexes a table ordered by code after folding any code outside 1 to
 * kLastErrorCode into Unexpected. Both URL builders share one format helper, which measures the
 * text with snprintf first and then fills a string of exactly that size, so a base URL of any
 * length fits whole.
 */
#include "session/ErrorCode.h"

#include <cstdio>

namespace trv {

namespace {

// The index is the code itself; slot 0 is never returned, since errorText turns 0 into 1, and the
// array bound ties the table's size to kLastErrorCode.
constexpr std::string_view kTexts[kLastErrorCode + 1] = {
    "",
    "Error: unexpected error",
    "Show has been finished !",
    "Error: your firewall blocked access",
    "Error: not enough memory",
    "Error: buffer overflow",
    "Error: network port already in use by an other application",
    "Error: network failed",
    "Error: unable to render show",
    "Show has just been finished",
    "Error: unsufficient local user rights",
    "No free stream entry point available. please retry later",
    "Error: capture device failed",
    "Error: sound card failed",
    "Error: you are running an old version. please update",
    "Show has been terminated",
    "Error: sorry, your hardware is too old",
    "Error: your bandwidth is too small",
    "You are banned",
    "Error: sorry, somebody in your intranet is already watching an other show",
    "Error: the show is sent from another computer, which does not allow to take over",
    "Show has been taken over",
    "Error: sorry, but you can open only one trevolan stream",
    "Error: invalid stream password",
    "Error: invalid login",
    "Error: server is unreachable",
    "Error: current producer did not respond -> show is still sent from another producer",
    "Error: sorry, but there is already a producer running on this PC",
};

// snprintf into a string sized by a first measuring call, so no base URL is ever cut.
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    // With a null buffer and size 0 snprintf writes nothing and returns the length the full text
    // needs, or a negative value on an encoding error.
    int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0)
        return {};
    // One extra byte because snprintf always ends its output with a terminator within the given
    // size; the resize below drops it again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

std::string_view errorText(int32_t code)
{
    // For example 0, -5 and 28 all become 1 and read "Error: unexpected error".
    if (code < 1 || code > kLastErrorCode)
        code = static_cast<int32_t>(ErrorCode::Unexpected);
    return kTexts[code];
}

std::string messagePageUrl(std::string_view baseUrl, int32_t code, int32_t showId, std::string_view versionText)
{
    // %.*s prints exactly the view's characters, so neither view needs a terminator. %02d pads the
    // code: base "B", code 7, show 12, version "V" gives
    // "B/Message2.aspx?msg=Err07&sid=12&version=V".
    return format("%.*s/Message2.aspx?msg=Err%02d&sid=%d&version=%.*s", static_cast<int>(baseUrl.size()),
                  baseUrl.data(), code, showId, static_cast<int>(versionText.size()), versionText.data());
}

std::string hostMessagePageUrl(std::string_view baseUrl, int32_t code, int32_t showId)
{
    return format("%.*s/Message2.aspx?msg=Err%02d&sid=%d", static_cast<int>(baseUrl.size()), baseUrl.data(), code,
                  showId);
}

}  // namespace trv
