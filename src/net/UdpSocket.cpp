/*
 * Wraps one IPv4 datagram socket descriptor. openUdp goes through openSocket to create and bind
 * it, then applies the buffer and blocking options; closeSocket puts it back into the closed state
 * (m_fd -1), which every other method checks first. Sends go out one at a time through sendTo, or
 * in chunks through sendmmsg. Reads go through receiveFrom, which feeds each datagram's size into
 * per-second receive rates; those are kept under m_statsMutex so that statistics() can be read
 * from another thread. waitForDatagram polls against a real-time deadline.
 */
#include "net/UdpSocket.h"

#include "platform/Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace trv {

namespace {

// Converts the host-order port and address of a NetAddress to the network byte order that
// sockaddr_in expects.
sockaddr_in toSockaddr(const NetAddress& address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    sa.sin_addr.s_addr = htonl(address.ip);
    return sa;
}

}  // namespace

UdpSocket::~UdpSocket()
{
    closeSocket();
}

bool UdpSocket::openSocket(int type, int protocol, uint16_t port, std::string_view bindAddress)
{
    // An already open socket refuses and keeps its descriptor as it is.
    if (isOpen())
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bindAddress.empty()) {
        std::string text(bindAddress);
        if (inet_pton(AF_INET, text.c_str(), &sa.sin_addr) != 1)
            return false;
    }
    // SOCK_CLOEXEC keeps the descriptor from passing into processes started through exec.
    m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (m_fd < 0)
        return false;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(m_fd);
        // Resetting m_fd keeps isOpen false, so a later openSocket may try again.
        m_fd = -1;
        return false;
    }
    // Statistics start fresh with each opened socket; the lock guards against a concurrent
    // statistics() read.
    std::lock_guard lock(m_statsMutex);
    m_stats = {};
    return true;
}

bool UdpSocket::openUdp(uint16_t port, std::string_view bindAddress, int receiveBufferBytes, Blocking blocking)
{
    if (!openSocket(SOCK_DGRAM, IPPROTO_UDP, port, bindAddress))
        return false;
    bool ok = true;
    // Zero leaves the kernel's default receive buffer in place.
    if (receiveBufferBytes != 0)
        ok = setReceiveBuffer(receiveBufferBytes);
    if (ok && blocking == Blocking::Yes)
        ok = setBlocking(Blocking::Yes);
    // Any failed option undoes the whole open, so the caller never holds a half-configured socket.
    if (!ok)
        closeSocket();
    return ok;
}

void UdpSocket::closeSocket()
{
    // A second close does nothing.
    if (!isOpen())
        return;
    ::shutdown(m_fd, SHUT_WR);
    ::close(m_fd);
    m_fd = -1;
}

bool UdpSocket::setBlocking(Blocking blocking)
{
    // FIONBIO takes the inverse flag: 1 turns non-blocking mode on, so Blocking::Yes writes 0.
    int nonBlocking = blocking == Blocking::Yes ? 0 : 1;
    return isOpen() && ::ioctl(m_fd, FIONBIO, &nonBlocking) == 0;
}

