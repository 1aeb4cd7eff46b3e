#pragma once

#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trv {

// A UDP endpoint as it travels on the wire: port then IPv4 address, both in network byte order, exactly
// as in a socket address. The fields here hold the plain values (127.0.0.1 is 0x7F000001).
struct NetAddress {
    static constexpr size_t kSize = 6;

    uint16_t port = 0;
    uint32_t ip = 0;

    // An IPv4 part of 0 means no address, whatever the port.
    bool isNone() const { return ip == 0; }
    // Addresses compared by IP ignore the port.
    bool sameIp(const NetAddress& other) const { return ip == other.ip; }
    bool operator==(const NetAddress&) const = default;

    // One number per address (port and IP), for maps keyed by address.
    uint64_t key() const { return uint64_t{port} << 32 | ip; }
    // "a.b.c.d:port", for diagnostics.
    std::string text() const;
    // "a.b.c.d", as a socket binds it.
    std::string ipText() const;

    static NetAddress read(ByteReader& reader);
    void write(ByteWriter& writer) const;
    static std::optional<NetAddress> parse(std::span<const uint8_t> bytes);
};

}  // namespace trv
