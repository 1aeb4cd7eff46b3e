// The relay tree on real sockets: a trevolan-server process (stream server, and a producer at the root that
// feeds a synthetic stream) on loopback, and N viewers in this process, each a tree node on its own address
// with its own network thread, filled from the server's entry record and started as the viewer starts one
// (bandwidth probe included). Prints how long the tree takes to form, its depth, the delay from the producer
// to each level (from the stamp inside every message), the share of a measured window that every viewer
// holds, and the CPU and memory it costs.
// Usage: bench_tree [--viewers N] [--bitrate KBPS] [--seconds S] [--json FILE]; --help says more.
#include "Percentile.h"
#include "ProcessTimes.h"
#include "ServerRun.h"
#include "SyntheticShow.h"
#include "net/support/TreeTestbed.h"
#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "session/EntryTags.h"
#include "session/ShowState.h"
#include "util/Deployment.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace trv;
using namespace trv::bench;

namespace {

constexpr const char* kServerEndpoint = "127.0.16.1:40200";
constexpr const char* kProducerEndpoint = "127.0.16.2:40300";
constexpr int kFirstViewerOctet = 10;
constexpr int kMaxViewers = 254 - kFirstViewerOctet + 1;
constexpr uint32_t kMessageBytes = 1000;  // the server's default message size
constexpr uint32_t kMaxRateUnit = 255;    // the entry record's one byte
constexpr uint32_t kMaxBitrateKbps = kMaxRateUnit * 8192 / 1000;  // R at the largest unit still carries it
constexpr uint64_t kJoinGuardUs = 120'000'000;  // a tree not formed by then is measured as it stands
constexpr uint64_t kSettleUs = 2'000'000;       // after the join, before the window
constexpr uint64_t kGraceUs = 3'000'000;        // after the window, for its last messages to travel
constexpr uint32_t kWatchSpacingMs = 5;         // how often parents are looked at: the join time's resolution
constexpr uint32_t kReaderWakeMs = 100;         // a waiting reader looks at its stop request this often

// Set by SIGINT and SIGTERM: the run ends early, and still ends the server and removes its folder.
volatile sig_atomic_t s_interrupted = 0;

const char kUsage[] =
    "usage: bench_tree [options]\n"
    "\n"
    "Starts trevolan-server on 127.0.16.1:40200 (producer 127.0.16.2:40300) and N viewers in this process on\n"
    "127.0.16.10 and up, each a tree node with its own network thread, started as the viewer starts one. After\n"
    "the tree has formed and settled for 2 s, it measures the stream for S seconds (3 s more let the window's\n"
    "last messages arrive) and prints a table.\n"
    "\n"
    "  --viewers N      viewers (1..245, default 50)\n"
    "  --bitrate KBPS   the synthetic stream's rate (1..2088 kbit/s, default 500); the rate unit is chosen so\n"
    "                   that the stream rate R = unit x 8192 bit/s is a fifth above it (at most 255)\n"
    "  --seconds S      the measured window (1..3600 s, default 20)\n"
    "  --json FILE      also write the figures as JSON\n"
    "  --help           this text\n";

struct Options {
    int viewers = 50;
    uint32_t bitrateKbps = 500;
    uint32_t seconds = 20;
    std::string jsonPath;
};

// The options, or the exit code: 0 after --help, 2 after a wrong argument (with its message printed).
std::optional<int> parseOptions(int argc, char** argv, Options& options)
{
    auto wrong = [](const std::string& why) {
        std::fprintf(stderr, "bench_tree: %s\n(bench_tree --help lists the options)\n", why.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (arg == "--help" && !value) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--viewers" && arg != "--bitrate" && arg != "--seconds" && arg != "--json")
            return wrong("unknown argument '" + std::string(argv[i]) + "'");
        if (!value && i + 1 < argc)
            value = argv[++i];
        if (!value || value->empty())
            return wrong(arg + " needs a value");
        if (arg == "--json") {
            options.jsonPath = *value;
            continue;
        }
        struct Range {
            uint32_t min, max;
        };
        const Range range = arg == "--viewers"   ? Range{1, kMaxViewers}
                            : arg == "--bitrate" ? Range{1, kMaxBitrateKbps}
                                                 : Range{1, 3600};
        uint32_t number = 0;
        auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        if (error != std::errc() || end != value->data() + value->size() || number < range.min || number > range.max)
            return wrong(arg + " needs a whole number from " + std::to_string(range.min) + " to " +
                         std::to_string(range.max) + ", not '" + *value + "'");
        if (arg == "--viewers")
            options.viewers = static_cast<int>(number);
        else if (arg == "--bitrate")
            options.bitrateKbps = number;
        else
            options.seconds = number;
    }
    return std::nullopt;
}

// R a fifth above the stream where the one-byte rate unit reaches that far, else the largest unit.
uint8_t rateUnitFor(uint32_t kbps)
{
    return static_cast<uint8_t>(std::min<uint64_t>(kMaxRateUnit, (uint64_t{kbps} * 1000 * 6 / 5 + 8191) / 8192));
}

// Microseconds of the monotonic clock, the clock the producer stamps its messages with.
uint64_t nowUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint32_t ipOf(const std::string& dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    return ntohl(a.s_addr);
}

// What a viewer takes from the entry record for its tree node.
struct ShowEntry {
    NetAddress server;
    uint16_t localPort = ShowState::kDefaultPort;
    uint32_t showId = 0;
    uint64_t showFlags = 0;
    uint8_t rateUnit = 0;
    uint32_t historyWindowMs = 0;
    uint8_t readerStartFactor = 0;
    uint8_t readerStartScale = 0;
    uint8_t relaySharePercent = 70;
};

std::optional<ShowEntry> decodeEntry(const std::string& text, std::string& why)
{
    std::optional<EntryKey> key = EntryKey::fromDeployment(Deployment::load(), &why);
    if (!key)
        return std::nullopt;
    EntryRecord record = EntryRecord::decode(text, key->key, key->iv);
    using namespace entry_tag;
    ShowEntry e;
    uint16_t localPort = 0;
    int32_t showId = 0, windowMs = 0;
    if (record.readU16(LocalPort, localPort) || record.readU16(ServerPort, e.server.port) ||
        record.read32(ServerAddress, e.server.ip) || record.read32(ShowId, showId) ||
        record.read32(HistoryWindowMs, windowMs) || record.readU8(ReaderStartFactor, e.readerStartFactor) ||
        record.readU8(ReaderStartScale, e.readerStartScale) || record.read64(ShowFlags, e.showFlags) ||
        record.readU8(RateUnit, e.rateUnit)) {
        why = "the entry record does not decode (status " + std::to_string(record.status()) + ")";
        return std::nullopt;
    }
    record.readU8(RelaySharePercent, e.relaySharePercent);  // optional
    if (localPort != 0)
        e.localPort = localPort;
    e.showId = static_cast<uint32_t>(showId);
    e.historyWindowMs = static_cast<uint32_t>(std::max(0, windowMs));
    return e;
}

// One numbered message as one viewer's reader met it.
struct Arrival {
    uint32_t sequence = 0;
    uint16_t depth = 0;   // the viewer's depth when it read the message
    uint64_t madeUs = 0;  // the producer's stamp
    uint64_t readUs = 0;
};

// A viewer: the tree node, filled as the viewer fills it from the entry record, and a reader on its history
// that notes every message as it is stored.
class Viewer {
public:
    Viewer(int index, const ShowEntry& entry)
        : m_ip("127.0.16." + std::to_string(kFirstViewerOctet + index))
        , m_node({entry.localPort, ipOf(m_ip)}, entry.server, NodeRole::Viewer)
    {
        NodeValues& v = m_node.values;
        v.server.store(entry.server);
        v.local.store({entry.localPort, ipOf(m_ip)});
        v.publicAddress.store({});  // the probe learns it
        v.showId = entry.showId;
        v.receiveId = 0;
        v.showFlags0 = static_cast<uint32_t>(entry.showFlags);
        v.showFlags1 = static_cast<uint32_t>(entry.showFlags >> 32);
        v.rateUnit = entry.rateUnit;
        v.windowMs = entry.historyWindowMs;
        v.floorPercent = entry.relaySharePercent;
        v.bandwidthBitsPerSecond = 0;  // the probe measures it
        m_node.history.setFreshStart({entry.readerStartFactor, entry.readerStartScale});
        m_reader = std::jthread([this](std::stop_token stop) { readStream(stop); });
    }

    // On a thread of its own, as each viewer starts its tree on its own window thread.
    void start()
    {
        m_starter = std::jthread([this] {
            TreeClient::StartOptions options;
            options.bindAddress = m_ip;
            options.findLocalAddress = false;
            m_startFailed = !m_node.client->start(options);
        });
    }

    // Looks at the parent; notes the first one and every change.
    void watch(uint64_t sinceStartUs)
    {
        const NetAddress parent = m_node.client->hasParent() ? m_node.client->parentAddress() : NetAddress{};
        if (!parent.isNone() && !m_parentAfterUs)
            m_parentAfterUs = sinceStartUs;
        if (!(parent == m_lastParent) && !m_lastParent.isNone())
            ++m_parentChanges;
        m_lastParent = parent;
        // The search's counters start again at each parent: their highest values before the first one say
        // what the join took.
        if (!m_parentAfterUs) {
            const TreeCounters& c = m_node.client->counters();
            m_requestsBeforeParent = std::max(m_requestsBeforeParent, c.parentRequests.load());
            m_failedBeforeParent = std::max<uint32_t>(m_failedBeforeParent, c.failedConnects.load());
        }
    }

    // Ends the reader; the arrivals are final from here on.
    void stopReading()
    {
        m_reader.request_stop();
        if (m_reader.joinable())
            m_reader.join();
    }
    void shutDown()
    {
        stopReading();
        if (m_starter.joinable())
            m_starter.join();
        m_node.shutDown();
    }

    bool hasParent() const { return m_node.client->hasParent(); }
    uint16_t depth() const { return m_node.values.depth.load(); }
    uint8_t fullChildrenAllowed() const { return m_node.values.maxFullChildren.load(); }
    uint32_t bandwidthBitsPerSecond() const { return m_node.values.bandwidthBitsPerSecond.load(); }
    int errorCode() const { return m_node.host.errorCode(); }
    bool startFailed() const { return m_startFailed; }
    std::optional<uint64_t> parentAfterUs() const { return m_parentAfterUs; }
    uint32_t parentChanges() const { return m_parentChanges; }
    uint32_t requestsBeforeParent() const { return m_requestsBeforeParent; }
    uint32_t failedBeforeParent() const { return m_failedBeforeParent; }
    const std::vector<Arrival>& arrivals() const { return m_arrivals; }

private:
    void readStream(const std::stop_token& stop)
    {
        StreamHistory& history = m_node.history;
        int reader = -1;
        uint32_t last = 0;
        while (!stop.stop_requested()) {
            if (reader < 0) {
                if (std::optional<int> r = history.allocateReader()) {
                    reader = *r;
                    if (last)
                        history.position(reader, last);
                }
            }
            while (reader >= 0) {
                StreamHistory::ReadResult read = history.read(reader);
                if (read.status == StreamHistory::ReadResult::Status::Failed) {
                    // Overtaken by the ring or cleared: a new reader goes on after the last message read.
                    history.releaseReader(reader);
                    reader = -1;
                    break;
                }
                if (read.status == StreamHistory::ReadResult::Status::NothingYet)
                    break;
                last = read.number;
                const uint64_t readUs = nowUs();
                if (auto stamp = trvserver::SyntheticShow::readStamp(*read.body))
                    m_arrivals.push_back({stamp->sequence, depth(), stamp->madeUs, readUs});
            }
            history.waitForNewest(last + 1, kReaderWakeMs);
        }
        if (reader >= 0)
            history.releaseReader(reader);
    }

    const std::string m_ip;
    test::TreeNode m_node;
    std::vector<Arrival> m_arrivals;  // the reader thread's until it ends
    std::atomic<bool> m_startFailed{false};
    // The measuring thread's.
    std::optional<uint64_t> m_parentAfterUs;
    NetAddress m_lastParent;
    uint32_t m_parentChanges = 0;
    uint32_t m_requestsBeforeParent = 0;
    uint32_t m_failedBeforeParent = 0;
    // Last, so that they end before the node goes.
    std::jthread m_starter;
    std::jthread m_reader;
};

// Per-level figures of the window.
struct Level {
    uint16_t depth = 0;
    size_t samples = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
    double addedMs = 0;  // median over the median of the level above
};

// How the viewers that end at one level joined.
struct JoinLevel {
    uint16_t depth = 0;
    int viewers = 0;
    double medianS = 0;  // to the first parent, from the starts
    double slowestS = 0;
    double requests = 0;  // PARENT_REQUESTs before the first parent, on average
    double failedConnects = 0;
};

// The window's numbered messages and who holds them.
struct Delivery {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t messages = 0;
    uint32_t heldByEvery = 0;
    uint64_t viewerMessagesHeld = 0;
    uint32_t worstViewer = 0;
};

// Everything one run measured.
struct Figures {
    int viewers = 0;
    uint32_t bitrateKbps = 0;
    uint32_t seconds = 0;
    uint8_t rateUnit = 0;
    uint32_t streamRate = 0;
    pid_t serverPid = -1;
    bool allJoined = false;
    double joinS = 0;
    std::vector<uint64_t> parentAfterUs;  // of each viewer that found one
    std::map<uint8_t, int> fullChildrenAllowed;
    uint32_t lowestBandwidth = 0;
    std::map<uint16_t, int> depthsAtJoin;
    std::map<uint16_t, int> depthsAtEnd;
    int withParentAtEnd = 0;
    std::vector<JoinLevel> joining;
    std::vector<Level> levels;
    Delivery delivery;
    uint32_t parentChanges = 0;
    int viewersWithError = 0;
    double runS = 0;
    double cpuRun = 0;
    double cpuWindow = 0;
    double serverCpuLife = 0;
    double serverCpuWindow = 0;
    double rssBefore = 0;
    double rssAfterJoin = 0;
    double rssAtEnd = 0;
    std::optional<int> serverExit;

    double share(double part, double whole) const { return whole > 0 ? part / whole : 0.0; }
    double heldByEveryShare() const { return share(delivery.heldByEvery, delivery.messages); }
    double viewerMessageShare() const { return share(double(delivery.viewerMessagesHeld), double(delivery.messages) * viewers); }
    double worstViewerShare() const { return share(delivery.worstViewer, delivery.messages); }
    double cpuWindowMsPerViewerSecond() const { return 1000 * cpuWindow / (double(viewers) * seconds); }
    double kilobytesPerViewer(double rss) const { return (rss - rssBefore) / viewers / 1000; }
};

class Bench {
public:
    explicit Bench(Options options)
        : m_options(std::move(options))
    {
    }
    // The exit code: 0 after a run, 1 when the server could not be run or the JSON not written.
    int run();

private:
    bool measure(Figures& f);
    // Watches parents until `done` holds or the clock reaches `untilUs`; whether `done` held.
    bool watchUntil(uint64_t untilUs, const std::function<bool()>& done);
    int withParent() const;
    std::map<uint16_t, int> depthCounts() const;
    std::vector<JoinLevel> joinByLevel() const;
    std::vector<Level> levels(uint32_t first, uint32_t last) const;
    Delivery delivery(uint64_t windowStartUs, uint64_t windowEndUs) const;

    Options m_options;
    ServerRun m_server;
    std::vector<std::unique_ptr<Viewer>> m_viewers;
    uint64_t m_startUs = 0;
};

bool Bench::watchUntil(uint64_t untilUs, const std::function<bool()>& done)
{
    for (;;) {
        const uint64_t now = nowUs();
        for (auto& v : m_viewers)
            v->watch(now - m_startUs);
        if (done && done())
            return true;
        if (now >= untilUs || s_interrupted)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchSpacingMs));
    }
}