bool UdpSocket::setReceiveTimeout(uint32_t timeoutMs)
{
    timeval tv{};
    // Splits milliseconds for timeval: 2500 gives 2 s and 500000 µs; 0 gives a zero timeval, which
    // SO_RCVTIMEO treats as no time-out.
    tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    return isOpen() && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool UdpSocket::setReceiveBuffer(int bytes)
{
    return isOpen() && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool UdpSocket::setLinger(int seconds)
{
    linger value{};
    value.l_onoff = 1;
    value.l_linger = seconds;
    return isOpen() && ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

NetAddress UdpSocket::localAddress() const
{
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (!isOpen() || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0)
        return {};
    return {ntohs(sa.sin_port), ntohl(sa.sin_addr.s_addr)};
}

int UdpSocket::sendTo(std::span<const uint8_t> datagram, const NetAddress& to)
{
    if (!isOpen())
        return -1;
    sockaddr_in sa = toSockaddr(to);
    ssize_t n = ::sendto(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                         sizeof sa);
    return n < 0 ? -1 : static_cast<int>(n);
}

void UdpSocket::sendBatch(std::span<OutgoingDatagram> batch)
{
    // The arrays below live on the stack and are sized by this chunk: 150 datagrams go out as 64,
    // 64 and 22, one sendmmsg call each when all succeed.
    constexpr size_t kChunk = 64;
    size_t done = 0;
    while (done < batch.size()) {
        // Checked on every pass: once the socket is closed, each datagram not yet attempted is
        // marked -1.
        if (!isOpen()) {
            for (; done < batch.size(); ++done)
                batch[done].result = -1;
            return;
        }
        const size_t count = std::min(kChunk, batch.size() - done);
        std::array<mmsghdr, kChunk> messages{};
        std::array<iovec, kChunk> parts{};
        std::array<sockaddr_in, kChunk> addresses{};
        for (size_t i = 0; i < count; ++i) {
            OutgoingDatagram& datagram = batch[done + i];
            addresses[i] = toSockaddr(datagram.to);
            // sendmmsg only reads the bytes; iovec has no const.
            parts[i] = {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
            // Each header points into these arrays by index, so they must stay alive until
            // sendmmsg returns, which they do within this iteration.
            messages[i].msg_hdr.msg_name = &addresses[i];
            messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int sent = ::sendmmsg(m_fd, messages.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        if (sent <= 0) {
            // The first one failed, as its sendto would have; the rest still get their own attempt.
            batch[done++].result = -1;
            continue;
        }
        // sendmmsg may stop early: if 10 of 64 go out, those 10 get their byte counts and the next
        // pass starts at the 11th.
        for (int i = 0; i < sent; ++i)
            batch[done + static_cast<size_t>(i)].result = static_cast<int>(messages[static_cast<size_t>(i)].msg_len);
        done += static_cast<size_t>(sent);
    }
}

int UdpSocket::receiveFrom(std::span<uint8_t> buffer, NetAddress& from)
{
    if (!isOpen())
        return 0;
    // After zeroing, bytes past the received length read as 0 rather than as leftovers of an
    // earlier datagram.
    std::memset(buffer.data(), 0, buffer.size());
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sa), &size);
    // An empty datagram and a read error both give -1; `from` is written only for a datagram with
    // content.
    if (n <= 0)
        return -1;
    from = {ntohs(sa.sin_port), ntohl(sa.sin_addr.s_addr)};
    // The platform tick passed here drives the one-second windows of countReceived.
    countReceived(static_cast<uint32_t>(n), plat::tickCount());
    return static_cast<int>(n);
}

bool UdpSocket::waitForDatagram(uint32_t timeoutMs)
{
    if (!isOpen())
        return false;
    plat::RealClock realTime;
    // The deadline is fixed once, so retries after a socket error or a signal share the original
    // time budget instead of restarting it.
    uint64_t deadlineMs = realTime.nowMs() + timeoutMs;
    for (;;) {
        uint64_t nowMs = realTime.nowMs();
        // The remaining time is clamped to poll's int range; once the deadline has passed it is 0,
        // which makes poll a non-blocking check.
        int leftMs = nowMs >= deadlineMs ? 0 : static_cast<int>(std::min<uint64_t>(deadlineMs - nowMs, INT_MAX));
        pollfd pfd{m_fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, leftMs);
        if (ready > 0 && (pfd.revents & POLLIN))
            return true;
        bool retry = false;
        if (ready > 0 && (pfd.revents & POLLERR)) {
            // An ICMP error reported on the socket is no datagram; reading SO_ERROR clears it.
            int error = 0;
            socklen_t size = sizeof error;
            retry = ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0;
        } else if (ready < 0) {
            // A signal cuts poll short; the deadline above keeps the whole wait to `timeoutMs`.
            retry = errno == EINTR;
        }
        // A zero-length last poll means the deadline has passed, so even a retryable outcome ends
        // the wait.
        if (!retry || leftMs == 0)
            return false;
    }
}

void UdpSocket::countReceived(uint32_t bytes, uint32_t nowTick)
{
    std::lock_guard lock(m_statsMutex);
    ReceiveStatistics& s = m_stats;
    // The first datagram opens the window and seeds the smoothed rate; no rate is computed until a
    // later datagram arrives.
    if (s.windowStartTick == 0) {
        s.windowBytes = bytes;
        s.smoothedRateBitsPerSecond = bytes;
        s.windowStartTick = nowTick;
        s.rates = {};
        return;
    }
    // Unsigned subtraction keeps the elapsed time right when the 32-bit tick counter wraps.
    uint32_t elapsed = nowTick - s.windowStartTick;
    // Datagrams within a second of the window start only add to its byte count.
    if (elapsed < 1000) {
        s.windowBytes += bytes;
        return;
    }
    // Converts bytes to bits per second: 125000 bytes over 1000 ms give 125000 × 8000 / 1000 =
    // 1000000. The 64-bit product keeps large windows from overflowing, and elapsed is at least
    // 1000 here, so there is no division by zero.
    uint32_t rate = static_cast<uint32_t>(uint64_t{s.windowBytes} * 8000 / elapsed);
    // Shifts the history one place, dropping the oldest of the four rates.
    for (size_t i = s.rates.size() - 1; i > 0; --i)
        s.rates[i] = s.rates[i - 1];
    s.rates[0] = rate;
    // Gives the new rate one fifth of the weight: an old value of 500000 and a new rate of 1000000
    // give (1000000 + 2000000) / 5 = 600000.
    s.smoothedRateBitsPerSecond = static_cast<uint32_t>((uint64_t{rate} + 4ull * s.smoothedRateBitsPerSecond) / 5);
    // The next window starts empty at this datagram's tick.
    s.windowBytes = 0;
    s.windowStartTick = nowTick;
}

ReceiveStatistics UdpSocket::statistics() const
{
    // Returns a copy taken under the lock, so its fields agree with each other.
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

}  // namespace trv
