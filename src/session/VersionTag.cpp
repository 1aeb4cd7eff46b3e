/*
 * Builds, prints and serializes the six-byte version tag. make packs its fields into the two bytes
 * that the header's accessors unpack. read and write move the same four fields in the same order,
 * so a written tag reads back equal, and parse wraps read.
 */
#include "session/VersionTag.h"

#include <cstdio>

namespace trv {

VersionTag VersionTag::viewer()
{
    return make(ProgramKind::Viewer, BuildKind::Release, false, 5, 3, 784, 4250);
}

VersionTag VersionTag::make(ProgramKind program, BuildKind build, bool extra, uint8_t major, uint8_t minor,
                            uint16_t buildNumber, uint16_t secondNumber)
{
    VersionTag tag;
    // Build kind is masked to 3 bits so it cannot reach the program bits; viewer, release, no
    // extra gives 0x20. Major 5 and minor 3 below give 0x35.
    tag.kindByte = static_cast<uint8_t>((static_cast<uint8_t>(program) << 4) |
                                        ((static_cast<uint8_t>(build) & 0x07) << 1) | (extra ? 1 : 0));
    tag.versionByte = static_cast<uint8_t>((major & 0x0F) | (minor << 4));
    tag.buildNumber = buildNumber;
    tag.secondNumber = secondNumber;
    return tag;
}

std::string VersionTag::text() const
{
    static constexpr char kProgramLetters[] = "?PVS";
    static constexpr char kBuildLetters[] = "RTD";
    // The bounds checks keep the index inside each letter table; build kinds 3 to 7 print as '?'.
    char program = programKind() < 4 ? kProgramLetters[programKind()] : '?';
    char build = buildKind() < 3 ? kBuildLetters[buildKind()] : '?';
    char buffer[48];
    // The longest possible text is 21 characters, well inside the buffer.
    std::snprintf(buffer, sizeof buffer, "%c%c%c%d.%d.%d[%d]", program, build, extraFlag() ? 'X' : 'L', major(),
                  minor(), buildNumber, secondNumber);
    return buffer;
}

VersionTag VersionTag::read(ByteReader& reader)
{
    VersionTag tag;
    tag.kindByte = reader.u8();
    tag.versionByte = reader.u8();
    tag.buildNumber = reader.le16();
    tag.secondNumber = reader.le16();
    return tag;
}

std::optional<VersionTag> VersionTag::parse(std::span<const uint8_t> bytes)
{
    ByteReader reader(bytes);
    VersionTag tag = read(reader);
    // Only a short input fails; bytes after the first six are ignored.
    if (!reader.ok())
        return std::nullopt;
    return tag;
}

void VersionTag::write(ByteWriter& writer) const
{
    writer.u8(kindByte);
    writer.u8(versionByte);
    writer.le16(buildNumber);
    writer.le16(secondNumber);
}

}  // namespace trv
