/*
 * Frames messages inside a connection's byte stream as two little-endian u32 fields, body length
 * then history number, followed by the body; one helper appends to a growing vector, the other
 * writes through a ByteWriter.
 */
#include "net/StreamMessage.h"

namespace trv {

StreamMessagePrefix StreamMessagePrefix::read(ByteReader& reader)
{
    StreamMessagePrefix prefix;
    prefix.length = reader.le32();
    prefix.historyNumber = reader.le32();
    return prefix;
}

void StreamMessagePrefix::write(ByteWriter& writer) const
{
    writer.le32(length);
    writer.le32(historyNumber);
}

void appendStreamMessage(std::vector<uint8_t>& out, uint32_t historyNumber, std::span<const uint8_t> body)
{
    auto prefix = encodeRecord(StreamMessagePrefix{static_cast<uint32_t>(body.size()), historyNumber});
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), body.begin(), body.end());
}

bool writeStreamMessage(ByteWriter& writer, uint32_t historyNumber, std::span<const uint8_t> body)
{
    // Success is the writer's ok() state afterwards, so an overflow in either the prefix or the
    // body returns false.
    StreamMessagePrefix{static_cast<uint32_t>(body.size()), historyNumber}.write(writer);
    writer.bytes(body);
    return writer.ok();
}

}  // namespace trv
