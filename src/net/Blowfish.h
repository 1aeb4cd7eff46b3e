#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace trv {

// Blowfish over whole 8-byte blocks in ECB order, big-endian words: the same bytes as Crypto++'s Blowfish.
// The key schedule (4168 bytes) is computed once per key and serves both directions; enciphering and
// deciphering only read it, so one keyed object may be used from several threads at once. Several
// independent blocks go through the rounds together so that their S-box lookups overlap.
class Blowfish {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kMinKeySize = 4;
    static constexpr size_t kMaxKeySize = 56;
    // Blocks in flight per loop: six measured fastest (bench_cipher), eight no faster.
    static constexpr int kLanes = 6;

    // False, with the schedule unchanged, for a key shorter than 4 or longer than 56 bytes (Crypto++'s range).
    bool setKey(std::span<const uint8_t> key);

    // In place; the length must be a multiple of 8 (a shorter tail is left as it is).
    void encipher(std::span<uint8_t> data) const { encipherLanes<kLanes>(data); }
    void decipher(std::span<uint8_t> data) const { decipherLanes<kLanes>(data); }

    // The lane counts instantiated, for the bench and the tests to compare.
    using LaneCounts = std::integer_sequence<int, 1, 2, 3, 4, 6, 8>;
    template <int Lanes>
    void encipherLanes(std::span<uint8_t> data) const;
    template <int Lanes>
    void decipherLanes(std::span<uint8_t> data) const;

private:
    static constexpr int kRounds = 16;

    struct alignas(64) Schedule {
        uint32_t s[4][256];
        uint32_t p[kRounds + 2];
    };

    template <int Lanes, bool Forward>
    void process(std::span<uint8_t> data) const;
    void encipherWords(uint32_t& left, uint32_t& right) const;

    Schedule m_schedule{};
};

}  // namespace trv
