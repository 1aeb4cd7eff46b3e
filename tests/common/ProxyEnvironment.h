#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trvtest {

// Sets the proxy variables libcurl reads (http_proxy, https_proxy, all_proxy, no_proxy and their upper-case
// forms) to `values` for the life of the object, and restores them after. Those not given are unset, so that a proxy set
// on the machine never reaches a test. Make it before any thread that fetches starts, and end it after.
class ProxyEnvironment {
public:
    // `values` holds only names of that list.
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values = {});
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace trvtest
