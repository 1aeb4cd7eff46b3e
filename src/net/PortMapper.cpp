#include "net/PortMapper.h"

namespace trv {

PortMapper::PortMapper(std::shared_ptr<GatewayFinder> finder)
    : m_finder(std::move(finder))
{
}

PortMapper::~PortMapper()
{
    end();
}

void PortMapper::end()
{
    // From here nothing new is forwarded, so the end waits for no more than a running search and the removal
    // of what was added before. A search still running is asked to stop; what it found stays usable for the
    // removal.
    m_ending = true;
    if (m_finder)
        m_finder->cancel();
    waitForSearch();
    if (!onSearchThread()) {
        std::lock_guard lock(m_searchMutex);
        if (m_search.joinable())
            m_search.join();
    }
    removeMapping();
}

bool PortMapper::onSearchThread() const
{
    return m_searchThreadId.load() == std::this_thread::get_id();
}

void PortMapper::waitForSearch()
{
    // The search's own callback asks the gateway too: waiting there for the search to end would never end.
    if (onSearchThread())
        return;
    std::unique_lock lock(m_searchMutex);
    m_searchEnded.wait(lock, [this] { return !m_searching.load(); });
}

Gateway* PortMapper::gatewayFor(const std::string& localIp)
{
    if (!m_gateway && m_finder)
        m_gateway = m_finder->find(kDeviceType, localIp);
    return m_gateway.get();
}

bool PortMapper::addMapping(uint16_t port, const std::string& localIp, SearchDone onSearch)
{
    if (port == 0 || localIp.empty() || m_ending)
        return false;
    waitForSearch();
    {
        std::lock_guard lock(m_gatewayMutex);
        if (Gateway* gateway = gatewayFor(localIp)) {
            if (gateway->hasMapping(port, kProtocol))
                return false;  // forwarded already, by someone else: left as it is
            GatewayMapping mapping{port, kProtocol, port, localIp, true, kDescription};
            if (gateway->addMapping(mapping)) {
                m_mappedPort = port;
                return true;
            }
            // A device that refuses may have gone away: the next call searches again.
            m_gateway.reset();
        }
    }
    if (onSearch)
        startSearch(localIp, std::move(onSearch));
    return false;
}

bool PortMapper::startSearch(const std::string& localIp, SearchDone done)
{
    std::lock_guard lock(m_searchMutex);
    if (m_searching.load() || m_ending)
        return false;
    if (m_search.joinable())
        m_search.join();  // the last search has ended; only its thread object is left
    m_searching = true;
    m_search = std::thread([this, localIp, done = std::move(done)] {
        m_searchThreadId = std::this_thread::get_id();
        bool found = false;
        if (m_finder) {
            std::unique_ptr<Gateway> gateway = m_finder->find(kDeviceType, localIp);
            found = gateway != nullptr;
            std::lock_guard gatewayLock(m_gatewayMutex);
            if (gateway)
                m_gateway = std::move(gateway);
        }
        if (done)
            done(found);
        m_searchThreadId = std::thread::id();
        std::lock_guard searchLock(m_searchMutex);
        m_searching = false;
        m_searchEnded.notify_all();
    });
    return true;
}

void PortMapper::removeMapping()
{
    waitForSearch();
    std::lock_guard lock(m_gatewayMutex);
    const uint16_t port = m_mappedPort.exchange(0);
    if (port != 0 && m_gateway)
        m_gateway->removeMapping(port, kProtocol);
}

}  // namespace trv
