#include "net/PortMapper.h"
#include "net/support/TreeTestbed.h"
#include "session/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The port mapper's rules against a scripted gateway device, and the tree client's use of it. The real device
// (miniupnpc against miniupnpd) has tests of its own.
namespace trv::test {
namespace {

// What a scripted device holds and was asked; shared by the finder and the devices it hands out.
struct DeviceState {
    std::mutex mutex;
    bool present = true;
    bool refuseAdd = false;
    std::map<uint16_t, GatewayMapping> mappings;  // UDP only
    std::vector<std::string> calls;
    int searches = 0;
    bool cancelled = false;
    std::string searchedType;
    std::string searchedFrom;
    // Search number `gateAtSearch` (from 1) waits for the gate: a test holds that search running.
    int gateAtSearch = 0;
    std::shared_future<void> searchGate;
    // Called by every cancel(), outside the lock.
    std::function<void()> onCancel;
};

class ScriptedGateway final : public Gateway {
public:
    explicit ScriptedGateway(std::shared_ptr<DeviceState> state)
        : m_state(std::move(state))
    {
    }
    bool hasMapping(uint16_t port, const std::string& protocol) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back("has " + std::to_string(port) + " " + protocol);
        return m_state->present && protocol == "UDP" && m_state->mappings.count(port) != 0;
    }
    bool addMapping(const GatewayMapping& m) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back("add " + std::to_string(m.externalPort) + " " + m.protocol);
        if (!m_state->present || m_state->refuseAdd)
            return false;
        m_state->mappings[m.externalPort] = m;
        return true;
    }
    bool removeMapping(uint16_t port, const std::string& protocol) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls.push_back("remove " + std::to_string(port) + " " + protocol);
        return m_state->present && m_state->mappings.erase(port) != 0;
    }
    std::string externalAddress() override { return "11.22.33.1"; }

private:
    std::shared_ptr<DeviceState> m_state;
};

class ScriptedFinder final : public GatewayFinder {
public:
    explicit ScriptedFinder(std::shared_ptr<DeviceState> state)
        : m_state(std::move(state))
    {
    }
    std::unique_ptr<Gateway> find(const std::string& type, const std::string& localIp) override
    {
        std::shared_future<void> gate;
        {
            std::lock_guard lock(m_state->mutex);
            ++m_state->searches;
            m_state->searchedType = type;
            m_state->searchedFrom = localIp;
            if (m_state->searches == m_state->gateAtSearch)
                gate = m_state->searchGate;
        }
        if (gate.valid())
            gate.wait();
        std::lock_guard lock(m_state->mutex);
        return m_state->present ? std::make_unique<ScriptedGateway>(m_state) : nullptr;
    }
    void cancel() override
    {
        std::function<void()> onCancel;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->cancelled = true;
            onCancel = m_state->onCancel;
        }
        if (onCancel)
            onCancel();
    }

private:
    std::shared_ptr<DeviceState> m_state;
};

class PortMapperTest : public ::testing::Test {
protected:
    std::shared_ptr<DeviceState> device = std::make_shared<DeviceState>();
    std::shared_ptr<ScriptedFinder> finder = std::make_shared<ScriptedFinder>(device);

    std::vector<std::string> calls()
    {
        std::lock_guard lock(device->mutex);
        return device->calls;
    }
    // Holds the first search until someone cancels it, so a test can end the search while it runs.
    void holdSearchUntilCancelled()
    {
        std::lock_guard lock(device->mutex);
        device->gateAtSearch = 1;
        device->searchGate = m_gate.get_future().share();
        device->onCancel = [this] { std::call_once(m_opened, [this] { m_gate.set_value(); }); };
    }

private:
    std::promise<void> m_gate;
    std::once_flag m_opened;
};

