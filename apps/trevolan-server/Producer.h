#pragma once

#include "SyntheticShow.h"
#include "ShowMedia.h"
#include "net/DatagramFaultShim.h"
#include "net/NodeValues.h"
#include "net/StreamClock.h"
#include "net/StreamHistory.h"
#include "net/TransportListener.h"
#include "net/TransportManager.h"
#include "net/TreeClient.h"
#include "net/TreeHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trvserver {

struct ProducerSettings {
    trv::NetAddress server;
    trv::NetAddress local;  // the producer's address; port 0 takes any
    uint32_t showId = 0;
    uint8_t rateUnit = 32;
    uint8_t maxFullChildren = 2;
    uint32_t bitsPerSecond = 256'000;  // of the synthetic stream
    size_t messageBytes = 1000;
    uint32_t lossPercent = 0;  // of what the producer sends, dropped by a seeded plan
    // Where a new child's stream starts in the producer's history: the show's reader start, as every node has it.
    trv::FreshStart freshStart;
    std::string controlKey;
};

// The root of the relay tree: a tree node that never looks for a parent, whose history is fed by the show
// source and whose children are viewers. Its own tick (on the network thread) moves what the source made
// into the history; it answers the pings the tree carries with their ECHO_REPLY count.
class Producer final : public trv::TransportListener, public trv::TreeHost {
public:
    using ClockUs = std::function<uint64_t()>;

    // `media` is the show's sound and video; without either the show has only the synthetic stream.
    Producer(const ProducerSettings& settings, ClockUs madeUs, ShowMedia media = ShowMedia());
    ~Producer() override;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Binds and starts the network thread; false when the address cannot be bound.
    bool start();
    void stop();
    trv::NetAddress address() const { return m_values.local.load(); }

    uint32_t sent() const { return m_sent.load(std::memory_order_relaxed); }
    uint32_t streamClockMs();
    uint64_t echoReplies() const { return m_echoReplies.load(std::memory_order_relaxed); }
    trv::TransportManager& transport() { return m_transport; }
    // Runs once, on the network thread, when the show's media has played to its end without repeat. Set
    // before start().
    void setMediaFinishedHook(std::function<void()> hook) { m_mediaFinishedHook = std::move(hook); }
    trv::StreamHistory& history() { return m_history; }

    // ---- TransportListener (network thread): the tree's, plus the source and ECHO_REPLY.
    bool accept(trv::Connection& connection, std::span<const uint8_t> userData) override;
    void onControl(const trv::PacketBuffer& datagram) override;
    void tick() override;
    void farewell() override {}

    // ---- TreeHost (network thread).
    void raiseError(int code) override;
    int errorCode() const override { return m_error.load(); }
    std::optional<std::vector<uint8_t>> currentPreset() override { return m_media.presetRecord(); }

private:

    ProducerSettings m_settings;
    ClockUs m_madeUs;
    // Outlives the transport that sends through it.
    std::unique_ptr<trv::DatagramFaultShim> m_loss;  // in front of the socket while --loss is given
    trv::TransportManager m_transport;
    trv::NodeValues m_values;
    trv::StreamHistory m_history;
    trv::StreamClock m_clock;
    std::unique_ptr<trv::TreeClient> m_tree;
    SyntheticShow m_show;  // network thread
    ShowMedia m_media;  // network thread
    std::function<void()> m_mediaFinishedHook;
    bool m_mediaFinished = false;  // network thread
    uint32_t m_startMs = 0;
    bool m_running = false;
    std::atomic<int> m_error{0};
    std::atomic<uint32_t> m_sent{0};
    std::atomic<uint64_t> m_echoReplies{0};
};

}  // namespace trvserver