int Bench::withParent() const
{
    return static_cast<int>(std::count_if(m_viewers.begin(), m_viewers.end(), [](auto& v) { return v->hasParent(); }));
}

std::map<uint16_t, int> Bench::depthCounts() const
{
    // Depth 0 under a parent: connected, but the parent's identity call has not told it its depth yet.
    std::map<uint16_t, int> counts;
    for (auto& v : m_viewers)
        if (v->hasParent())
            ++counts[v->depth()];
    return counts;
}

std::vector<JoinLevel> Bench::joinByLevel() const
{
    std::map<uint16_t, std::vector<const Viewer*>> byDepth;
    for (auto& v : m_viewers)
        if (v->hasParent() && v->parentAfterUs())
            byDepth[v->depth()].push_back(v.get());
    std::vector<JoinLevel> out;
    for (auto& [depth, viewers] : byDepth) {
        JoinLevel l;
        l.depth = depth;
        l.viewers = static_cast<int>(viewers.size());
        std::vector<uint64_t> us;
        for (const Viewer* v : viewers) {
            us.push_back(*v->parentAfterUs());
            l.requests += v->requestsBeforeParent();
            l.failedConnects += v->failedBeforeParent();
        }
        l.slowestS = static_cast<double>(*std::max_element(us.begin(), us.end())) / 1e6;
        l.medianS = percentile(us, 0.5) / 1e6;
        l.requests /= l.viewers;
        l.failedConnects /= l.viewers;
        out.push_back(l);
    }
    return out;
}

