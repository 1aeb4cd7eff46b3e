/*
 * Keeps one datagram in a fixed byte array: an 8-byte prefix with peer and length, then room for
 * header and payload. The accessors keep no fields; they decode the prefix or header from the
 * bytes on every call. So each setter reads the whole prefix, changes one part and writes it back.
 * make writes the datagram first through writeDatagram and only then records peer and length.
 */
#include "net/PacketBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace trv {

std::unique_ptr<PacketBuffer> PacketBuffer::allocate()
{
    // nothrow new turns running out of memory into nullptr, which make and clone pass on. The
    // value-initialised array starts all zero.
    return std::unique_ptr<PacketBuffer>(new (std::nothrow) PacketBuffer());
}

std::unique_ptr<PacketBuffer> PacketBuffer::make(const NetAddress& peer, const PacketHeader& header,
                                                 std::span<const uint8_t> payload)
{
    // Checked before allocating, so an oversized payload costs no allocation.
    if (payload.size() > kMaxPayloadSize)
        return nullptr;
    auto packet = allocate();
    if (!packet)
        return nullptr;
    size_t length = writeDatagram(packet->datagramSpace(), header, payload);
    // writeDatagram answers 0 when the datagram did not fit; the fresh buffer is freed on return.
    if (length == 0)
        return nullptr;
    packet->setPeer(peer);
    packet->setLength(length);
    return packet;
}

std::unique_ptr<PacketBuffer> PacketBuffer::clone() const
{
    auto copy = allocate();
    if (copy)
        std::memcpy(copy->m_bytes.data(), m_bytes.data(), kPacketPrefixSize + length());
    return copy;
}

namespace {

PacketPrefix readPrefix(std::span<const uint8_t> bytes)
{
    ByteReader reader(bytes.first(kPacketPrefixSize));
    return PacketPrefix::read(reader);
}

void writePrefix(std::span<uint8_t> bytes, const PacketPrefix& prefix)
{
    ByteWriter writer(bytes.first(kPacketPrefixSize));
    prefix.write(writer);
}

}  // namespace

NetAddress PacketBuffer::peer() const
{
    return readPrefix(m_bytes).peer;
}

void PacketBuffer::setPeer(const NetAddress& peer)
{
    PacketPrefix prefix = readPrefix(m_bytes);
    prefix.peer = peer;
    writePrefix(m_bytes, prefix);
}

size_t PacketBuffer::length() const
{
    // A prefix filled from received bytes may claim more than the buffer holds. Clamping keeps the
    // spans from datagram() and payload() inside m_bytes.
    return std::min<size_t>(readPrefix(m_bytes).length, kMaxDatagramSize);
}

void PacketBuffer::setLength(size_t length)
{
    PacketPrefix prefix = readPrefix(m_bytes);
    // Clamping before the cast also keeps the value within uint16_t.
    prefix.length = static_cast<uint16_t>(std::min(length, kMaxDatagramSize));
    writePrefix(m_bytes, prefix);
}

PacketHeader PacketBuffer::header() const
{
    ByteReader reader{std::span(m_bytes).subspan(kPacketPrefixSize, kPacketHeaderSize)};
    return PacketHeader::read(reader);
}

void PacketBuffer::setHeader(const PacketHeader& header)
{
    ByteWriter writer{std::span(m_bytes).subspan(kPacketPrefixSize, kPacketHeaderSize)};
    header.write(writer);
}

std::span<uint8_t> PacketBuffer::payload()
{
    size_t n = length();
    // A stored length of 4 or less leaves no payload. For a length of 10, the payload is the 6
    // bytes after the 4-byte header.
    if (n <= kPacketHeaderSize)
        return {};
    return std::span(m_bytes).subspan(kPacketPrefixSize + kPacketHeaderSize, n - kPacketHeaderSize);
}

std::span<const uint8_t> PacketBuffer::payload() const
{
    size_t n = length();
    if (n <= kPacketHeaderSize)
        return {};
    return std::span(m_bytes).subspan(kPacketPrefixSize + kPacketHeaderSize, n - kPacketHeaderSize);
}

}  // namespace trv
