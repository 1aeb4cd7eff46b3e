#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// A stored header set: the identification, comment and setup packets that prime a Vorbis decoder, as three
// records back to back with no padding and no trailer. A record is a 32-byte head followed by the packet. The
// head is the memory image of libvorbis's ogg_packet as a 32-bit little-endian build lays it out:
//   0  u32  packet address: meaningless outside the process that wrote it; written as 0, never read
//   4  i32  packet length in bytes
//   8  u32  beginning-of-stream flag: 1 in the first record, 0 in the others
//  12  u32  end-of-stream flag: 0
//  16  i64  granule position: 0
//  24  u64  packet number: unused, holds the fill pattern 0xCCCCCCCCCCCCCCCC
//  32  ...  the packet bytes
// The fields are read one by one; the head is never taken as a native ogg_packet, whose layout differs here.
struct VorbisHeaderSet {
    static constexpr size_t kRecordHeadBytes = 32;
    static constexpr size_t kPacketCount = 3;
    static constexpr uint64_t kPacketNumberFill = 0xCCCCCCCCCCCCCCCCull;
    // The comment header of every stored set names this encoder and holds no user comments.
    static constexpr char kVendor[] = "Xiph.Org libVorbis I 20200704";
    static constexpr size_t kCommentBytes = 45;

    struct Record {
        std::span<const uint8_t> packet;
        bool beginsStream = false;
        bool endsStream = false;
        int64_t granulePosition = 0;
        uint64_t packetNumber = 0;
    };

    enum class Refusal {
        None,
        TruncatedHead,   // fewer than 32 bytes left where a record starts
        NegativeLength,
        PastEnd,         // a packet runs past the end of the set
        TrailingBytes,   // the third record does not end at the end of the set
    };

    std::array<Record, kPacketCount> records;  // identification, comment, setup

    const Record& identification() const { return records[0]; }
    const Record& comment() const { return records[1]; }
    const Record& setup() const { return records[2]; }

    // The three records of `set`; the packets point into `set`. None, and the reason in `why`, when the bytes
    // are not exactly three whole records.
    static std::optional<VorbisHeaderSet> parse(std::span<const uint8_t> set, Refusal* why = nullptr);

    // A set of the three packets: address 0, the stream's beginning flagged on the first, granule 0, the fill
    // pattern for the packet number.
    static std::vector<uint8_t> build(std::span<const uint8_t> identification, std::span<const uint8_t> comment,
                                      std::span<const uint8_t> setup);
    // The 45-byte comment header of the stored sets: kVendor and no user comments.
    static std::vector<uint8_t> storedComment();
};

}  // namespace trv
