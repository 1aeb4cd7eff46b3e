/*
 * Builds the service settings from a Deployment and derives namespace-based strings from them.
 * fromDeployment reads the namespace, the endpoints and both time-outs, returning nullopt if any
 * step fails. namespaceWith joins the namespace and a suffix with a single slash, and soapAction
 * is that join applied to an operation's name.
 */
#include "service/ServiceSettings.h"

#include "util/Deployment.h"

namespace trv {

std::optional<ServiceSettings> ServiceSettings::fromDeployment(const Deployment& deployment, std::string* error)
{
    using Setting = Deployment::Setting;
    ServiceSettings settings;
    Deployment::Value ns = deployment.serviceNamespace();
    // Only here is `error` filled from the returned value; the later reads are handed `error` and
    // fill it themselves.
    if (!ns) {
        if (error)
            *error = ns.error;
        return std::nullopt;
    }
    settings.namespaceUri = *ns;
    settings.endpoints = deployment.serviceEndpoints(error);
    // An empty endpoint list also fails.
    if (settings.endpoints.empty())
        return std::nullopt;
    std::optional<uint32_t> connectMs = deployment.milliseconds(Setting::ServiceConnectTimeoutMs, error);
    std::optional<uint32_t> receiveMs = deployment.milliseconds(Setting::ServiceReceiveTimeoutMs, error);
    if (!connectMs || !receiveMs)
        return std::nullopt;
    settings.connectTimeoutMs = *connectMs;
    settings.receiveTimeoutMs = *receiveMs;
    return settings;
}

// A namespace written with a closing slash ("http://host/") is joined without a second one.
std::string ServiceSettings::namespaceWith(std::string_view suffix) const
{
    std::string joined = namespaceUri;
    // "urn:x" and "Terms" give "urn:x/Terms"; an empty namespace gives "/Terms".
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += suffix;
    return joined;
}

std::string ServiceSettings::soapAction(std::string_view operation) const
{
    return namespaceWith(operation);
}

} // namespace trv
