/*
 * Runs a three-state machine: Prefix reads the fixed-size prefix, Body gathers the announced
 * length, and Skip discards oversized tree-control bodies. feed calls nextMessage with a shared
 * position until it answers nothing, and bytes go to m_buffer only when a prefix or body is split
 * across pieces.
 */
#include "net/StreamDeframer.h"

#include <algorithm>

namespace trv {

void StreamDeframer::reset()
{
    m_state = State::Prefix;
    m_failure = Result::Ok;
    m_buffer.clear();
    m_bufferHanded = false;
    m_length = 0;
    m_number = 0;
    m_skipRemaining = 0;
}

size_t StreamDeframer::fillBuffer(std::span<const uint8_t> input, size_t& pos, size_t target)
{
    // Takes only what the target still lacks and what the piece still holds, so bytes of the next
    // message stay in input.
    size_t take = std::min(target - m_buffer.size(), input.size() - pos);
    m_buffer.insert(m_buffer.end(), input.begin() + pos, input.begin() + pos + take);
    pos += take;
    return m_buffer.size();
}

void StreamDeframer::beginBody(const StreamMessagePrefix& prefix)
{
    m_length = prefix.length;
    m_number = prefix.historyNumber;
    // A number-0 body that is too long is skipped and counted instead of failing the stream.
    if (prefix.historyNumber == 0 && prefix.length > kMaxTreeControlLength) {
        m_state = State::Skip;
        m_skipRemaining = prefix.length;
        ++m_dropped;
    } else if (prefix.length > kMaxBodyLength) {
        // The state stays Prefix; the failure ends the loop in nextMessage and answers every later
        // feed.
        m_failure = Result::TooLong;
    } else {
        m_state = State::Body;
    }
}

std::optional<StreamMessageView> StreamDeframer::nextMessage(std::span<const uint8_t> input, size_t& pos)
{
    // The previous call handed out a view of m_buffer, which lives only until the sink returned,
    // so the buffer is emptied before it is reused.
    if (m_bufferHanded) {
        m_buffer.clear();
        m_bufferHanded = false;
    }
    while (m_failure == Result::Ok) {
        size_t available = input.size() - pos;
        switch (m_state) {
        case State::Prefix: {
            std::span<const uint8_t> prefixBytes;
            if (m_buffer.empty() && available >= kStreamPrefixSize) {
                prefixBytes = input.subspan(pos, kStreamPrefixSize);
                pos += kStreamPrefixSize;
            } else {
                if (fillBuffer(input, pos, kStreamPrefixSize) < kStreamPrefixSize)
                    return std::nullopt;
                prefixBytes = m_buffer;
            }
            ByteReader reader(prefixBytes);
            auto prefix = StreamMessagePrefix::read(reader);
            // Emptied so the body can take the direct-view path.
            m_buffer.clear();
            beginBody(prefix);
            break;
        }
        case State::Body:
            if (m_buffer.empty() && available >= m_length) {
                auto body = input.subspan(pos, m_length);
                pos += m_length;
                m_state = State::Prefix;
                return StreamMessageView{m_number, body};
            }
            // Example: length 100 with 60 bytes left in this piece buffers 60 and answers nothing;
            // the next piece's first 40 bytes complete it.
            if (fillBuffer(input, pos, m_length) < m_length)
                return std::nullopt;
            m_state = State::Prefix;
            m_bufferHanded = true;
            return StreamMessageView{m_number, m_buffer};
        case State::Skip: {
            size_t take = static_cast<size_t>(std::min<uint64_t>(m_skipRemaining, available));
            pos += take;
            m_skipRemaining -= take;
            if (m_skipRemaining != 0)
                return std::nullopt;
            m_state = State::Prefix;
            break;
        }
        }
    }
    return std::nullopt;
}

}  // namespace trv
