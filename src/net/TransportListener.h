#pragma once

#include <cstdint>
#include <span>

namespace trv {

class Connection;
class PacketBuffer;

// The transport's listener (the viewer's relay tree client, or a stream server's node). All calls come on the
// network thread, except `farewell`, which runs on the thread that stops the transport after the network
// thread ended.
class TransportListener {
public:
    virtual ~TransportListener() = default;

    // An incoming connection, already connected and with its ACCEPT queued. False refuses it: the transport
    // empties the slot and answers CLOSE with the reason the listener closed it with, or 6 when it did not.
    virtual bool accept(Connection& connection, std::span<const uint8_t> userData) = 0;
    // Every CONTROL datagram, deciphered, whoever sent it: the buffer holds the source address, the length
    // and the datagram.
    virtual void onControl(const PacketBuffer& datagram) = 0;
    // Every PROBE datagram the loop reads, unchecked beyond its header: the buffer holds the source address,
    // the length and the datagram. A stream server measures and answers probes here; the viewer reads its
    // probe's answers before the loop runs and so ignores what arrives later.
    virtual void onProbe(const PacketBuffer& datagram) { (void)datagram; }
    // Once a loop pass of the network thread.
    virtual void tick() = 0;
    // The last word to the server while the thread is down (not on a quiet stop).
    virtual void farewell() = 0;
};

}  // namespace trv
