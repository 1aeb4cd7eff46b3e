#pragma once

#include "net/Connection.h"
#include "net/ConnectionHost.h"
#include "net/PacketBuffer.h"
#include "platform/Clock.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace trv::test {

class NullHost : public ConnectionHost {
public:
    uint32_t nowMs() const override { return plat::tickCount(); }
    bool stopping() const override { return false; }
    bool pump(const Connection&) override { return true; }
    void noteCloseReceived(uint16_t) override {}
    void detach(Connection&) override {}
    void sendCloseBurst(const NetAddress&, uint8_t, uint16_t) override {}
};

// A connection whose sending side is scripted: DATA goes into a list, calls are answered by a function.
class ScriptedConnection : public Connection {
public:
    explicit ScriptedConnection(ConnectionHost& host, NetAddress remote = {40200, 0x0A000009})
        : Connection(host, makeSetup(remote))
    {
    }

    std::vector<std::vector<uint8_t>> sent;
    size_t room = 1000;  // packets the send window still takes
    int outstanding = 0;
    std::optional<uint32_t> lastReceive;  // nothing: the peer is heard all the time
    uint32_t ackTick = 1;  // 0: the peer has acknowledged nothing yet
    std::optional<CloseReason> closedWith;
    std::vector<std::vector<uint8_t>> calls;
    // The reply to a call (its payload), or nothing for no reply.
    std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t>)> answer;

    bool sendWindowHasRoom() const override { return room > 0 && !closedWith; }
    bool sendData(std::span<const uint8_t> bytes) override
    {
        if (room == 0)
            return false;
        --room;
        sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    int outstandingAckIntervals() const override { return outstanding; }
    uint32_t rateFloor = 0, rateCap = 0;
    void setRateFloor(uint32_t bitsPerSecond) override { rateFloor = bitsPerSecond; }
    void setRateCap(uint32_t bitsPerSecond) override { rateCap = bitsPerSecond; }
    uint32_t lastReceiveTick() const override { return lastReceive ? *lastReceive : plat::tickCount(); }
    uint32_t lastAckTick() const override { return ackTick; }
    uint32_t rate = 123456;  // what the receive-rate estimate answers
    uint32_t feedReceiveRate(uint32_t, uint32_t) override { return rate; }
    void close(CloseReason reason, Notify) override
    {
        if (!closedWith)
            closedWith = reason;
        Connection::close(reason, Notify::No);
    }
    CallResult call(std::span<const uint8_t> request, uint32_t) override
    {
        calls.emplace_back(request.begin(), request.end());
        CallResult r;
        auto reply = answer ? answer(request) : std::nullopt;
        if (!reply)
            return r;
        r.status = CallResult::Status::Reply;
        r.reply = PacketBuffer::make(remoteAddress(), PacketHeader::make(PacketKind::CALL_REPLY, 1, 0), *reply);
        return r;
    }
    // What the purge does once the connection is closed.
    void finishClose()
    {
        if (ConnectionConsumer* c = consumer())
            c->connectionClosed(*this);
    }

private:
    static ConnectionSetup makeSetup(NetAddress remote)
    {
        ConnectionSetup s;
        s.localSlot = 3;
        s.remote = remote;
        s.remoteSlot = 4;
        s.state = ConnectionState::Connected;
        s.nowMs = plat::tickCount();
        return s;
    }
};

}  // namespace trv::test