std::vector<Level> Bench::levels(uint32_t first, uint32_t last) const
{
    std::map<uint16_t, std::vector<uint64_t>> delays;
    for (auto& v : m_viewers)
        for (const Arrival& a : v->arrivals())
            if (a.sequence >= first && a.sequence <= last && a.depth > 0)
                delays[a.depth].push_back(a.readUs > a.madeUs ? a.readUs - a.madeUs : 0);
    std::vector<Level> out;
    double medianAbove = 0;  // the producer's own
    for (auto& [depth, us] : delays) {
        Level l;
        l.depth = depth;
        l.samples = us.size();
        l.maxMs = static_cast<double>(*std::max_element(us.begin(), us.end())) / 1000;
        l.medianMs = percentile(us, 0.5) / 1000;
        l.p95Ms = percentile(us, 0.95) / 1000;
        l.addedMs = l.medianMs - medianAbove;
        medianAbove = l.medianMs;
        out.push_back(l);
    }
    return out;
}

Delivery Bench::delivery(uint64_t windowStartUs, uint64_t windowEndUs) const
{
    // The numbered messages made in the window, by their stamps: every viewer should hold each of them.
    Delivery d;
    d.first = UINT32_MAX;
    for (auto& v : m_viewers)
        for (const Arrival& a : v->arrivals())
            if (a.madeUs >= windowStartUs && a.madeUs < windowEndUs) {
                d.first = std::min(d.first, a.sequence);
                d.last = std::max(d.last, a.sequence);
            }
    if (d.last < d.first)
        return {};
    d.messages = d.last - d.first + 1;
    std::vector<uint32_t> heldBy(d.messages, 0);
    d.worstViewer = d.messages;
    for (auto& v : m_viewers) {
        std::vector<bool> held(d.messages, false);
        for (const Arrival& a : v->arrivals())
            if (a.sequence >= d.first && a.sequence <= d.last)
                held[a.sequence - d.first] = true;
        const uint32_t count = static_cast<uint32_t>(std::count(held.begin(), held.end(), true));
        for (uint32_t k = 0; k < d.messages; ++k)
            heldBy[k] += held[k] ? 1 : 0;
        d.viewerMessagesHeld += count;
        d.worstViewer = std::min(d.worstViewer, count);
    }
    d.heldByEvery = static_cast<uint32_t>(std::count(heldBy.begin(), heldBy.end(), m_viewers.size()));
    return d;
}

