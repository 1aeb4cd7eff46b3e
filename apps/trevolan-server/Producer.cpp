/*
 * Runs the root node of the relay tree. The constructor wires a TreeClient in the Root role to the
 * producer's transport, values, history and clock. start() binds the socket and starts the
 * transport's network thread. On that thread, each tick first stores what the synthetic show and
 * the media produced into the history, then lets the tree tick. ECHO_REPLY control datagrams are
 * only counted; all other control datagrams and every connection request go to the tree, and the
 * first nonzero error code raised is the one kept.
 */
#include "Producer.h"

#include "net/ControlMessages.h"
#include "net/PacketBuffer.h"
#include "platform/Clock.h"

namespace trvserver {

Producer::Producer(const ProducerSettings& settings, ClockUs madeUs, ShowMedia media)
    : m_settings(settings)
    , m_madeUs(std::move(madeUs))
    , m_transport(settings.controlKey)
    , m_show(settings.bitsPerSecond, settings.messageBytes)
    , m_media(std::move(media))
{
    // Every address starts as the configured local one; start() overwrites local, publicAddress,
    // producerLocal and producerPublic once the bound port is known.
    m_values.server.store(settings.server);
    m_values.local.store(settings.local);
    m_values.publicAddress.store(settings.local);
    m_values.producerLocal.store(settings.local);
    m_values.producerPublic.store(settings.local);
    m_history.setFreshStart(settings.freshStart);
    m_values.showId = settings.showId;
    m_values.rateUnit = settings.rateUnit;
    // The bandwidth is the child count times the stream rate of rateUnit × 8192 bit/s; with the
    // defaults that is 2 × 32 × 8192 = 524288 bit/s.
    m_values.bandwidthBitsPerSecond = uint32_t{settings.maxFullChildren} * settings.rateUnit * 8192;
    m_tree = std::make_unique<trv::TreeClient>(m_transport, m_values, m_history, m_clock, *this, trv::NodeRole::Root);
}

Producer::~Producer()
{
    stop();
}

bool Producer::start()
{
    if (!m_transport.openEndpoint(this, m_settings.local.port, m_settings.local.ipText()))
        return false;
    trv::NetAddress local = m_settings.local;
    // With port 0 in the settings the system picks the port, so the real one is read back from the
    // transport after binding.
    local.port = m_transport.localAddress().port;
    m_values.local.store(local);
    m_values.publicAddress.store(local);
    m_values.producerLocal.store(local);
    m_values.producerPublic.store(local);
    // The producer feeds as many children as it is told to, beyond the two a viewer's bandwidth allows.
    m_tree->fixLimits(m_settings.rateUnit);
    m_values.maxFullChildren = m_settings.maxFullChildren;
    m_startMs = plat::tickCount();
    if (m_settings.lossPercent > 0) {
        constexpr uint64_t kLossSeed = 20261215;
        m_loss = std::make_unique<trv::DatagramFaultShim>(m_transport.socket(),
                                                          trv::FaultPlan::lossy(kLossSeed, m_settings.lossPercent));
        // Installed before the thread starts, so every datagram the producer sends goes through
        // the loss plan.
        m_transport.setDatagramLayer(m_loss.get());
    }
    if (!m_transport.startThread())
        return false;
    m_running = true;
    return true;
}

void Producer::stop()
{
    // Guarded so that the destructor's call after an explicit stop() does nothing.
    if (!m_running)
        return;
    m_running = false;
    m_transport.stop(trv::Quiet::Yes);
}

uint32_t Producer::streamClockMs()
{
    return plat::tickCount() - m_startMs;
}

bool Producer::accept(trv::Connection& connection, std::span<const uint8_t> userData)
{
    return m_tree->accept(connection, userData);
}

void Producer::onControl(const trv::PacketBuffer& datagram)
{
    auto view = trv::ControlView::parse(datagram.datagram());
    if (view && view->code == trv::ControlCode::ECHO_REPLY) {
        m_echoReplies.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_tree->onControl(datagram);
}

void Producer::tick()
{
    const uint32_t nowMs = plat::tickCount() - m_startMs;
    // Only bodies that the history accepts count toward sent(); the synthetic show is drained
    // before the media each tick.
    for (auto& body : m_show.due(nowMs, m_madeUs()))
        if (m_history.store(body, 0))
            m_sent.fetch_add(1, std::memory_order_relaxed);
    for (auto& body : m_media.due(nowMs))
        if (m_history.store(body, 0))
            m_sent.fetch_add(1, std::memory_order_relaxed);
    // The flag latches because finished() stays true, so the hook runs once.
    if (!m_mediaFinished && m_media.finished()) {
        m_mediaFinished = true;
        if (m_mediaFinishedHook)
            m_mediaFinishedHook();
    }
    // The tree ticks after the history already holds this tick's bodies.
    m_tree->tick();
}

void Producer::raiseError(int code)
{
    int none = 0;
    // Stores code only while the error is still 0, so the first error raised is kept and later
    // ones are dropped.
    m_error.compare_exchange_strong(none, code);
}

}  // namespace trvserver
