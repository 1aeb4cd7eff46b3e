/*
 * Builds a lan, gateway and wan chain of network namespaces joined by veth pairs, with forwarding
 * and masquerading in the gateway and, on request, miniupnpd running there. The constructor
 * removes namespaces left by dead test processes, makeNamespaces writes the nftables rules and
 * daemon config into a temporary folder and runs the ip commands, and startDaemon launches the
 * daemon and waits until it answers. Each step records its first failure in m_whyNot through fail
 * and stops. A drain thread copies the daemon's output into m_log under m_mutex and signals
 * m_logged, which startDaemon waits on.
 */
#include "net/support/GatewayTestbed.h"

#include "net/UpnpHttp.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <fstream>

namespace trv::test {

namespace {

// The forwarding skeleton miniupnpd's nftables backend fills: its own chains, jumped to from the hooks.
std::string nftRules(const std::string& inside, const std::string& outside)
{
    // Forwarded traffic is dropped unless it belongs to a known connection, goes from the inside
    // interface to the outside one, or is accepted in the miniupnpd chain. Outgoing traffic is
    // masqueraded on the outside interface after the daemon's postrouting chain. The daemon puts
    // its mappings into the three empty chains.
    return "table inet filter {\n"
           "  chain forward {\n"
           "    type filter hook forward priority 0; policy drop;\n"
           "    ct state established,related accept\n"
           "    iifname \"" + inside + "\" oifname \"" + outside + "\" accept\n"
           "    jump miniupnpd\n"
           "  }\n"
           "  chain miniupnpd {\n  }\n"
           "  chain prerouting {\n"
           "    type nat hook prerouting priority -100; policy accept;\n"
           "    jump prerouting_miniupnpd\n"
           "  }\n"
           "  chain postrouting {\n"
           "    type nat hook postrouting priority 100; policy accept;\n"
           "    jump postrouting_miniupnpd\n"
           "    oifname \"" + outside + "\" masquerade\n"
           "  }\n"
           "  chain prerouting_miniupnpd {\n  }\n"
           "  chain postrouting_miniupnpd {\n  }\n"
           "}\n";
}

std::string daemonConfig(const std::string& inside, const std::string& outside)
{
    return "ext_ifname=" + outside + "\n"
           "listening_ip=" + inside + "\n"
           "http_port=5555\n"
           "enable_natpmp=no\n"
           "enable_upnp=yes\n"
           "ipv6_disable=yes\n"
           "secure_mode=yes\n"
           "system_uptime=yes\n"
           "notify_interval=30\n"
           "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07d\n"
           "friendly_name=Test IGD\n"
           "upnp_table_name=filter\n"
           "upnp_nat_table_name=filter\n"
           "upnp_forward_chain=miniupnpd\n"
           "upnp_nat_chain=prerouting_miniupnpd\n"
           "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
           "allow 1024-65535 10.77.0.0/24 1024-65535\n"
           "deny 0-65535 0.0.0.0/0 0-65535\n";
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Testbeds of test processes that were ended before their teardown (a time-out kills them): their namespaces
// and the daemons in them, found by the process id in the names, go before a new testbed is made.
void removeStaleTestbeds()
{
    std::istringstream names(runCommand("ip netns list").output);
    std::string line;
    while (std::getline(names, line)) {
        const std::string name = line.substr(0, line.find(' '));
        pid_t owner = 0;
        char rest[16] = {};
        // Only names of this testbed's form count: "trv-u4321n7-gw" gives owner 4321 and rest
        // "7-gw". Any other name is left alone.
        if (std::sscanf(name.c_str(), "trv-u%dn%15s", &owner, rest) != 2 || owner <= 0)
            continue;
        // Signal 0 only tests whether the process exists; any result but ESRCH, a permission error
        // for one, counts as still running.
        if (kill(owner, 0) == 0 || errno != ESRCH)
            continue;  // its test still runs
        std::istringstream pids(runCommand("ip netns pids " + name).output);
        for (pid_t pid; pids >> pid;)
            kill(pid, SIGKILL);
        runCommand("ip netns del " + name);
    }
}

}  // namespace

GatewayTestbed::GatewayTestbed(Daemon daemon)
{
    static std::atomic<int> s_made{0};
    // The counter modulo 100 keeps the suffix to two digits, so a pid of up to seven digits gives
    // an id of at most 11 characters, such as "u4321n7".
    m_id = "u" + std::to_string(getpid()) + "n" + std::to_string(s_made++ % 100);
    if (geteuid() != 0) {
        fail("needs root to make network namespaces (running as uid " + std::to_string(geteuid()) + ")");
        return;
    }
    if (!trvtest::findOnPath("ip") && access("/usr/sbin/ip", X_OK) != 0) {
        fail("ip is missing (Debian package iproute2)");
        return;
    }
    removeStaleTestbeds();
    if (!makeNamespaces())
        return;
    if (daemon == Daemon::Started)
        startDaemon();
}

GatewayTestbed::~GatewayTestbed()
{
    if (m_daemon) {
        // miniupnpd removes its rules and ends on SIGTERM; its output then ends too.
        m_daemon->kill(SIGTERM);
        m_daemon->wait();
    }
    // The join comes after the wait because the drain thread leaves its read loop only when the
    // daemon's output has ended.
    if (m_drain.joinable())
        m_drain.join();
    // The namespaces go with their members, and their interfaces with them.
}

bool GatewayTestbed::fail(const std::string& why)
{
    // Only the first reason is kept. The result is always false, so a step can end with return
    // fail(...).
    if (m_whyNot.empty())
        m_whyNot = why;
    return false;
}

bool GatewayTestbed::makeNamespaces()
{
    // Interface names are at most 15 characters: the id is at most 11.
    const std::string lanSide = m_id + "l0", gwInside = m_id + "g0", gwOutside = m_id + "g1", wanSide = m_id + "w0";
    m_lan = std::make_unique<NetworkNamespace>("trv-" + m_id + "-lan");
    m_gw = std::make_unique<NetworkNamespace>("trv-" + m_id + "-gw");
    m_wan = std::make_unique<NetworkNamespace>("trv-" + m_id + "-wan");
    // Each NetworkNamespace deletes its own namespace when destroyed, so an early return here
    // leaves nothing behind once the testbed goes.
    for (const auto* ns : {m_lan.get(), m_gw.get(), m_wan.get()}) {
        if (!ns->made())
            return fail(ns->error());
    }
    const std::string lan = m_lan->name(), gw = m_gw->name(), wan = m_wan->name();
    const std::string rulesPath = m_dir.path() + "/rules.nft";
    // Both files must be in place before the commands run: the last command loads rules.nft, and
    // startDaemon reads miniupnpd.conf.
    if (m_dir.path().empty() || !writeFile(rulesPath, nftRules(gwInside, gwOutside)) ||
        !writeFile(m_dir.path() + "/miniupnpd.conf", daemonConfig(gwInside, gwOutside)))
        return fail("cannot write the gateway's files in a temporary folder");
    // Each veth pair is created with its ends already in their namespaces. Addresses and links
    // come before the default route through the gateway, and the nftables rules load last, after
    // forwarding is turned on.
    for (const std::string& command : {
             "ip -n " + lan + " link set lo up",
             "ip -n " + gw + " link set lo up",
             "ip -n " + wan + " link set lo up",
             "ip link add " + lanSide + " netns " + lan + " type veth peer name " + gwInside + " netns " + gw,
             "ip link add " + gwOutside + " netns " + gw + " type veth peer name " + wanSide + " netns " + wan,
             "ip -n " + lan + " addr add " + kLanIp + "/24 dev " + lanSide,
             "ip -n " + lan + " link set " + lanSide + " up",
             "ip -n " + lan + " route add default via " + kGatewayIp,
             "ip -n " + gw + " addr add " + kGatewayIp + "/24 dev " + gwInside,
             "ip -n " + gw + " link set " + gwInside + " up",
             "ip -n " + gw + " addr add " + kExternalIp + "/24 dev " + gwOutside,
             "ip -n " + gw + " link set " + gwOutside + " up",
             "ip -n " + wan + " addr add " + kWanPeerIp + "/24 dev " + wanSide,
             "ip -n " + wan + " addr add " + kWanSecondIp + "/24 dev " + wanSide,
             "ip -n " + wan + " link set " + wanSide + " up",
             "ip netns exec " + gw + " sysctl -qw net.ipv4.ip_forward=1",
             "ip netns exec " + gw + " nft -f " + rulesPath,
         }) {
        CommandResult r = runCommand(command);
        if (!r.ok)
            return fail(command + ": " + r.output);
    }
    return true;
}

bool GatewayTestbed::startDaemon()
{
    std::string daemon = trvtest::findOnPath("miniupnpd").value_or("/usr/sbin/miniupnpd");
    if (access(daemon.c_str(), X_OK) != 0)
        return fail("miniupnpd is missing (Debian package miniupnpd-nftables)");
    // Its own pid file, so that several testbeds at once do not take each other for a running daemon.
    const std::string command = "exec " + daemon + " -d -f " + m_dir.path() + "/miniupnpd.conf -P " + m_dir.path() +
                                "/miniupnpd.pid 2>&1";
    // With exec the shell gives way to the daemon rather than staying as its parent, and 2>&1 puts
    // the daemon's error output into the same pipe the drain thread reads.
    m_daemon = std::make_unique<trvtest::ChildProcess>(trvtest::ProgramPath{"ip"},
                                                       std::vector<std::string>{"netns", "exec", m_gw->name(), "sh",
                                                                                "-c", command});
    if (!m_daemon->started())
        return fail("cannot start miniupnpd");
    // Its output is read all along: a full pipe would stop it.
    m_drain = std::thread([this] {
        // Each line is appended under the lock and announced, so the wait below sees the listening
        // message as soon as it appears.
        while (std::optional<std::string> line = m_daemon->readLine(-1)) {
            std::lock_guard lock(m_mutex);
            m_log += *line + "\n";
            m_logged.notify_all();
        }
        std::lock_guard lock(m_mutex);
        // Set when the output ends, which also happens when the daemon exits early, so the wait
        // below does not sit out its whole 30 seconds.
        m_logEnded = true;
        m_logged.notify_all();
    });
    {
        // The guard only stops a hung start; the condition is the daemon's own word.
        std::unique_lock lock(m_mutex);
        bool listening = m_logged.wait_for(lock, std::chrono::seconds(30), [&] {
            return m_logEnded || m_log.find("HTTP listening on port") != std::string::npos;
        });
        // Fails both when the 30 seconds run out and when the output ended before the listening
        // line, meaning the daemon quit.
        if (!listening || m_logEnded)
            return fail("miniupnpd did not start:\n" + m_log);
    }
    // Listening is not serving yet: the first answered request shows the main loop runs, SSDP included.
    bool served = false;
    for (int attempt = 0; attempt < 5 && !served; ++attempt) {
        // The request is made from the lan namespace, the side the daemon listens on. There are up
        // to five tries, and only a 200 answer counts.
        runInNamespace(lan(), [&] {
            std::optional<UpnpHttpAnswer> answer = upnpHttpGet(kDescriptionUrl, {2000, 256 * 1024});
            served = answer && answer->status == 200;
        });
    }
    return served || fail("miniupnpd does not serve its description:\n" + daemonLog());
}

CommandResult GatewayTestbed::upnpc(const std::string& args) const
{
    // upnpc runs in the lan namespace and is given the description URL directly.
    return runCommand("ip netns exec " + m_lan->name() + " upnpc -u " + kDescriptionUrl + " " + args);
}

std::string GatewayTestbed::daemonLog() const
{
    std::lock_guard lock(m_mutex);
    // The log is copied under the lock, because the drain thread may be appending to it at the
    // same time.
    return m_log;
}

}  // namespace trv::test
