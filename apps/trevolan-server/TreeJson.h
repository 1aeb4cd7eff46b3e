#pragma once

#include "TreeRegistry.h"

#include <string>
#include <vector>

namespace trvserver {

// {"nodes": [{"local": "ip:port", "public": "ip:port", "parent": "ip:port" or null, "depth": N, "children": N,
//   "newest_history_number": N, ...}, ...], ...}: what --status-file and `status` give.
std::string treeJson(const std::vector<TreeRegistry::Node>& nodes, uint32_t producerSent, uint64_t echoReplies);

}  // namespace trvserver
