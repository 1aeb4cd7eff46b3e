#include "net/UdpSocket.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <vector>

namespace trv {
namespace {

struct Pair {
    UdpSocket a, b;
    Pair()
    {
        // Blocking::No leaves the socket as created (blocking); the transport switches it when it starts.
        EXPECT_TRUE(a.openUdp(0, "127.0.0.1", 0, Blocking::No));
        EXPECT_TRUE(b.openUdp(0, "127.0.0.1", 0, Blocking::No));
        EXPECT_TRUE(a.setBlocking(Blocking::No));
        EXPECT_TRUE(b.setBlocking(Blocking::No));
    }
};

// The next non-empty datagram, waiting for it: on a loaded machine the kernel may hand loopback delivery to
// its soft-interrupt thread, so the datagram need not be there when sendto returns. -1 after 10 s of nothing.
int receiveWaiting(UdpSocket& socket, std::span<uint8_t> buffer, NetAddress& from)
{
    for (;;) {
        pollfd pfd{socket.handle(), POLLIN, 0};
        if (poll(&pfd, 1, 10'000) <= 0)
            return -1;
        if (int n = socket.receiveFrom(buffer, from); n > 0)
            return n;
    }
}

TEST(UdpSocket, SendsAndReceivesOnLoopback)
{
    Pair p;
    std::array<uint8_t, 5> hello{1, 2, 3, 4, 5};
    EXPECT_EQ(p.a.sendTo(hello, p.b.localAddress()), 5);
    std::array<uint8_t, 1020> buffer;
    buffer.fill(0xEE);
    NetAddress from;
    ASSERT_EQ(receiveWaiting(p.b, buffer, from), 5);
    EXPECT_EQ(from, p.a.localAddress());
    EXPECT_EQ(from.ip, 0x7F000001u);
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), buffer.begin()));
    EXPECT_EQ(buffer[5], 0);  // the buffer was zeroed first
    EXPECT_EQ(p.b.receiveFrom(buffer, from), -1);  // nothing waiting: the socket stays open
    EXPECT_TRUE(p.b.isOpen());
}

TEST(UdpSocket, BatchSendsEachDatagramAndAFailureStopsNoneOfTheOthers)
{
    Pair p;
    ASSERT_TRUE(p.b.setReceiveBuffer(1 << 20));
    // More than one system call's worth; two go to port 0, which the kernel refuses.
    constexpr size_t kCount = 150;
    const std::array<size_t, 2> refused{5, 70};
    std::vector<std::array<uint8_t, 3>> payloads(kCount);
    std::vector<OutgoingDatagram> batch(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        payloads[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xAB};
        NetAddress to = p.b.localAddress();
        if (std::find(refused.begin(), refused.end(), i) != refused.end())
            to.port = 0;
        batch[i] = {payloads[i], to};
    }
    p.a.sendBatch(batch);
    for (size_t i = 0; i < kCount; ++i) {
        bool isRefused = std::find(refused.begin(), refused.end(), i) != refused.end();
        EXPECT_EQ(batch[i].result, isRefused ? -1 : 3) << i;
    }
    std::array<uint8_t, 1020> buffer;
    NetAddress from;
    for (size_t i = 0; i < kCount; ++i) {
        if (std::find(refused.begin(), refused.end(), i) != refused.end())
            continue;
        ASSERT_EQ(receiveWaiting(p.b, buffer, from), 3) << i;
        EXPECT_EQ(buffer[0] | buffer[1] << 8, static_cast<int>(i));
    }
    EXPECT_EQ(p.b.receiveFrom(buffer, from), -1);

    UdpSocket closed;
    std::vector<OutgoingDatagram> none{{payloads[0], p.b.localAddress()}};
    closed.sendBatch(none);
    EXPECT_EQ(none[0].result, -1);
}

TEST(UdpSocket, OpenFailsWhenOpenOrThePortIsTakenOrTheAddressIsBad)
{
    UdpSocket a;
    ASSERT_TRUE(a.openUdp(0, "127.0.0.1", 65536, Blocking::Yes));
    EXPECT_FALSE(a.openUdp(0, "127.0.0.1", 0, Blocking::No));
    UdpSocket b;
    EXPECT_FALSE(b.openUdp(a.localAddress().port, "127.0.0.1", 0, Blocking::No));
    EXPECT_FALSE(b.isOpen());
    EXPECT_FALSE(b.openUdp(0, "not an address", 0, Blocking::No));
    EXPECT_TRUE(b.openUdp(0, "", 0, Blocking::No));  // any address
    EXPECT_EQ(b.localAddress().ip, 0u);
    EXPECT_TRUE(a.setReceiveTimeout(10));
    EXPECT_TRUE(a.setLinger(1));
    a.closeSocket();
    EXPECT_FALSE(a.isOpen());
    NetAddress from;
    std::array<uint8_t, 16> buffer;
    EXPECT_EQ(a.receiveFrom(buffer, from), 0);  // closed
    EXPECT_EQ(a.sendTo(buffer, b.localAddress()), -1);
}

TEST(UdpSocket, EmptyDatagramIsDroppedAndDoesNotCloseTheSocket)
{
    Pair p;
    std::array<uint8_t, 1> one{9};
    ASSERT_EQ(p.a.sendTo({}, p.b.localAddress()), 0);
    ASSERT_EQ(p.a.sendTo(one, p.b.localAddress()), 1);
    std::array<uint8_t, 64> buffer;
    NetAddress from;
    EXPECT_EQ(receiveWaiting(p.b, buffer, from), 1);
    EXPECT_TRUE(p.b.isOpen());
}

TEST(UdpSocket, ReceiveStatisticsCloseAWindowEverySecond)
{
    plat::ScopedManualClock clock;
    Pair p;
    std::array<uint8_t, 1000> buffer{};
    NetAddress from;
    auto deliver = [&](size_t bytes) {
        ASSERT_EQ(p.a.sendTo(std::span(buffer).first(bytes), p.b.localAddress()), static_cast<int>(bytes));
        ASSERT_EQ(receiveWaiting(p.b, buffer, from), static_cast<int>(bytes));
    };
    deliver(500);  // opens the window
    ReceiveStatistics s = p.b.statistics();
    EXPECT_EQ(s.windowBytes, 500u);
    EXPECT_EQ(s.smoothedRateBitsPerSecond, 500u);
    clock->advance(400);
    deliver(1000);
    EXPECT_EQ(p.b.statistics().windowBytes, 1500u);
    clock->advance(600);
    deliver(100);  // closes the window of 1500 bytes in 1000 ms
    s = p.b.statistics();
    EXPECT_EQ(s.rates[0], 12000u);
    EXPECT_EQ(s.smoothedRateBitsPerSecond, (12000u + 4 * 500) / 5);
    EXPECT_EQ(s.windowBytes, 0u);
    clock->advance(2000);
    deliver(100);
    s = p.b.statistics();
    EXPECT_EQ(s.rates[0], 0u);  // nothing counted in that window
    EXPECT_EQ(s.rates[1], 12000u);
}

TEST(UdpSocket, WaitForDatagramWakesOnArrivalAndEndsWithoutOne)
{
    Pair p;
    // Nothing sent: a short wait ends with false. A check of the time-out, not a measurement of it.
    EXPECT_FALSE(p.b.waitForDatagram(20));
    EXPECT_FALSE(p.b.waitForDatagram(0));
    std::array<uint8_t, 3> hello{7, 8, 9};
    ASSERT_EQ(p.a.sendTo(hello, p.b.localAddress()), 3);
    // Generous guard: loopback delivery may lag on a loaded machine; the wait ends as soon as it lands.
    ASSERT_TRUE(p.b.waitForDatagram(10'000));
    std::array<uint8_t, 16> buffer;
    NetAddress from;
    EXPECT_EQ(p.b.receiveFrom(buffer, from), 3);
    EXPECT_EQ(from, p.a.localAddress());
    EXPECT_FALSE(p.b.waitForDatagram(20));  // read: nothing waits any more
    p.b.closeSocket();
    EXPECT_FALSE(p.b.waitForDatagram(20));
}

TEST(UdpSocket, WaitForDatagramKeepsRealTimeUnderAManualClock)
{
    // Never advanced: a wait that counted this clock would never end.
    plat::ScopedManualClock clock;
    Pair p;
    EXPECT_FALSE(p.b.waitForDatagram(20));
    std::array<uint8_t, 2> hello{1, 2};
    ASSERT_EQ(p.a.sendTo(hello, p.b.localAddress()), 2);
    EXPECT_TRUE(p.b.waitForDatagram(10'000));
}

}  // namespace
}  // namespace trv