TEST_F(PortMapperTest, AMappingIsTheViewersPortForwardedToItAndRemovedWhenTheMapperEnds)
{
    {
        PortMapper mapper(finder);
        EXPECT_TRUE(mapper.addMapping(40125, "10.77.0.2", {}));
        EXPECT_EQ(mapper.mappedPort(), 40125);
        ASSERT_EQ(device->mappings.count(40125), 1u);
        const GatewayMapping& m = device->mappings[40125];
        EXPECT_EQ(m.protocol, "UDP");
        EXPECT_EQ(m.internalPort, 40125);
        EXPECT_EQ(m.internalClient, "10.77.0.2");
        EXPECT_TRUE(m.enabled);
        EXPECT_EQ(m.description, "trevolan mapping");
        EXPECT_EQ(device->searchedType, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
        EXPECT_EQ(device->searchedFrom, "10.77.0.2");
    }
    EXPECT_TRUE(device->mappings.empty());
    EXPECT_EQ(calls(), (std::vector<std::string>{"has 40125 UDP", "add 40125 UDP", "remove 40125 UDP"}));
}

TEST_F(PortMapperTest, APortTheGatewayForwardsAlreadyIsLeftAloneAndNotRemoved)
{
    device->mappings[40125] = {40125, "UDP", 40125, "10.77.0.9", true, "someone else's"};
    {
        PortMapper mapper(finder);
        EXPECT_FALSE(mapper.addMapping(40125, "10.77.0.2", [](bool) { ADD_FAILURE() << "no search expected"; }));
        EXPECT_FALSE(mapper.mapped());
    }
    ASSERT_EQ(device->mappings.count(40125), 1u);
    EXPECT_EQ(device->mappings[40125].internalClient, "10.77.0.9");
    EXPECT_EQ(calls(), std::vector<std::string>{"has 40125 UDP"});
}

TEST_F(PortMapperTest, NothingIsAskedForWithoutAPortOrAnAddress)
{
    PortMapper mapper(finder);
    EXPECT_FALSE(mapper.addMapping(0, "10.77.0.2", {}));
    EXPECT_FALSE(mapper.addMapping(40125, "", {}));
    EXPECT_EQ(device->searches, 0);
    EXPECT_TRUE(calls().empty());
}

// A failure with a callback starts a search, whose answer reaches the callback on the search thread; the
// callback may ask the gateway again from there (waiting for the search's end there would never end).
TEST_F(PortMapperTest, AFailedMappingSearchesAndTheCallbackCanMapFromTheSearchThread)
{
    struct Case {
        const char* name;
        bool present;
        bool refuseAdd;
        bool found;
        bool mappedInCallback;
    };
    for (const Case& c : {Case{"no gateway", false, false, false, false},
                          Case{"a gateway that refuses", true, true, true, false}}) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<DeviceState>();
        device->present = c.present;
        device->refuseAdd = c.refuseAdd;
        finder = std::make_shared<ScriptedFinder>(device);
        PortMapper mapper(finder);
        std::promise<std::pair<bool, bool>> answered;
        EXPECT_FALSE(mapper.addMapping(40125, "10.77.0.2", [&](bool found) {
            bool mappedAgain = found && mapper.addMapping(40125, "10.77.0.2", {});
            answered.set_value({found, mappedAgain});
        }));
        auto [found, mapped] = answered.get_future().get();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(mapped, c.mappedInCallback);
        mapper.removeMapping();  // waits for the search to end
        EXPECT_FALSE(mapper.searching());
    }
}

// The gateway appears between the first try and the search: the callback maps, and teardown removes it.
TEST_F(PortMapperTest, TheSearchFindsAGatewayThatTheFirstTryMissed)
{
    device->present = false;
    PortMapper mapper(finder);
    std::promise<bool> mapped;
    std::promise<void> gate;
    {
        std::lock_guard lock(device->mutex);
        device->gateAtSearch = 2;  // the first is the try's own
        device->searchGate = gate.get_future().share();
    }
    EXPECT_FALSE(mapper.addMapping(40125, "10.77.0.2",
                                   [&](bool found) { mapped.set_value(found && mapper.addMapping(40125, "10.77.0.2", {})); }));
    {
        std::lock_guard lock(device->mutex);
        device->present = true;
    }
    gate.set_value();
    EXPECT_TRUE(mapped.get_future().get());
    mapper.removeMapping();
    EXPECT_TRUE(device->mappings.empty());
    EXPECT_EQ(calls().back(), "remove 40125 UDP");
}

