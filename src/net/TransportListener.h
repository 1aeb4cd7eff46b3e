#pragma once

#include <cstdint>
#include <span>

namespace trv {

class Connection;
class PacketBuffer;

// The transport's listener (the relay tree client). All calls come on the network thread, except
// `farewell`, which runs on the thread that stops the transport after the network thread ended.
class TransportListener {
public:
    virtual ~TransportListener() = default;

    // An incoming connection, already connected and with its ACCEPT queued. False refuses it: the transport
    // empties the slot and answers CLOSE with the reason the listener closed it with, or 6 when it did not.
    virtual bool accept(Connection& connection, std::span<const uint8_t> userData) = 0;
    // Every CONTROL datagram, deciphered, whoever sent it: the buffer holds the source address, the length
    // and the datagram.
    virtual void onControl(const PacketBuffer& datagram) = 0;
    // Every PROBE datagram the loop reads (a stream server answers them); viewers ignore them.
    virtual void onProbe(const PacketBuffer& datagram) { (void)datagram; }
    // Once a loop pass of the network thread.
    virtual void tick() = 0;
    // The last word to the server while the thread is down (not on a quiet stop).
    virtual void farewell() = 0;
};

}  // namespace trv
