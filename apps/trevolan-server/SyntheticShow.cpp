/*
 * Makes numbered, time-stamped messages paced by a credit counter. due adds bit-milliseconds for
 * the time since its last call and cuts a message whenever the credit covers one. readStamp reads
 * the stamp back on the receiving side.
 */
#include "SyntheticShow.h"

#include "util/ByteReader.h"
#include "util/ByteWriter.h"

#include <algorithm>

namespace trvserver {

SyntheticShow::SyntheticShow(uint32_t bitsPerSecond, size_t messageBytes)
    : m_bitsPerSecond(bitsPerSecond)
    , m_messageBytes(std::max(messageBytes, kMinMessageBytes))
{
}

std::vector<std::vector<uint8_t>> SyntheticShow::due(uint32_t nowMs, uint64_t madeUs)
{
    std::vector<std::vector<uint8_t>> out;
    if (!m_started) {
        // The first call only records the starting time and returns nothing.
        m_started = true;
        m_lastMs = nowMs;
        return out;
    }
    // Credit in bit-milliseconds: whole bits per call would lose the fraction of every pass and run slow at
    // a rate that is not a multiple of 1000 bit/s.
    const uint32_t elapsedMs = std::min<uint32_t>(nowMs - m_lastMs, 1000);
    m_lastMs = nowMs;
    m_creditBitMs += uint64_t{m_bitsPerSecond} * elapsedMs;
    const uint64_t messageBitMs = uint64_t{m_messageBytes} * 8 * 1000;
    const uint64_t secondBitMs = uint64_t{m_bitsPerSecond} * 1000;
    // Example: at 64,000 bit/s with 200-byte messages, each message costs 1,600,000 bit-ms. A 20
    // ms call adds 1,280,000 and sends nothing; the next 20 ms call sends one message and keeps
    // 960,000. Credit is capped at a second's worth, or at one message if that is larger.
    m_creditBitMs = std::min(m_creditBitMs, std::max(secondBitMs, messageBitMs));
    while (m_creditBitMs >= messageBitMs) {
        m_creditBitMs -= messageBitMs;
        std::vector<uint8_t> body(m_messageBytes, 0);
        trv::ByteWriter writer(body);
        writer.u8(kKindByte);
        writer.le32(++m_sequence);
        writer.le64(madeUs);
        // Each filler byte after the stamp is the low byte of the sequence number plus its
        // position.
        for (size_t i = kStampBytes; i < body.size(); ++i)
            body[i] = static_cast<uint8_t>(m_sequence + i);
        out.push_back(std::move(body));
    }
    return out;
}

std::optional<SyntheticShow::Stamp> SyntheticShow::readStamp(std::span<const uint8_t> body)
{
    // A shorter body or a different kind byte gives nothing; otherwise the reader starts just
    // after the kind byte.
    if (body.size() < kStampBytes || body[0] != kKindByte)
        return std::nullopt;
    trv::ByteReader reader(body.subspan(1));
    Stamp s;
    s.sequence = reader.le32();
    s.madeUs = reader.le64();
    if (!reader.ok())
        return std::nullopt;
    return s;
}

}  // namespace trvserver
