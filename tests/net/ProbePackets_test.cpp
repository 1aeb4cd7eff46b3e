/*
 * Checks the probe packet helpers: the seeded filler generator, byte-exact builds of the timing,
 * bulk and final-report probes, the minimum payload size ProbeView::parse accepts for each
 * subtype, and the ProbeAnswer build and parse round trip. Every expected byte list stores
 * multi-byte fields little-endian. Each probe is four header bytes followed by the payload that
 * ProbeView::parse reads, so those parses start at offset 4.
 */
#include "net/PacketHeader.h"
#include "net/ProbePackets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using trv::ProbeSubtype;

TEST(ProbeFiller, ClassicRuntimeSequence)
{
    // state = state * 214013 + 2531011, output bits 16-30
    trv::ProbeFiller seedOne(1);
    // Seed 1 traced: 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41 with bit 15 clear, so
    // the first output is 41.
    EXPECT_EQ(seedOne.next(), 41);
    EXPECT_EQ(seedOne.next(), 18467);
    EXPECT_EQ(seedOne.next(), 6334);

    trv::ProbeFiller probe(trv::kProbeFillerSeed);
    const uint16_t expected[] = {2714, 16256, 3185, 26017, 20788};
    for (uint16_t value : expected)
        EXPECT_EQ(probe.next(), value);
}

TEST(ProbePackets, TimingProbeBytes)
{
    // The buffer is larger than needed, so the returned length marks the end rather than the
    // buffer size: 4 header bytes plus a 16-byte payload.
    std::vector<uint8_t> out(64);
    size_t length = trv::buildTimingProbe(out, 0x00020000, 0x01020304, trv::VersionTag::viewer());
    ASSERT_EQ(length, 20u);
    const std::vector<uint8_t> expected = {
        0, 0, 0, 9,                          // header: sequence 0, slot 0, kind PROBE
        1, 0,                                // subtype, zero
        0x00, 0x00, 0x02, 0x00,              // nominal rate 131072 bit/s
        0x04, 0x03, 0x02, 0x01,              // show id
        0x20, 0x35, 0x10, 0x03, 0x9A, 0x10,  // VRL5.3.784[4250]
    };
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), expected);
}

TEST(ProbePackets, BulkProbeCarriesSeededFillerAcrossExchanges)
{
    trv::ProbeFiller filler(trv::kProbeFillerSeed);
    // Each buffer is exactly 1016 bytes: 4 header bytes, 16 fixed payload bytes, then 996 filler
    // bytes that are read back as 32-bit words.
    std::vector<uint8_t> first(1016), second(1016);
    ASSERT_EQ(trv::buildBulkProbe(first, 1, 2, trv::VersionTag::viewer(), filler), 1016u);
    ASSERT_EQ(trv::buildBulkProbe(second, 1, 2, trv::VersionTag::viewer(), filler), 1016u);

    auto view = trv::ProbeView::parse(std::span(first).subspan(4));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->subtype, ProbeSubtype::Bulk);
    EXPECT_EQ(view->filler.size(), 996u);
    trv::ProbeFiller reference(trv::kProbeFillerSeed);
    for (size_t i = 0; i < trv::kBulkProbeFillerWords; ++i)
        ASSERT_EQ(view->fillerWord(i), reference.next()) << i;
    EXPECT_EQ(view->fillerWord(0), 2714u);
    // Byte 20 is the first filler byte, right after the 4-byte header and the 16 fixed payload
    // bytes; 2714 is 0x0A9A.
    EXPECT_EQ(first[20], 0x9A);  // 2714 little-endian as a 32-bit word
    EXPECT_EQ(first[21], 0x0A);
    EXPECT_EQ(first[22], 0);
    EXPECT_EQ(first[23], 0);
    // Seeded once per run: the second exchange continues the sequence.
    auto next = trv::ProbeView::parse(std::span(second).subspan(4));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->fillerWord(0), reference.next());

    // A buffer that is too small builds nothing and does not use up the sequence.
    std::vector<uint8_t> tooSmall(1015);
    trv::ProbeFiller unused(trv::kProbeFillerSeed);
    EXPECT_EQ(trv::buildBulkProbe(tooSmall, 1, 2, trv::VersionTag::viewer(), unused), 0u);
    EXPECT_EQ(unused.next(), 2714);
}

TEST(ProbePackets, FinalReportBytes)
{
    // The buffer is pre-filled with 0xEE, so the zero checks below prove the builder wrote the
    // tail itself.
    std::vector<uint8_t> out(40, 0xEE);
    ASSERT_EQ(trv::buildFinalReport(out, 65536, 7, trv::VersionTag::viewer()), 30u);
    EXPECT_EQ(out[4], 5);
    // The rate fills bytes 6 to 9 and the show id starts at byte 10, the same layout as the timing
    // probe.
    EXPECT_EQ(out[8], 1);  // 65536 = 00 00 01 00
    EXPECT_EQ(out[10], 7);
    for (size_t i = 20; i < 30; ++i)
        EXPECT_EQ(out[i], 0) << i;
    auto view = trv::ProbeView::parse(std::span(out).subspan(4, 26));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rateBitsPerSecond, 65536u);
    EXPECT_EQ(view->version.text(), "VRL5.3.784[4250]");
}

TEST(ProbePackets, ParseRefusesShortOrUnknownSubtypes)
{
    std::vector<uint8_t> payload(1012, 0);
    // Each subtype has a minimum payload length. Each is accepted at exactly that size and refused
    // one byte shorter, with the rest of the payload left as zeros.
    const struct {
        uint8_t subtype;
        size_t size;
    } sizes[] = {{1, 16}, {2, 1012}, {5, 26}};
    for (auto s : sizes) {
        payload[0] = s.subtype;
        EXPECT_TRUE(trv::ProbeView::parse(std::span(payload).first(s.size))) << int(s.subtype);
        EXPECT_FALSE(trv::ProbeView::parse(std::span(payload).first(s.size - 1))) << int(s.subtype);
    }
    // Subtype 3 is unknown, so it is refused even with 1012 bytes available.
    payload[0] = 3;
    EXPECT_FALSE(trv::ProbeView::parse(payload));
    EXPECT_FALSE(trv::ProbeView::parse({}));
}

TEST(ProbeAnswer, ParsesFromAnyDatagramOfSixteenBytes)
{
    trv::ProbeAnswer answer{3, {40123, 0x5DB8D822}, 2000000};
    std::vector<uint8_t> out(16);
    ASSERT_EQ(answer.build(out), 16u);
    out[5] |= 0xA0;  // only the low nibble counts
    // The answer is parsed from the 16 bytes as they stand, with no header to skip, unlike
    // ProbeView; one byte fewer is refused below.
    auto back = trv::ProbeAnswer::parse(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->exchangesLeft, 3);
    EXPECT_EQ(back->publicAddress, answer.publicAddress);
    EXPECT_EQ(back->bandwidthBitsPerSecond, 2000000u);
    EXPECT_FALSE(trv::ProbeAnswer::parse(std::span(out).first(15)));
}

}  // namespace
