#include "media/VorbisHeaderSet.h"
#include "media/VorbisQuality.h"
#include "media/VorbisTestSupport.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using trv::VorbisHeaderSet;
using trv::VorbisQuality;
using Bytes = std::vector<uint8_t>;

// The fields of a Vorbis identification header, read at their offsets.
struct Identification {
    static constexpr size_t kBytes = 30;
    uint8_t packetType = 0;  // 0
    std::string magic;       // 1, "vorbis"
    uint32_t version = 0;    // 7
    uint8_t channels = 0;    // 11
    uint32_t rateHz = 0;     // 12
    int32_t maximumBitsPerSecond = 0;  // 16
    int32_t nominalBitsPerSecond = 0;  // 20
    int32_t minimumBitsPerSecond = 0;  // 24
    unsigned shortBlock = 0;  // 28, bits 0-3: log2
    unsigned longBlock = 0;   // 28, bits 4-7: log2
    uint8_t framing = 0;      // 29

    explicit Identification(std::span<const uint8_t> p)
    {
        auto u32 = [&](size_t at) { return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                                           uint32_t(p[at + 3]) << 24; };
        packetType = p[0];
        magic.assign(p.begin() + 1, p.begin() + 7);
        version = u32(7);
        channels = p[11];
        rateHz = u32(12);
        maximumBitsPerSecond = static_cast<int32_t>(u32(16));
        nominalBitsPerSecond = static_cast<int32_t>(u32(20));
        minimumBitsPerSecond = static_cast<int32_t>(u32(24));
        shortBlock = 1u << (p[28] & 0x0F);
        longBlock = 1u << (p[28] >> 4);
        framing = p[29];
    }
};

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool makes the committed sets again, byte for byte: they are the headers of the producer's encoder
// set-up with this libvorbis. (A failure here after a libvorbis update means the sets must be made again and
// committed together with that update.)
TEST(StoredVorbisSetsTest, TheToolMakesTheCommittedSets)
{
    trvtest::TempDir dir;
    const std::string command =
        std::string("'") + TREVOLAN_VORBIS_TOOL + "' '" + dir.path() + "' > '" + dir.path() + "/log'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    size_t made = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        made += entry.path().extension() == ".bin";
    EXPECT_EQ(made, VorbisQuality::kCount);
    for (unsigned index = 0; index < VorbisQuality::kCount; ++index) {
        const uint16_t id = VorbisQuality::find(index)->resourceId;
        const Bytes committed = trvtest::committedSet(id);
        ASSERT_FALSE(committed.empty()) << id;
        EXPECT_EQ(readFile(std::filesystem::path(dir.path()) / (std::to_string(id) + ".bin")), committed) << id;
    }
}

// Each set declares the format of its quality. Their sizes, and those of their setup headers, are whatever
// this libvorbis makes for the set-up: for several indexes they differ from the sets of earlier producers'
// encoders, and nothing relies on them.
TEST(StoredVorbisSetsTest, EachSetDeclaresItsQuality)
{
    for (unsigned index = 0; index < VorbisQuality::kCount; ++index) {
        const VorbisQuality& quality = *VorbisQuality::find(index);
        SCOPED_TRACE("quality " + std::to_string(index) + ", set " + std::to_string(quality.resourceId));
        const Bytes set = trvtest::committedSet(quality.resourceId);
        const auto parsed = VorbisHeaderSet::parse(set);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->identification().beginsStream);
        EXPECT_FALSE(parsed->comment().beginsStream);
        EXPECT_FALSE(parsed->setup().beginsStream);

        ASSERT_EQ(parsed->identification().packet.size(), Identification::kBytes);
        const Identification id(parsed->identification().packet);
        EXPECT_EQ(id.packetType, 1);
        EXPECT_EQ(id.magic, "vorbis");
        EXPECT_EQ(id.version, 0u);
        EXPECT_EQ(id.channels, quality.channels);
        EXPECT_EQ(id.rateHz, quality.rateHz);
        EXPECT_EQ(id.maximumBitsPerSecond, 0);
        EXPECT_EQ(id.nominalBitsPerSecond, static_cast<int32_t>(quality.nominalBitsPerSecond));
        EXPECT_EQ(id.minimumBitsPerSecond, 0);
        EXPECT_EQ(id.shortBlock, quality.shortBlockSamples);
        EXPECT_EQ(id.longBlock, quality.longBlockSamples);
        EXPECT_EQ(id.framing, 1);

        const auto comment = parsed->comment().packet;
        EXPECT_EQ(Bytes(comment.begin(), comment.end()), VorbisHeaderSet::storedComment());
        ASSERT_FALSE(parsed->setup().packet.empty());
        EXPECT_EQ(parsed->setup().packet[0], 5) << "a setup header";
    }
}

// Indexes 0 and 1 differ only in rate and nominal rate: one setup header serves both.
TEST(StoredVorbisSetsTest, TheTwoSmallestQualitiesShareTheirSetup)
{
    const Bytes a = trvtest::committedSet(VorbisQuality::find(0)->resourceId);
    const Bytes b = trvtest::committedSet(VorbisQuality::find(1)->resourceId);
    const auto setA = VorbisHeaderSet::parse(a);
    const auto setB = VorbisHeaderSet::parse(b);
    ASSERT_TRUE(setA && setB);
    EXPECT_TRUE(std::ranges::equal(setA->setup().packet, setB->setup().packet));
}

}  // namespace