bool Bench::measure(Figures& f)
{
    const int n = m_options.viewers;
    f.viewers = n;
    f.bitrateKbps = m_options.bitrateKbps;
    f.seconds = m_options.seconds;
    f.rateUnit = rateUnitFor(m_options.bitrateKbps);
    f.streamRate = uint32_t{f.rateUnit} * 8192;
    const double guardSeconds = (kJoinGuardUs + kSettleUs + kGraceUs) / 1e6 + m_options.seconds + 60;
    std::string why;
    const std::vector<std::string> serverArgs{
        "--server-address", kServerEndpoint, "--producer-address", kProducerEndpoint, "--rate-unit",
        std::to_string(f.rateUnit), "--bitrate", std::to_string(m_options.bitrateKbps), "--message-bytes",
        std::to_string(kMessageBytes), "--run-seconds", std::to_string(static_cast<uint64_t>(guardSeconds))};
    if (!m_server.start(TREVOLAN_SERVER_PROGRAM, serverArgs, why)) {
        std::fprintf(stderr, "bench_tree: %s\n", why.c_str());
        return false;
    }
    f.serverPid = m_server.pid();
    std::optional<ShowEntry> entry = decodeEntry(m_server.keyText(), why);
    if (!entry) {
        std::fprintf(stderr, "bench_tree: %s\n", why.c_str());
        return false;
    }

    // The join: every viewer starts at once, each on its own thread.
    f.rssBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    for (int i = 0; i < n; ++i)
        m_viewers.push_back(std::make_unique<Viewer>(i, *entry));
    m_startUs = nowUs();
    for (auto& v : m_viewers)
        v->start();
    f.allJoined = watchUntil(m_startUs + kJoinGuardUs, [&] { return withParent() == n; });
    f.joinS = (nowUs() - m_startUs) / 1e6;
    f.rssAfterJoin = residentBytes();
    f.depthsAtJoin = depthCounts();
    f.lowestBandwidth = UINT32_MAX;
    for (auto& v : m_viewers) {
        if (v->parentAfterUs())
            f.parentAfterUs.push_back(*v->parentAfterUs());
        ++f.fullChildrenAllowed[v->fullChildrenAllowed()];
        f.lowestBandwidth = std::min(f.lowestBandwidth, v->bandwidthBitsPerSecond());
    }
    if (s_interrupted)
        return false;
    std::fprintf(stderr, "  %d of %d joined after %.1f s; measuring for %u s\n", withParent(), n, f.joinS,
                 static_cast<unsigned>(kSettleUs / 1'000'000 + m_options.seconds + kGraceUs / 1'000'000));

    // The window, after the tree has settled, and a grace for its last messages.
    watchUntil(nowUs() + kSettleUs, {});
    const uint64_t windowStartUs = nowUs();
    const double cpuWindowStart = cpuSeconds();
    const double serverCpuWindowStart = m_server.cpuSeconds();
    watchUntil(windowStartUs + uint64_t{m_options.seconds} * 1'000'000, {});
    const uint64_t windowEndUs = nowUs();
    f.cpuWindow = cpuSeconds() - cpuWindowStart;
    f.serverCpuWindow = m_server.cpuSeconds() - serverCpuWindowStart;
    watchUntil(windowEndUs + kGraceUs, {});
    if (s_interrupted)
        return false;
    f.cpuRun = cpuSeconds() - cpuBefore;
    f.runS = (nowUs() - m_startUs) / 1e6;
    f.serverCpuLife = m_server.cpuSeconds();
    f.rssAtEnd = residentBytes();
    for (auto& v : m_viewers)
        v->stopReading();
    f.depthsAtEnd = depthCounts();
    f.withParentAtEnd = withParent();
    f.joining = joinByLevel();
    f.delivery = delivery(windowStartUs, windowEndUs);
    f.levels = levels(f.delivery.first, f.delivery.last);
    for (auto& v : m_viewers) {
        f.parentChanges += v->parentChanges();
        f.viewersWithError += v->errorCode() != 0 || v->startFailed() ? 1 : 0;
    }

    for (auto& v : m_viewers)
        v->shutDown();
    f.serverExit = m_server.stop();
    return true;
}

