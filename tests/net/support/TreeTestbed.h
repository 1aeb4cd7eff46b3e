#pragma once

#include "net/DatagramFaultShim.h"
#include "net/NodeValues.h"
#include "net/PacketCipher.h"
#include "net/StreamClock.h"
#include "net/StreamHistory.h"
#include "net/TransportManager.h"
#include "net/TreeClient.h"
#include "net/TreeHost.h"
#include "net/support/FakeDatagramNetwork.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trv::test {

inline constexpr uint32_t kTestShowId = 4711;
inline constexpr uint8_t kTestRateUnit = 32;  // 262144 bit/s

std::string treeControlKey();

// The parts above the tree, as far as a node under test needs them: errors are recorded.
class RecordingTreeHost : public TreeHost {
public:
    void raiseError(int code) override
    {
        int none = 0;
        m_error.compare_exchange_strong(none, code);
    }
    int errorCode() const override { return m_error.load(); }

private:
    std::atomic<int> m_error{0};
};

// What a stream server does for the tree, scripted: answers PARENT_REQUEST with a TREE_INFO of nodes that
// have room, acknowledges TREE_STATUS with CLOCK_SYNC, and counts the rest. It never carries the stream.
class ScriptedStreamServer {
public:
    static constexpr uint32_t kProbeBandwidthBitsPerSecond = 10'000'000;
    struct Known {
        NetAddress local;
        bool root = false;
        bool hasParent = false;
        uint8_t freeFull = 0;
        uint16_t depth = 0;
        uint32_t newestHistoryNumber = 0;
        uint32_t lastHeardMs = 0;
    };

    // `rateUnit` goes into every TREE_INFO: it fixes each node's stream rate and child limits.
    ScriptedStreamServer(DatagramSocket& socket, NetAddress address, uint8_t rateUnit = kTestRateUnit);
    // Reads and answers every waiting datagram; whether there was one.
    bool step();
    void markRoot(const NetAddress& local);
    // Ends the show for a node, as the server's error datagram does.
    void sendErrorNotice(const NetAddress& to, uint32_t errorNumber);
    void forget(const NetAddress& local);

    NetAddress address() const { return m_address; }
    const std::map<uint64_t, Known>& known() const { return m_known; }
    std::map<ControlCode, int> received;

private:
    void answerProbe(std::span<const uint8_t> payload, const NetAddress& from);
    void answerParentRequest(const NetAddress& from);
    void noteStatus(std::span<const uint8_t> payload, const NetAddress& from);
    void sendEnciphered(std::vector<uint8_t> datagram, const NetAddress& to);

    DatagramSocket& m_socket;
    NetAddress m_address;
    PacketCipher m_cipher;
    uint8_t m_rateUnit;
    std::map<uint64_t, Known> m_known;  // by local address
    uint32_t m_rotation = 0;
};

// One node: transport, values, history, clock, host and tree client, set up for the test show. Its bandwidth
// is twice the stream rate of `rateUnit`, room for two full children.
struct TreeNode {
    TreeNode(NetAddress address, NetAddress server, NodeRole role, uint8_t rateUnit = kTestRateUnit);
    ~TreeNode();
    // Stops the transport; links close and retire.
    void shutDown();

    NetAddress address;
    TransportManager manager{treeControlKey()};
    NodeValues values;
    StreamHistory history{{2048, 255}};
    StreamClock clock;
    RecordingTreeHost host;
    std::unique_ptr<TreeClient> client;
    bool down = false;
};

// The control datagrams waiting at `endpoint`, deciphered with the tree's control key, whose code is `code`;
// the others are read and dropped.
std::vector<std::vector<uint8_t>> drainControl(FakeDatagramNetwork::Endpoint& endpoint, ControlCode code);

// Whether `history` holds exactly 1..newest, in order.
bool holdsEveryMessage(StreamHistory& history, uint32_t newest);

}  // namespace trv::test
