#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

class Deployment;

// What one installation's control web service is: its namespace, its endpoints in the order they are tried,
// and the limits of one exchange. All of it comes from the deployment, never from code.
struct ServiceSettings {
    // The largest answer read, headers and body: an entry record or the terms are a few kilobytes, and a
    // service that sends more is not trusted with the caller's memory.
    static constexpr size_t kDefaultMaxAnswerBytes = 1024 * 1024;
    // The nesting depth an answer's XML may reach; the answers nest four deep.
    static constexpr unsigned kMaxXmlDepth = 32;

    std::string namespaceUri; // the service namespace, bound to the prefix ns1
    std::vector<std::string> endpoints; // primary, second, third
    uint32_t connectTimeoutMs = 5000;
    // Bounds the whole exchange after the connection: sending the request and receiving the answer.
    uint32_t receiveTimeoutMs = 5000;
    size_t maxAnswerBytes = kDefaultMaxAnswerBytes;

    // From the deployment's service_namespace, service_endpoints and time-outs; nullopt with `error` naming
    // the setting when one is missing or malformed.
    static std::optional<ServiceSettings> fromDeployment(const Deployment& deployment, std::string* error = nullptr);

    // The HTTP SOAPAction of `operation`: the namespace, "/" and the operation's name.
    std::string soapAction(std::string_view operation) const;
    // The namespace followed by "/" and `suffix` (the description's binding namespaces).
    std::string namespaceWith(std::string_view suffix) const;
};

} // namespace trv