void printDepths(const char* when, const std::map<uint16_t, int>& counts)
{
    std::printf("depth %s: max %u; viewers per level:", when, counts.empty() ? 0u : unsigned{counts.rbegin()->first});
    for (const auto& [depth, count] : counts)
        std::printf(depth ? " L%u %d" : " not yet told (L%u) %d", depth, count);
    std::printf("\n");
}

void printFigures(const Figures& f)
{
    std::printf("Relay tree on real sockets: %d viewers in this process (127.0.16.%d and up, each its own network "
                "thread), trevolan-server (pid %d) on %s, producer %s feeding 2 full children; %u-byte messages "
                "at %u kbit/s; rate unit %u, R = %u bit/s (%.1f %% above the stream)\n\n",
                f.viewers, kFirstViewerOctet, static_cast<int>(f.serverPid), kServerEndpoint, kProducerEndpoint,
                kMessageBytes, f.bitrateKbps, f.rateUnit, f.streamRate,
                100.0 * (f.streamRate / (f.bitrateKbps * 1000.0) - 1));
    std::vector<uint64_t> each = f.parentAfterUs;
    const double slowest = each.empty() ? 0 : static_cast<double>(*std::max_element(each.begin(), each.end())) / 1e6;
    if (f.allJoined)
        std::printf("all %d have a parent %.2f s after the starts (each viewer's first parent: median %.2f s, "
                    "slowest %.2f s)\n", f.viewers, f.joinS, percentile(each, 0.5) / 1e6, slowest);
    else
        std::printf("NOT ALL JOINED: %zu of %d found a parent within %.0f s\n", each.size(), f.viewers, f.joinS);
    std::printf("full children allowed by the probed bandwidth:");
    for (const auto& [children, count] : f.fullChildrenAllowed)
        std::printf(" %u for %d viewers;", children, count);
    std::printf(" the lowest bandwidth probed %.1f Mbit/s\n", f.lowestBandwidth / 1e6);
    printDepths("at the join", f.depthsAtJoin);
    printDepths("at the end", f.depthsAtEnd);

    std::printf("\nHow the viewers of each level (at the end) joined: their first parent after the starts, and the "
                "PARENT_REQUESTs and failed connects before it, on average:\n\n");
    std::printf("| level | viewers | median s | slowest s | parent requests | failed connects |\n");
    std::printf("|-------|---------|----------|-----------|-----------------|-----------------|\n");
    for (const JoinLevel& l : f.joining)
        std::printf("| %5u | %7d | %8.2f | %9.2f | %15.1f | %15.1f |\n", l.depth, l.viewers, l.medianS, l.slowestS,
                    l.requests, l.failedConnects);

    const Delivery& d = f.delivery;
    std::printf("\nwindow: messages %u to %u, made over %u s from 2 s after the join; %.0f s more for the last\n", d.first,
                d.last, f.seconds, kGraceUs / 1e6);
    std::printf("\nDelay from the producer's stamp to a viewer's reader, for the window's messages, by the level the "
                "viewer stood at (ms):\n\n");
    std::printf("| level | samples | median | 95th pct | max    | median added by the level |\n");
    std::printf("|-------|---------|--------|----------|--------|---------------------------|\n");
    for (const Level& l : f.levels)
        std::printf("| %5u | %7zu | %6.1f | %8.1f | %6.1f | %25.1f |\n", l.depth, l.samples, l.medianMs, l.p95Ms,
                    l.maxMs, l.addedMs);

    std::printf("\ndelivered: %u of %u window messages (%.2f %%) held by every viewer; %.3f %% of viewer-messages "
                "held; the worst viewer held %u (%.2f %%); parent changes over the run: %u; viewers with an error: "
                "%d; with a parent at the end: %d\n",
                d.heldByEvery, d.messages, 100 * f.heldByEveryShare(), 100 * f.viewerMessageShare(), d.worstViewer,
                100 * f.worstViewerShare(), f.parentChanges, f.viewersWithError, f.withParentAtEnd);
    std::printf("CPU: this process %.1f s over the run (%.1f s), %.3f s per viewer; in the window %.2f s, %.2f ms "
                "per viewer-second; the server %.2f s over its life, %.2f s in the window\n",
                f.cpuRun, f.runS, f.cpuRun / f.viewers, f.cpuWindow, f.cpuWindowMsPerViewerSecond(), f.serverCpuLife,
                f.serverCpuWindow);
    // Each viewer's history keeps up to 2048 messages of its own: it fills for 2048 message spacings after
    // its join (33 s at 500 kbit/s), so the figure at the end is the larger one.
    std::printf("memory: resident %.1f MB before the viewers, %.1f MB after the join: %.0f kB per viewer; %.1f MB "
                "at the end: %.0f kB per viewer\n",
                f.rssBefore / 1e6, f.rssAfterJoin / 1e6, f.kilobytesPerViewer(f.rssAfterJoin), f.rssAtEnd / 1e6,
                f.kilobytesPerViewer(f.rssAtEnd));
    if (f.serverExit != 0)
        std::printf("the server did not end cleanly on SIGTERM (%s)\n",
                    f.serverExit ? ("exit " + std::to_string(*f.serverExit)).c_str() : "killed after the guard");
}

