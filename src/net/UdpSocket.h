#pragma once

#include "net/DatagramSocket.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace trv {

enum class Blocking { No, Yes };

// Receive rates measured over windows of about a second.
struct ReceiveStatistics {
    uint32_t windowBytes = 0;                 // bytes in the open window
    uint32_t windowStartTick = 0;             // 0 = no window yet
    std::array<uint32_t, 4> rates{};          // bits per second of the last four windows, newest first
    uint32_t smoothedRateBitsPerSecond = 0;
};

// The viewer's UDP endpoint on a POSIX socket (AF_INET). Sending and reading may happen on different
// threads; open, close and the option setters belong to the thread that owns the transport.
class UdpSocket final : public DatagramSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates an AF_INET socket of `type`/`protocol` and binds it to `port` (host order) on the dotted
    // `bindAddress`, or on every address when that is empty. Fails when already open; a failed bind closes
    // the socket again.
    bool openSocket(int type, int protocol, uint16_t port, std::string_view bindAddress);
    // A UDP socket: SO_RCVBUF when `receiveBufferBytes` is non-zero, then blocking mode when asked (it is
    // left as created otherwise). Any failure closes the socket.
    bool openUdp(uint16_t port, std::string_view bindAddress, int receiveBufferBytes, Blocking blocking);
    // Shuts the sending side down and closes; the handle becomes invalid.
    void closeSocket();
    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }

    bool setBlocking(Blocking blocking);
    bool setReceiveTimeout(uint32_t timeoutMs);
    bool setReceiveBuffer(int bytes);
    bool setLinger(int seconds);

    // The bound address as the kernel reports it (the port chosen when 0 was asked for).
    NetAddress localAddress() const;

    int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) override;
    // sendmmsg: a system call costs more than the kernel's work on a datagram, so a send pass makes one.
    void sendBatch(std::span<OutgoingDatagram> batch) override;
    // Zeroes `buffer`, then reads. A datagram of n > 0 bytes feeds the receive statistics; "nothing
    // waiting" (-1) leaves the socket alone; a read on a closed socket reports 0. An empty datagram is a
    // legal UDP datagram that anyone can send: it is dropped, it does not close the socket.
    int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) override;
    // poll on the socket. The kernel keeps this time-out, so it is real time even while a test has a manual
    // clock installed (virtual-time tests wait on the fake network's endpoints instead). A pending socket
    // error is cleared and the wait goes on; a closed socket answers false at once.
    bool waitForDatagram(uint32_t timeoutMs) override;

    ReceiveStatistics statistics() const;

private:
    void countReceived(uint32_t bytes, uint32_t nowTick);

    int m_fd = -1;
    mutable std::mutex m_statsMutex;
    ReceiveStatistics m_stats;  // guarded by m_statsMutex
};

}  // namespace trv
