#pragma once

#include "common/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trvtest {

// The independent control web service of tests/service/soap-server.js (the npm package "soap"), one node
// process serving several scripted servers on loopback. See the script for the form of each server's script.
class NodeSoapServer {
public:
    // Why no server can run here (node or the package missing: scripts/setup installs both), empty when one can.
    static std::string unavailableReason();

    // `servers`: the script's "servers" array. Starts node and waits until every server listens.
    NodeSoapServer(const std::string& serviceNamespace, const nlohmann::json& servers);

    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }
    // "scheme://address:port/ctrl_utils.asmx" of the server of that name.
    std::string endpoint(const std::string& name, const std::string& scheme = "http") const;

    // Waits until `count` requests arrived in all and returns them, in order (fewer when the guard passes).
    std::vector<nlohmann::json> awaitRequests(size_t count);

private:
    std::unique_ptr<ChildProcess> m_node;
    std::map<std::string, std::pair<std::string, uint16_t>> m_addresses; // name: address, port
    std::vector<nlohmann::json> m_requests;
    bool m_ready = false;
    std::string m_error;
};

} // namespace trvtest
