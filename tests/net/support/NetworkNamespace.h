#pragma once

#include <functional>
#include <string>

namespace trv::test {

// The outcome of one shell command (`ip`, `tc`, `nft`, ...), with what it printed for a skip message.
struct CommandResult {
    bool ok = false;
    std::string output;
};

CommandResult runCommand(const std::string& command);

// One named network namespace, deleted with the object whatever happens after it was made.
class NetworkNamespace {
public:
    explicit NetworkNamespace(std::string name);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool made() const { return m_made; }
    const std::string& name() const { return m_name; }
    const std::string& error() const { return m_error; }

private:
    std::string m_name;
    bool m_made = false;
    std::string m_error;
};

// Runs `work` on a thread that joined the namespace `name`, and waits for it. Sockets made by `work` belong to
// that namespace and keep working from any thread afterwards. False when the namespace could not be joined
// (then `work` did not run).
bool runInNamespace(const std::string& name, const std::function<void()>& work);

}  // namespace trv::test
