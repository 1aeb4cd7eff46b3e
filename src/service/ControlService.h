#pragma once

#include "service/ServiceMessages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The chat terms as a caller takes them: the texts empty when the service left them out, the language only
// when it sent one (it then replaces the caller's).
struct FetchedTerms {
    int32_t version = 0;
    std::string ok;
    std::string notok;
    std::string text;
    std::optional<std::string> lang;
};

// What the viewer asks of the control web service. The controller and the chat hold one (the SOAP client in
// the product, a fake in their tests). Calls block the calling thread for the exchanges, each of which is
// bounded by the deployment's time-outs; calls on different threads share nothing.
class ControlService {
public:
    virtual ~ControlService() = default;

    // StreamEntry for `showId` with no closed-group key, tried at each endpoint in order until one answers with
    // a StreamEntryResult: its text, which may be empty or an error text (see applyFetchedEntry); nullopt when
    // every endpoint failed.
    virtual std::optional<std::string> fetchEntry(int32_t showId) = 0;
    // Terms at the primary endpoint only; nullopt when the call failed or the answer held no TermsResult.
    virtual std::optional<FetchedTerms> fetchTerms(const TermsRequest& request) = 0;
};

// Whether a StreamEntry answer is the service's refusal: its first five letters spell "error" in any case.
bool isErrorAnswer(std::string_view answer);

// The viewer's use of a fetched entry: an answer becomes the entry text, an error answer clears it, and a
// failed fetch (nullopt) leaves it as it was.
void applyFetchedEntry(const std::optional<std::string>& answer, std::string& entryText);

} // namespace trv
