// Any bytes as a connection's byte stream, cut into pieces chosen by the input: the de-framer must give
// the same messages and the same end state as when the stream arrives in one piece.
#include "FuzzCheck.h"
#include "net/StreamDeframer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using fuzzcheck::check;

struct Seen {
    uint32_t number;
    size_t length;
    uint32_t sum;
    bool operator==(const Seen&) const = default;
};

// A body whose first byte is 0xFF stands for a message its consumer refuses.
bool accept(const trv::StreamMessageView& message, std::vector<Seen>& seen)
{
    check(message.body.size() <= trv::StreamDeframer::kMaxBodyLength);
    if (message.isTreeControl())
        check(message.body.size() <= trv::kMaxTreeControlLength);
    uint32_t sum = 0;
    for (uint8_t b : message.body)
        sum = sum * 31 + b;
    seen.push_back({message.historyNumber, message.body.size(), sum});
    return message.body.empty() || message.body[0] != 0xFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t state = data[0] | (data[1] << 8);
    std::span<const uint8_t> stream(data + 2, size - 2);

    trv::StreamDeframer whole;
    std::vector<Seen> wholeSeen;
    auto wholeResult = whole.feed(stream, [&](const trv::StreamMessageView& m) { return accept(m, wholeSeen); });

    trv::StreamDeframer pieces;
    std::vector<Seen> pieceSeen;
    auto result = trv::StreamDeframer::Result::Ok;
    size_t pos = 0;
    while (pos < stream.size()) {
        state = state * 1103515245u + 12345u;
        size_t chunk = 1 + (state >> 16) % 1100;
        chunk = std::min(chunk, stream.size() - pos);
        // Each piece lives in its own buffer, as a DATA payload would, so a view kept too long shows up.
        std::vector<uint8_t> piece(stream.begin() + pos, stream.begin() + pos + chunk);
        result = pieces.feed(piece, [&](const trv::StreamMessageView& m) { return accept(m, pieceSeen); });
        pos += chunk;
        check(pieces.bufferedBytes() <= trv::StreamDeframer::kMaxBodyLength);
    }
    if (stream.empty())
        result = pieces.feed(stream, [&](const trv::StreamMessageView& m) { return accept(m, pieceSeen); });

    check(result == wholeResult);
    check(pieceSeen == wholeSeen);
    check(pieces.droppedTreeControl() == whole.droppedTreeControl());
    return 0;
}
