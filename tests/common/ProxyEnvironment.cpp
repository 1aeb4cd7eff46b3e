/*
 * Clears every variable in kProxyVariables, remembering the old values, then sets the given ones;
 * the destructor restores each saved value or unsets a name that had none.
 */
#include "common/ProxyEnvironment.h"

#include <cstdlib>

namespace trvtest {

namespace {

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

}  // namespace

ProxyEnvironment::ProxyEnvironment(const std::map<std::string, std::string>& values)
{
    for (const char* name : kProxyVariables) {
        const char* old = std::getenv(name);
        // nullopt marks a variable that was unset, so the destructor unsets it again rather than
        // setting it empty.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name);
    }
    for (const auto& [name, value] : values)
        ::setenv(name.c_str(), value.c_str(), 1);
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

}  // namespace trvtest
