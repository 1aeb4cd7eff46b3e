/*
 * Splits an audio message's payload into its length-prefixed packets, one per call; a length that
 * does not fit latches m_malformed, so that call and every later one return none.
 */
#include "media/AudioPacketReader.h"

namespace trv {

std::optional<std::span<const uint8_t>> AudioPacketReader::next()
{
    if (m_malformed || m_consumed == m_payload.size())
        return std::nullopt;
    const size_t left = m_payload.size() - m_consumed;
    if (left < kLengthBytes) {
        m_malformed = true;
        return std::nullopt;
    }
    // Little-endian u16: bytes 0x10, 0x02 give 0x0210, a length of 528.
    const size_t length = m_payload[m_consumed] | size_t{m_payload[m_consumed + 1]} << 8;
    if (length > left - kLengthBytes) {
        m_malformed = true;
        return std::nullopt;
    }
    auto packet = m_payload.subspan(m_consumed + kLengthBytes, length);
    m_consumed += kLengthBytes + length;
    return packet;
}

}  // namespace trv
