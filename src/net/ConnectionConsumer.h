#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace trv {

class Connection;

// The owner of a connection's byte stream (a relay tree link). Every call comes on the network thread, in
// the middle of the connection's own work, so an implementation may send data, make calls (which pump the
// network loop) and close connections, but must not destroy the connection itself: that is the purge's job.
class ConnectionConsumer {
public:
    virtual ~ConnectionConsumer() = default;

    // One DATA payload, in stream order. False refuses it: the payload is lost and delivery stops, and the
    // consumer is expected to close the connection.
    virtual bool deliver(std::span<const uint8_t> payload) = 0;
    // One packet was acknowledged and its room in the send window is free again. False ends the
    // processing of the acknowledgement.
    virtual bool spaceFreed() = 0;
    // The send window has nothing to offer: the moment to append more data.
    virtual void nothingToSend() = 0;
    // The connection closed and is about to be destroyed; forget it.
    virtual void connectionClosed(Connection& connection) = 0;
    // A CALL from the peer. The handler may rewrite `payload` in place and shorten the reply by lowering
    // `replyLength` (it starts at the request's length). False sends no reply.
    virtual bool handleCall(std::span<uint8_t> payload, size_t& replyLength) = 0;
};

}  // namespace trv
