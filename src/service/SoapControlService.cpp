/*
 * Implements the control web service's fetches over SOAP. Each fetch builds a ControlServiceClient
 * for one endpoint, runs one call and turns the client's code and failure into an EndpointAttempt.
 * The reporting variants fill the caller's list, and the plain ones then print the failed attempts
 * to stderr. Entries are tried endpoint by endpoint until one answers with a result, while terms
 * go to the first endpoint only.
 */
#include "service/SoapControlService.h"

#include "service/ControlServiceClient.h"
#include "util/Deployment.h"

#include <cstdio>

namespace trv {

namespace {

EndpointAttempt attemptOf(const ControlServiceClient& client, int code, bool hasResult)
{
    EndpointAttempt attempt{client.endpoint(), code, client.failure(), client.failureText()};
    // A toolkit success (code 0) whose answer lacks the result element is recast as MissingResult
    // while the code stays 0, so the endpoint still counts as failed.
    if (code == 0 && !hasResult) {
        attempt.failure = CallFailure::MissingResult;
        attempt.text = "the answer holds no result element";
    }
    return attempt;
}

void logFailures(const char* operation, const std::vector<EndpointAttempt>& attempts)
{
    for (const EndpointAttempt& a : attempts) {
        if (a.failure != CallFailure::None)
            std::fprintf(stderr, "trevolan: control web service %s at %s: %s (%s)\n", operation, a.endpoint.c_str(),
                callFailureName(a.failure), a.text.c_str());
    }
}

} // namespace

SoapControlService::SoapControlService(ServiceSettings settings)
    : m_settings(std::move(settings))
{
}

std::unique_ptr<SoapControlService> SoapControlService::fromDeployment(const Deployment& deployment, std::string* error)
{
    std::optional<ServiceSettings> settings = ServiceSettings::fromDeployment(deployment, error);
    if (!settings)
        return nullptr;
    return std::make_unique<SoapControlService>(std::move(*settings));
}

std::optional<std::string> SoapControlService::fetchEntryReporting(
    int32_t showId, std::vector<EndpointAttempt>& attempts) const
{
    // Cleared first, so afterwards the list holds exactly the endpoints tried in this fetch, in
    // order; with no endpoints it stays empty and the result is nullopt.
    attempts.clear();
    StreamEntryRequest request;
    request.showId = showId;
    for (const std::string& endpoint : m_settings.endpoints) {
        ControlServiceClient client(m_settings, endpoint);
        StreamEntryResponse response;
        int code = client.streamEntry(request, response);
        attempts.push_back(attemptOf(client, code, response.result.has_value()));
        // Stops at the first endpoint that answers with a result; later endpoints are not
        // contacted.
        if (code == 0 && response.result)
            return response.result;
    }
    return std::nullopt;
}

std::optional<FetchedTerms> SoapControlService::fetchTermsReporting(
    const TermsRequest& request, std::vector<EndpointAttempt>& attempts) const
{
    attempts.clear();
    // No endpoints gives nullopt with no attempt recorded.
    if (m_settings.endpoints.empty())
        return std::nullopt;
    ControlServiceClient client(m_settings, m_settings.endpoints.front());
    TermsResponse response;
    int code = client.terms(request, response);
    attempts.push_back(attemptOf(client, code, response.result.has_value()));
    if (code != 0 || !response.result)
        return std::nullopt;
    const ChatTerms& t = *response.result;
    // Missing optional texts become empty strings; version and lang pass through as received.
    return FetchedTerms{t.version, t.ok.value_or(""), t.notok.value_or(""), t.text.value_or(""), t.lang};
}

std::optional<std::string> SoapControlService::fetchEntry(int32_t showId)
{
    std::vector<EndpointAttempt> attempts;
    std::optional<std::string> entry = fetchEntryReporting(showId, attempts);
    logFailures("StreamEntry", attempts);
    return entry;
}

std::optional<FetchedTerms> SoapControlService::fetchTerms(const TermsRequest& request)
{
    std::vector<EndpointAttempt> attempts;
    std::optional<FetchedTerms> terms = fetchTermsReporting(request, attempts);
    logFailures("Terms", attempts);
    return terms;
}

} // namespace trv