// Ending while the search runs asks it to stop and waits for it, never killing it; a device it still finds gets
// no new forwarding from the callback, so the end need not remove one.
TEST_F(PortMapperTest, EndStopsARunningSearchWaitsForItAndAddsNothingMore)
{
    // The search goes on only once the end has begun: the end must wait for it.
    holdSearchUntilCancelled();
    auto mapper = std::make_unique<PortMapper>(finder);
    std::promise<std::pair<bool, bool>> answered;
    ASSERT_TRUE(mapper->startSearch("10.77.0.2", [&](bool found) {
        answered.set_value({found, found && mapper->addMapping(40125, "10.77.0.2", {})});
    }));
    EXPECT_FALSE(mapper->startSearch("10.77.0.2", {})) << "one search at a time";
    mapper->end();
    auto [found, mapped] = answered.get_future().get();
    EXPECT_TRUE(found);
    EXPECT_FALSE(mapped);
    EXPECT_FALSE(mapper->searching());
    EXPECT_TRUE(device->cancelled);
    EXPECT_TRUE(calls().empty());
    mapper.reset();
    EXPECT_TRUE(device->mappings.empty());
}

// The tree client at the end of its start: a gateway found means a forwarding and a second HELLO; none found
// means the one HELLO after the search, so that the server tests reachability again.
class TreeClientMapping : public PortMapperTest {
protected:
    plat::ScopedManualClock clock;
    FakeDatagramNetwork network{*clock};
    NetAddress serverAddress{40100, 0x0A0000FE};
    FakeDatagramNetwork::Endpoint& serverEndpoint = network.addEndpoint(serverAddress);
    TreeNode node{{40125, 0x0A4D0002}, serverAddress, NodeRole::Viewer};

    void SetUp() override
    {
        ASSERT_TRUE(network.attach(node.manager, *node.client, node.address));
        node.values.publicAddress.store({40125, 0x0B162101});
        node.values.gatewayIp = 0x0A4D0001;
    }
    void TearDown() override { network.detach(node.manager); }

    int hellosAtServer() { return static_cast<int>(drainControl(serverEndpoint, ControlCode::HELLO).size()); }
};

TEST_F(TreeClientMapping, AFoundGatewayForwardsThePortAndHelloFollows)
{
    node.client->startPortMapping(finder);
    node.client->awaitGatewaySearch();
    EXPECT_EQ(node.client->mappedPort(), 40125);
    node.client->endPortMapping();  // removes the forwarding
    EXPECT_EQ(hellosAtServer(), 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"has 40125 UDP", "add 40125 UDP", "remove 40125 UDP"}));
    EXPECT_EQ(device->searchedFrom, "10.77.0.2");
}

// The show ends while the search runs (held until it is cancelled): the transport's stop ends the search
// before it closes and rekeys the endpoint, so the search's HELLOs go out before the stop returns, never later.
TEST_F(TreeClientMapping, TheTransportsStopEndsARunningSearchBeforeTheEndpointCloses)
{
    holdSearchUntilCancelled();
    node.host.raiseError(static_cast<int>(ErrorCode::ShowFinished));  // nothing left for the farewell to report
    ASSERT_TRUE(node.client->startPortMapping(finder));
    node.manager.stop(Quiet::No);
    node.down = true;
    EXPECT_EQ(hellosAtServer(), 1) << "the search's HELLO, and no forwarding once the end began";
    EXPECT_TRUE(calls().empty());
    node.client->endPortMapping();
    EXPECT_EQ(hellosAtServer(), 0) << "nothing is sent once the transport has stopped";
}

TEST_F(TreeClientMapping, WithoutAGatewayOnlyHelloIsSent)
{
    device->present = false;
    node.client->startPortMapping(finder);
    node.client->awaitGatewaySearch();
    node.client->endPortMapping();
    EXPECT_EQ(device->searches, 1);
    EXPECT_EQ(hellosAtServer(), 1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(TreeClientMapping, NoSearchForAReachableNodeOrOneWithoutAGatewayOrAFinder)
{
    struct Case {
        const char* name;
        bool reachable;
        uint32_t gateway;
        bool withFinder;
    };
    for (const Case& c : {Case{"reachable", true, 0x0A4D0001, true}, Case{"no default gateway", false, 0, true},
                          Case{"no finder", false, 0x0A4D0001, false}}) {
        SCOPED_TRACE(c.name);
        node.values.reachable = c.reachable;
        node.values.gatewayIp = c.gateway;
        node.client->startPortMapping(c.withFinder ? finder : nullptr);
        node.client->endPortMapping();
        EXPECT_EQ(device->searches, 0);
        EXPECT_EQ(hellosAtServer(), 0);
    }
}

}  // namespace
}  // namespace trv::test
