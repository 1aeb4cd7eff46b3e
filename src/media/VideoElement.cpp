/*
 * Turns the show's video messages into painted pictures. onStreamMessage only queues messages, and
 * a 5 ms timer runs onTimer. onTimer pulls frames out through assemble and holds one in m_pending
 * until isDue passes it. show then decodes it into m_surface and asks for the repaint that
 * drawInto performs. The pending frame, the assembler and the clock offset carry state between
 * ticks.
 */
#include "media/VideoElement.h"

#include "layout/ElementTable.h"
#include "layout/KeptPayloadElement.h"
#include "layout/PresetPayloads.h"
#include "media/AudioStatus.h"
#include "media/VideoFrameMessage.h"
#include "media/VideoSize.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "session/ShowState.h"
#include "util/ByteReader.h"

#include <cstdlib>

namespace trv {

namespace {

constexpr uint8_t kWholeFrameBit = VideoFrameMessage::kWholeFrameBit;

unsigned sizeIndexOf(uint8_t firstByte)
{
    return (firstByte & VideoFrameMessage::kSizeIndexMask) >> VideoFrameMessage::kSizeIndexShift;
}

// Reads the four bytes after the first as a little-endian stamp, so the frame must hold at least
// kHeadBytes bytes.
uint32_t timeStampOf(const std::vector<uint8_t>& frame)
{
    return ByteReader(std::span<const uint8_t>(frame).subspan(1, 4)).le32();
}

}  // namespace

ElementMaker VideoElement::maker(AudioStatus& audio)
{
    return [&audio](const ElementPlacement& placement, std::string&) -> std::unique_ptr<LayoutElement> {
        return std::make_unique<VideoElement>(placement, audio);
    };
}

VideoElement::VideoElement(const ElementPlacement& placement, AudioStatus& audio) : m_audio(audio)
{
    ElementRegistration registration = defaultRegistration(placement.kind, placement.index);
    setOwnWindow(registration.ownWindow);
    if (!registerElement(placement.kind, placement.index, placement.visible, registration.name, placement.rect,
                         registration.transparent))
        return;
    plat::setTimer(window(), kFrameTimer, kTickMs);
}

plat::LResult VideoElement::windowProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam,
                                       plat::LParam lParam)
{
    if (window == this->window() && message == plat::WM_TIMER) {
        onTimer();
        return 0;
    }
    return LayoutElement::windowProc(window, message, wParam, lParam);
}

bool VideoElement::readPayload(PresetReader& reader, const PayloadContext& context)
{
    VideoPayload payload;
    return payload.read(reader, index(), context);
}

void VideoElement::onStreamMessage(StreamMessage message)
{
    // Empty messages are refused because every later step reads the first byte.
    if (!(showState().showFlags.load() & kFlagVideo) || message.empty())
        return;
    if (m_queue.size() >= kMaxQueued) {
        m_queue.pop_front();
        ++m_counters.overflowed;
    }
    m_queue.push_back({std::move(message), plat::tickCount()});
}

void VideoElement::drawInto(plat::Canvas& canvas, const plat::Rect& elementRect, const plat::Rect&)
{
    m_surface.paint(canvas, elementRect);
}

std::optional<std::vector<uint8_t>> VideoElement::assemble()
{
    while (!m_queue.empty()) {
        std::vector<uint8_t> message = std::move(m_queue.front().bytes);
        m_queue.pop_front();
        if (message[0] & kWholeFrameBit) {
            // A whole frame too short to hold its time stamp cannot be timed, so it is dropped.
            if (message.size() < kHeadBytes) {
                ++m_counters.dropped;
                continue;
            }
            return message;
        }
        // Parts go in without their first byte, and no frame comes out until addPart reports true.
        if (!m_assembler.addPart(std::span<const uint8_t>(message).subspan(1), showState().showFlags.load()))
            continue;
        // The built frame takes its first byte from the completing part, which lacks the
        // whole-frame bit, so isDue treats it as due at once.
        std::vector<uint8_t> frame{message[0]};
        std::vector<uint8_t> body = m_assembler.copyBytes();
        m_assembler.reset();
        if (body.size() + 1 < kHeadBytes) {
            ++m_counters.dropped;
            continue;
        }
        frame.insert(frame.end(), body.begin(), body.end());
        return frame;
    }
    return std::nullopt;
}

bool VideoElement::isDue(const std::vector<uint8_t>& frame)
{
    if (!(frame[0] & kWholeFrameBit))
        return true;
    const uint32_t stamp = timeStampOf(frame);
    if (m_audio.playerExists.load()) {
        const uint32_t heard = m_audio.audioPositionMs();
        // A position of 0 counts as sound not yet playing, so the frame waits.
        if (heard == 0)
            return false;
        // The signed difference stays correct across wrap-around: stamp 1000 against heard 990
        // gives 10, so the frame is not yet due.
        return static_cast<int32_t>(stamp - heard) <= 0;
    }
    // The pending frame has left the queue: it counts among the messages gathered.
    if (!m_surface.hasDecoder() && m_queue.size() + 1 < kGatherMessages)
        return false;
    const uint32_t now = plat::tickCount();
    // Example: stamp 40000 at tick 123456 with offset 0 gives -83456, which is past kResyncMs, so
    // the clock moves to 83456 and the frame is due. A frame stamped 40040 at tick 123476 then
    // gives 20 and waits 20 ms.
    const auto offset = static_cast<int32_t>(stamp - (now - m_clockOffset));
    if (std::abs(static_cast<int64_t>(offset)) > kResyncMs) {
        m_clockOffset = now - stamp;
        return true;
    }
    return offset <= 0;
}

void VideoElement::onTimer()
{
    if (!m_pending)
        m_pending = assemble();
    if (!m_pending || !isDue(*m_pending))
        return;
    for (;;) {
        // Every due frame is decoded, since each VOP may build on the one before. Only the last
        // one repaints: the frame whose successor is absent or not yet due.
        std::vector<uint8_t> frame = std::move(*m_pending);
        m_pending = assemble();
        const bool render = !m_pending || !isDue(*m_pending);
        show(frame, render);
        if (render)
            return;
    }
}

void VideoElement::show(const std::vector<uint8_t>& frame, bool render)
{
    const unsigned size = sizeIndexOf(frame[0]);
    // A new size index discards the surface and its decoder, so a decoder for the new size is
    // built below.
    if (m_sizeIndex != size) {
        m_surface.destroy();
        m_sizeIndex = size;
    }
    if (!m_surface.hasDecoder()) {
        const VideoSize* picture = VideoSize::find(size);
        // On a failed build m_sizeIndex already holds the new index, so the next frame retries.
        // This frame is not painted even when render was asked for.
        if (!picture || !m_surface.create(picture->width, picture->height)) {
            ++m_counters.dropped;
            return;
        }
        ++m_counters.decoderBuilds;
    }
    // The VOP starts after the first byte and the four-byte stamp.
    if (m_surface.decodeFrame(std::span<const uint8_t>(frame).subspan(kHeadBytes)))
        ++m_counters.shown;
    else
        ++m_counters.failed;
    if (render) {
        ++m_counters.invalidations;
        elementTable().invalidateElementArea(*this);
    }
}

}  // namespace trv