nlohmann::ordered_json depthJson(const std::map<uint16_t, int>& counts)
{
    nlohmann::ordered_json d;
    d["max"] = counts.empty() ? 0 : counts.rbegin()->first;
    d["per_level"] = nlohmann::ordered_json::object();
    for (const auto& [depth, count] : counts)
        d["per_level"][std::to_string(depth)] = count;
    return d;
}

bool writeJson(const Figures& f, const std::string& path)
{
    std::vector<uint64_t> each = f.parentAfterUs;
    nlohmann::ordered_json j;
    j["viewers"] = f.viewers;
    j["bitrate_kbps"] = f.bitrateKbps;
    j["message_bytes"] = kMessageBytes;
    j["rate_unit"] = f.rateUnit;
    j["stream_rate_bps"] = f.streamRate;
    j["seconds"] = f.seconds;
    j["joined"] = each.size();
    j["join_seconds"] = f.allJoined ? nlohmann::ordered_json(f.joinS) : nlohmann::ordered_json(nullptr);
    j["join_per_viewer_seconds"] = {
        {"median", percentile(each, 0.5) / 1e6},
        {"slowest", each.empty() ? 0 : static_cast<double>(*std::max_element(each.begin(), each.end())) / 1e6}};
    j["depth_at_join"] = depthJson(f.depthsAtJoin);
    j["depth_at_end"] = depthJson(f.depthsAtEnd);
    j["joining"] = nlohmann::ordered_json::array();
    for (const JoinLevel& l : f.joining)
        j["joining"].push_back({{"level", l.depth}, {"viewers", l.viewers}, {"median_s", l.medianS},
                                {"slowest_s", l.slowestS}, {"parent_requests_mean", l.requests},
                                {"failed_connects_mean", l.failedConnects}});
    j["levels"] = nlohmann::ordered_json::array();
    for (const Level& l : f.levels)
        j["levels"].push_back({{"level", l.depth}, {"samples", l.samples}, {"median_ms", l.medianMs},
                               {"p95_ms", l.p95Ms}, {"max_ms", l.maxMs}, {"added_median_ms", l.addedMs}});
    const Delivery& d = f.delivery;
    j["window"] = {{"first", d.first}, {"last", d.last}, {"messages", d.messages},
                   {"held_by_every_viewer", d.heldByEvery}, {"fraction_held_by_every_viewer", f.heldByEveryShare()},
                   {"fraction_of_viewer_messages", f.viewerMessageShare()},
                   {"worst_viewer_fraction", f.worstViewerShare()}};
    j["parent_changes"] = f.parentChanges;
    j["viewers_with_error"] = f.viewersWithError;
    j["cpu"] = {{"run_seconds", f.runS}, {"bench_seconds", f.cpuRun}, {"bench_seconds_per_viewer", f.cpuRun / f.viewers},
                {"bench_window_ms_per_viewer_second", f.cpuWindowMsPerViewerSecond()},
                {"server_seconds", f.serverCpuLife}, {"server_window_seconds", f.serverCpuWindow}};
    j["memory"] = {{"rss_before_bytes", f.rssBefore}, {"rss_after_join_bytes", f.rssAfterJoin},
                   {"per_viewer_bytes", f.kilobytesPerViewer(f.rssAfterJoin) * 1000}, {"rss_at_end_bytes", f.rssAtEnd},
                   {"per_viewer_bytes_at_end", f.kilobytesPerViewer(f.rssAtEnd) * 1000}};
    j["server_exit"] = f.serverExit ? nlohmann::ordered_json(*f.serverExit) : nlohmann::ordered_json(nullptr);
    std::ofstream out(path, std::ios::trunc);
    out << j.dump(2) << '\n';
    return static_cast<bool>(out);
}

int Bench::run()
{
    Figures figures;
    if (!measure(figures)) {
        if (s_interrupted)
            std::fprintf(stderr, "bench_tree: interrupted\n");
        return 1;
    }
    printFigures(figures);
    if (!m_options.jsonPath.empty() && !writeJson(figures, m_options.jsonPath)) {
        std::fprintf(stderr, "bench_tree: cannot write %s\n", m_options.jsonPath.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (std::optional<int> exitCode = parseOptions(argc, argv, options))
        return *exitCode;
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) { s_interrupted = 1; };
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    return Bench(options).run();
}
