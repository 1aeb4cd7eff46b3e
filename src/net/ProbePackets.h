#pragma once

#include "net/NetAddress.h"
#include "net/ProbeFiller.h"
#include "session/VersionTag.h"
#include "net/WireFormat.h"

#include <cstdint>
#include <optional>
#include <span>

namespace trv {

// The bandwidth probe sent to the stream server before the network thread runs (kind PROBE, header
// sequence 0, slot 0, never enciphered). All three subtypes start with the same 16 bytes.
struct ProbeView {
    ProbeSubtype subtype = ProbeSubtype::Timing;
    // Nominal stream rate (subtypes 1, 2) or measured bandwidth (subtype 5), bits per second.
    uint32_t rateBitsPerSecond = 0;
    uint32_t showId = 0;
    VersionTag version;
    // Subtype 2: the 249 little-endian filler words; empty otherwise.
    std::span<const uint8_t> filler;

    // Refuses unknown subtypes and payloads shorter than their subtype's size.
    static std::optional<ProbeView> parse(std::span<const uint8_t> payload);
    uint32_t fillerWord(size_t index) const;
};

// Whole datagrams (header included) into `out`; each returns the length, or 0 when `out` is too small.
// The bulk probe draws its 249 filler words from `filler`, which lives for one probe run.
size_t buildTimingProbe(std::span<uint8_t> out, uint32_t rateBitsPerSecond, uint32_t showId, const VersionTag& tag);
size_t buildBulkProbe(std::span<uint8_t> out, uint32_t rateBitsPerSecond, uint32_t showId, const VersionTag& tag,
                      ProbeFiller& filler);
size_t buildFinalReport(std::span<uint8_t> out, uint32_t bandwidthBitsPerSecond, uint32_t showId,
                        const VersionTag& tag);

// The server's answer: any datagram of at least 16 bytes read during the probe.
struct ProbeAnswer {
    uint8_t exchangesLeft = 0;  // 0 = done
    NetAddress publicAddress;   // the viewer as the server sees it
    uint32_t bandwidthBitsPerSecond = 0;

    static std::optional<ProbeAnswer> parse(std::span<const uint8_t> datagram);
    // A 16-byte answer datagram (kind PROBE) into `out`.
    size_t build(std::span<uint8_t> out) const;
};

}  // namespace trv
