#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trv {

// The requests and answers of the control web service's four operations. Optional strings are the
// description's optional elements: nullopt is left out of a request, and in an answer means the element was
// missing (or nil), which callers tell apart from an empty text. Texts are UTF-8.

struct StreamInitRequest {
    std::optional<std::string> spw;
    int32_t showId = 0;
};

struct StreamInitResponse {
    std::optional<std::string> result;
};

struct StreamEntryRequest {
    int32_t showId = 0;
    std::optional<std::string> cugKey; // the closed-group key
};

struct StreamEntryResponse {
    std::optional<std::string> result; // a stream entry record as text, or a text beginning with "error"
};

struct WriteStreamInfoRequest {
    std::optional<std::string> sid;
    std::optional<std::string> data;
    std::optional<std::string> signature;
};

struct WriteStreamInfoResponse {
    int32_t result = 0;
};

struct TermsRequest {
    int32_t version = 0;
    std::optional<std::string> id;
    std::optional<std::string> lang;
    int32_t sid = 0; // the show id
};

// The service's CChatTerms.
struct ChatTerms {
    int32_t version = 0;
    std::optional<std::string> ok;
    std::optional<std::string> notok;
    std::optional<std::string> text;
    std::optional<std::string> lang;
};

struct TermsResponse {
    std::optional<ChatTerms> result;
};

} // namespace trv
