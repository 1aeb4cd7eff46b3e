#pragma once

#include "service/CallFailure.h"
#include "service/ControlService.h"
#include "service/ServiceSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace trv {

class Deployment;

// One endpoint's part in a fetch, for logs and tests.
struct EndpointAttempt {
    std::string endpoint;
    int code = 0; // the toolkit's code; 0 with MissingResult for an answer without its result
    CallFailure failure = CallFailure::None;
    std::string text; // the failure in words, empty on success
};

// The control web service over SOAP: each fetch makes a ControlServiceClient per endpoint it tries and drops
// it after the one exchange; nothing is kept between fetches. A call that times out, fails to connect, gets
// an HTTP error, a SOAP fault, an oversized or malformed answer, or an answer without its result element
// counts as a failed endpoint.
class SoapControlService : public ControlService {
public:
    explicit SoapControlService(ServiceSettings settings);
    // nullptr with `error` when the deployment's service settings are missing or malformed.
    static std::unique_ptr<SoapControlService> fromDeployment(
        const Deployment& deployment, std::string* error = nullptr);

    // These write a line per failed endpoint to stderr.
    std::optional<std::string> fetchEntry(int32_t showId) override;
    std::optional<FetchedTerms> fetchTerms(const TermsRequest& request) override;

    // The same, handing back every endpoint's attempt instead of writing them.
    std::optional<std::string> fetchEntryReporting(int32_t showId, std::vector<EndpointAttempt>& attempts) const;
    std::optional<FetchedTerms> fetchTermsReporting(
        const TermsRequest& request, std::vector<EndpointAttempt>& attempts) const;

    const ServiceSettings& settings() const { return m_settings; }

private:
    ServiceSettings m_settings;
};

} // namespace trv
