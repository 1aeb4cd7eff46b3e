#include "net/Blowfish.h"

#include <crypto++/blowfish.h>

#include <cstring>

namespace trv {

namespace {

// Blowfish starts from the hex digits of pi (18 P-array words, then 1024 S-box words). Crypto++ holds them as
// private tables of its Blowfish; an explicit instantiation may name a private member, which lets us read
// Crypto++'s own copy instead of keeping a second one.
using Word = CryptoPP::word32;
struct PiPArray {
    friend const Word* digitsOf(PiPArray);
};
struct PiSBoxes {
    friend const Word* digitsOf(PiSBoxes);
};
template <const Word* Table, typename Tag>
struct PiDigits {
    friend const Word* digitsOf(Tag) { return Table; }
};
template struct PiDigits<CryptoPP::Blowfish::Base::p_init, PiPArray>;
template struct PiDigits<CryptoPP::Blowfish::Base::s_init, PiSBoxes>;

inline uint32_t loadBigEndian(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap32(word);
}

inline void storeBigEndian(uint8_t* bytes, uint32_t word)
{
    word = __builtin_bswap32(word);
    std::memcpy(bytes, &word, sizeof word);
}

}  // namespace

bool Blowfish::setKey(std::span<const uint8_t> key)
{
    if (key.size() < kMinKeySize || key.size() > kMaxKeySize)
        return false;
    const Word* pInit = digitsOf(PiPArray{});
    const Word* sInit = digitsOf(PiSBoxes{});
    static_assert(sizeof m_schedule.s == 4 * 256 * sizeof(Word));
    std::memcpy(m_schedule.s, sInit, sizeof m_schedule.s);
    // The key, repeated as often as needed, read as big-endian words over the P-array.
    size_t next = 0;
    for (int i = 0; i < kRounds + 2; ++i) {
        uint32_t word = 0;
        for (int byte = 0; byte < 4; ++byte) {
            word = word << 8 | key[next];
            next = (next + 1) % key.size();
        }
        m_schedule.p[i] = pInit[i] ^ word;
    }
    // Each table entry in turn is replaced by the cipher's output under the schedule built so far.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < kRounds + 2; i += 2) {
        encipherWords(left, right);
        m_schedule.p[i] = left;
        m_schedule.p[i + 1] = right;
    }
    for (auto& box : m_schedule.s) {
        for (size_t i = 0; i < 256; i += 2) {
            encipherWords(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    return true;
}

void Blowfish::encipherWords(uint32_t& left, uint32_t& right) const
{
    uint8_t block[kBlockSize];
    storeBigEndian(block, left);
    storeBigEndian(block + 4, right);
    process<1, true>(block);
    left = loadBigEndian(block);
    right = loadBigEndian(block + 4);
}

template <int Lanes, bool Forward>
void Blowfish::process(std::span<uint8_t> data) const
{
    const Schedule& schedule = m_schedule;
    auto f = [&schedule](uint32_t x) {
        return ((schedule.s[0][x >> 24] + schedule.s[1][(x >> 16) & 0xff]) ^ schedule.s[2][(x >> 8) & 0xff]) +
               schedule.s[3][x & 0xff];
    };
    // Deciphering is enciphering with the P-array read backwards.
    auto p = [&schedule](int i) { return schedule.p[Forward ? i : kRounds + 1 - i]; };
    auto blocks = [&]<int N>(uint8_t* bytes) {
        uint32_t left[N], right[N];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            left[k] = loadBigEndian(bytes + k * kBlockSize);
            right[k] = loadBigEndian(bytes + k * kBlockSize + 4);
        }
#pragma GCC unroll 8
        for (int i = 0; i < kRounds; i += 2) {
            const uint32_t even = p(i), odd = p(i + 1);
#pragma GCC unroll 8
            for (int k = 0; k < N; ++k) {
                left[k] ^= even;
                right[k] ^= f(left[k]);
            }
#pragma GCC unroll 8
            for (int k = 0; k < N; ++k) {
                right[k] ^= odd;
                left[k] ^= f(right[k]);
            }
        }
        const uint32_t lastEven = p(kRounds), lastOdd = p(kRounds + 1);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            storeBigEndian(bytes + k * kBlockSize, right[k] ^ lastOdd);
            storeBigEndian(bytes + k * kBlockSize + 4, left[k] ^ lastEven);
        }
    };
    uint8_t* at = data.data();
    size_t count = data.size() / kBlockSize;
    for (; count >= Lanes; count -= Lanes, at += Lanes * kBlockSize)
        blocks.template operator()<Lanes>(at);
    // The last few blocks (126 of a payload's 127 go above with 6 lanes) in ever narrower groups.
    if constexpr (Lanes > 1)
        process<Lanes / 2, Forward>({at, count * kBlockSize});
}

template <int Lanes>
void Blowfish::encipherLanes(std::span<uint8_t> data) const
{
    process<Lanes, true>(data);
}

template <int Lanes>
void Blowfish::decipherLanes(std::span<uint8_t> data) const
{
    process<Lanes, false>(data);
}

template void Blowfish::encipherLanes<1>(std::span<uint8_t>) const;
template void Blowfish::encipherLanes<2>(std::span<uint8_t>) const;
template void Blowfish::encipherLanes<3>(std::span<uint8_t>) const;
template void Blowfish::encipherLanes<4>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<1>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<2>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<3>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<4>(std::span<uint8_t>) const;
template void Blowfish::encipherLanes<6>(std::span<uint8_t>) const;
template void Blowfish::encipherLanes<8>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<6>(std::span<uint8_t>) const;
template void Blowfish::decipherLanes<8>(std::span<uint8_t>) const;

}  // namespace trv
