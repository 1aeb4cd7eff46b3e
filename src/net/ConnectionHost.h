#pragma once

#include "net/NetAddress.h"
#include "net/WireFormat.h"

#include <cstdint>

namespace trv {

class Connection;

// What a connection needs from the transport that holds it: the time, the loop to pump while it waits for
// an answer, and the two things only the transport can do (take it out of the slot table, send CLOSE).
// The transport manager is the real one; tests drive connections with a fake.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;

    // The tick count, milliseconds.
    virtual uint32_t nowMs() const = 0;
    virtual bool stopping() const = 0;
    // Runs one pass of the network loop for a caller that waits on `waiting`. True at once when the
    // transport is stopping; otherwise whether `waiting` still sits in its slot afterwards.
    virtual bool pump(const Connection& waiting) = 0;
    // A CLOSE arrived from a peer with this reason.
    virtual void noteCloseReceived(uint16_t reason) = 0;
    // Takes the connection out of the slot table if it is still there.
    virtual void detach(Connection& connection) = 0;
    // Sends CLOSE with `reason` to `remoteSlot` at `to` three times, 20 ms apart, without blocking.
    virtual void sendCloseBurst(const NetAddress& to, uint8_t remoteSlot, uint16_t reason) = 0;
};

}  // namespace trv
