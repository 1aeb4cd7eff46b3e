/*
 * Turns a tree snapshot and two counters into JSON text indented by two spaces. Each node becomes
 * one object with its keys in insertion order, and the producer's sent count and the echo reply
 * count follow the node list.
 */
#include "TreeJson.h"

#include <nlohmann/json.hpp>

namespace trvserver {

std::string treeJson(const std::vector<TreeRegistry::Node>& nodes, uint32_t producerSent, uint64_t echoReplies)
{
    nlohmann::ordered_json out;
    out["nodes"] = nlohmann::ordered_json::array();
    for (const TreeRegistry::Node& n : nodes) {
        nlohmann::ordered_json j;
        j["local"] = n.local.text();
        j["public"] = n.publicAddress.text();
        // A node without a parent gets JSON null instead of an address.
        j["parent"] = n.hasParent ? nlohmann::ordered_json(n.parent.text()) : nlohmann::ordered_json(nullptr);
        j["depth"] = n.depth;
        // children is the sum of full children and LAN children.
        j["children"] = n.fullChildren + n.lanChildren;
        j["newest_history_number"] = n.newestHistoryNumber;
        j["producer"] = n.root;
        j["free_full_places"] = n.freeFull;
        j["reachable"] = n.reachable;
        j["failed_connects"] = n.failedConnects;
        j["slow_parent_reports"] = n.slowParentReports;
        j["audio_underflows"] = n.audioUnderflows;
        out["nodes"].push_back(std::move(j));
    }
    out["producer_sent"] = producerSent;
    out["echo_replies"] = echoReplies;
    return out.dump(2);
}

}  // namespace trvserver
