/*
 * Converts a NetAddress between its plain fields, dotted text and the 6-byte wire record (port,
 * then IP). read and write go through the shared ByteReader and ByteWriter, and parse decodes one
 * whole record from raw bytes.
 */
#include "net/NetAddress.h"

#include "net/WireFormat.h"

#include <cstdio>

namespace trv {

std::string NetAddress::ipText() const
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buffer;
}

std::string NetAddress::text() const
{
    return ipText() + ":" + std::to_string(port);
}

NetAddress NetAddress::read(ByteReader& reader)
{
    NetAddress address;
    address.port = reader.be16();
    address.ip = reader.be32();
    return address;
}

void NetAddress::write(ByteWriter& writer) const
{
    writer.be16(port);
    writer.be32(ip);
}

std::optional<NetAddress> NetAddress::parse(std::span<const uint8_t> bytes)
{
    return decodeRecord<NetAddress>(bytes);
}

}  // namespace trv
