#pragma once

#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trv {

// The 6-byte software identity carried in probes and requests: byte 0 packs program kind (bits 4-7),
// build kind (bits 1-3) and an extra flag (bit 0); byte 1 packs major (bits 0-3) and minor (bits 4-7);
// then build number and second number as little-endian u16.
struct VersionTag {
    static constexpr size_t kSize = 6;

    enum class ProgramKind : uint8_t { Producer = 1, Viewer = 2, Server = 3 };
    enum class BuildKind : uint8_t { Release = 0, Test = 1, Debug = 2 };

    uint8_t kindByte = 0;
    uint8_t versionByte = 0;
    uint16_t buildNumber = 0;
    uint16_t secondNumber = 0;

    // The identity this viewer sends: viewer, release, 5.3.784[4250].
    static VersionTag viewer();

    static VersionTag make(ProgramKind program, BuildKind build, bool extra, uint8_t major, uint8_t minor,
                           uint16_t buildNumber, uint16_t secondNumber);

    uint8_t programKind() const { return kindByte >> 4; }
    uint8_t buildKind() const { return (kindByte >> 1) & 0x07; }
    bool extraFlag() const { return kindByte & 0x01; }
    uint8_t major() const { return versionByte & 0x0F; }
    uint8_t minor() const { return versionByte >> 4; }

    // Diagnostics form, e.g. "VRL5.3.784[4250]"; unknown kinds show as '?'.
    std::string text() const;

    static std::optional<VersionTag> parse(std::span<const uint8_t> bytes);
    static VersionTag read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    bool operator==(const VersionTag&) const = default;
};

}  // namespace trv
