#pragma once

#include "net/StreamMessage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trv {

// Cuts a connection's byte stream, arriving in pieces of any size, into StreamMessages. Only an
// incomplete prefix or body is buffered; a message that lies whole inside one piece is handed out as a
// view of that piece. Tree-control bodies above 16001 bytes are skipped as they arrive, so they neither
// fill the buffer nor cost the de-framer its place. A numbered body longer than the link's 65535-byte
// ring could ever hold is a framing overflow.
class StreamDeframer {
public:
    static constexpr size_t kMaxBodyLength = 65535;

    enum class Result {
        Ok,       // every byte taken; a partial message may be waiting
        Refused,  // the sink refused a message (it closes the connection)
        TooLong,  // a numbered body exceeds kMaxBodyLength
    };

    // Hands every message completed by `bytes` to `sink` (bool(const StreamMessageView&)); a body view
    // lives until the sink returns. After a failure the stream has lost its framing: every later feed
    // answers the same failure until reset().
    template <typename Sink>
    Result feed(std::span<const uint8_t> bytes, Sink&& sink)
    {
        if (m_failure != Result::Ok)
            return m_failure;
        size_t pos = 0;
        while (auto message = nextMessage(bytes, pos)) {
            if (!sink(*message)) {
                m_failure = Result::Refused;
                return m_failure;
            }
        }
        return m_failure;
    }

    void reset();

    bool failed() const { return m_failure != Result::Ok; }
    // Bytes held of the message being assembled.
    size_t bufferedBytes() const { return m_buffer.size(); }
    // Tree-control messages skipped for their length.
    uint64_t droppedTreeControl() const { return m_dropped; }

private:
    enum class State { Prefix, Body, Skip };

    // The next complete message of `input` from `pos` on, or nothing once `input` is used up (or the
    // framing failed).
    std::optional<StreamMessageView> nextMessage(std::span<const uint8_t> input, size_t& pos);
    void beginBody(const StreamMessagePrefix& prefix);
    size_t fillBuffer(std::span<const uint8_t> input, size_t& pos, size_t target);

    State m_state = State::Prefix;
    Result m_failure = Result::Ok;
    std::vector<uint8_t> m_buffer;  // partial prefix or partial body
    bool m_bufferHanded = false;    // the last message was a view of m_buffer
    uint32_t m_length = 0;          // body being assembled
    uint32_t m_number = 0;
    uint64_t m_skipRemaining = 0;
    uint64_t m_dropped = 0;
};

}  // namespace trv
