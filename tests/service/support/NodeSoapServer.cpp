/*
 * Runs the node SOAP script as a child process and follows its standard output, one JSON event per
 * line. The constructor reads events until ready-all, recording each server's address and port as
 * its ready event arrives. awaitRequests later reads on from the same stream, collecting request
 * events. Lines that are not JSON are skipped, and the end of output ends either wait.
 */
#include "service/support/NodeSoapServer.h"

#include <filesystem>

namespace trvtest {

namespace {

const std::string kFolder = std::string(TREVOLAN_SOURCE_DIR) + "/tests/service";

} // namespace

std::string NodeSoapServer::unavailableReason()
{
    if (!findOnPath("node"))
        return "node is not installed (scripts/setup installs it)";
    // The package counts as installed when its package.json is present under
    // tests/service/node_modules.
    if (!std::filesystem::exists(kFolder + "/node_modules/soap/package.json"))
        return "the npm package soap is not installed in tests/service (scripts/setup runs npm there; the npm "
               "registry may have been out of reach)";
    return {};
}

NodeSoapServer::NodeSoapServer(const std::string& serviceNamespace, const nlohmann::json& servers)
{
    nlohmann::json config = {{"servers", servers}};
    // Arguments: the script, the service's WSDL, the namespace, and the whole configuration as one
    // JSON string.
    m_node = std::make_unique<ChildProcess>(ProgramPath{"node"},
        std::vector<std::string>{kFolder + "/soap-server.js",
            std::string(TREVOLAN_SOURCE_DIR) + "/src/service/ctrl_utils.wsdl", serviceNamespace, config.dump()});
    if (!m_node->started()) {
        m_error = "node did not start";
        return;
    }
    while (std::optional<std::string> line = m_node->readLine()) {
        nlohmann::json event = nlohmann::json::parse(*line, nullptr, false);
        if (event.is_discarded())
            continue;
        if (event["event"] == "ready") {
            std::string name = event["server"];
            for (const auto& s : servers)
                if (s["name"] == name)
                    m_addresses[name] = {s["address"], event["port"].get<uint16_t>()};
        } else if (event["event"] == "ready-all") {
            m_ready = true;
            return;
        }
    }
    // Reached only when the output ends before ready-all.
    m_error = "the SOAP server did not report ready (see its stderr)";
}

std::string NodeSoapServer::endpoint(const std::string& name, const std::string& scheme) const
{
    auto found = m_addresses.find(name);
    if (found == m_addresses.end())
        return {};
    return scheme + "://" + found->second.first + ":" + std::to_string(found->second.second) + "/ctrl_utils.asmx";
}

std::vector<nlohmann::json> NodeSoapServer::awaitRequests(size_t count)
{
    // m_requests grows across calls, so count is a running total and earlier requests are returned
    // again.
    while (m_requests.size() < count) {
        std::optional<std::string> line = m_node->readLine();
        // End of output ends the wait with fewer than count.
        if (!line)
            break;
        nlohmann::json event = nlohmann::json::parse(*line, nullptr, false);
        if (!event.is_discarded() && event["event"] == "request")
            m_requests.push_back(event);
    }
    return m_requests;
}

} // namespace trvtest
