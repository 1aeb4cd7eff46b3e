#pragma once

#include "net/NetAddress.h"

#include <cstdint>
#include <span>

namespace trv {

// One datagram of a batch to send, and what became of it.
struct OutgoingDatagram {
    std::span<const uint8_t> bytes;
    NetAddress to;
    int result = -1;  // set by sendBatch: as sendTo answers
};

// One datagram endpoint as the transport sees it: the UDP socket itself, or a layer in front of it (the
// fault shim of the loss tests, the fake network of the virtual-time tests). Sending and reading never block
// the caller for longer than the endpoint's own mode allows; only waitForDatagram waits, and only as asked.
class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;

    // Sends one datagram; the byte count sent, or -1.
    virtual int sendTo(std::span<const uint8_t> datagram, const NetAddress& to) = 0;
    // Sends each datagram in order as sendTo would, one failure stopping none of the others. An endpoint
    // that sends several with one system call does so; the others send them one by one.
    virtual void sendBatch(std::span<OutgoingDatagram> batch)
    {
        for (OutgoingDatagram& datagram : batch)
            datagram.result = sendTo(datagram.bytes, datagram.to);
    }
    // Reads one waiting datagram into `buffer`: its length (> 0) with `from` set; -1 when none waits or
    // the read failed; 0 when the endpoint is closed. Empty datagrams are read and dropped, never reported.
    virtual int receiveFrom(std::span<uint8_t> buffer, NetAddress& from) = 0;
    // Waits until a datagram can be read (true, at once when one already waits) or until `timeoutMs` passed
    // with none (false): the one way to wait for input, so nobody sleeps blindly between reads. Each endpoint
    // says whose time it keeps.
    virtual bool waitForDatagram(uint32_t timeoutMs) = 0;
};

}  // namespace trv
