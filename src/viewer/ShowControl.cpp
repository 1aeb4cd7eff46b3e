#include "layout/ElementTable.h"
#include "platform/Canvas.h"
#include "platform/Window.h"
#include "session/ShowState.h"
#include "viewer/ViewerShow.h"

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

constexpr uint64_t kFlagKeepBlocks = 1ull << 14;
constexpr uint8_t kClearOverlayBit = 0x80;
constexpr size_t kDrawingHeadBytes = 6;  // the first byte, red, green, blue, u16 pen width

// A producer coordinate (0..65535 over the whole extent) in pixels, rounded to nearest.
int scaled(uint32_t value, int extent)
{
    return static_cast<int>((uint64_t{value} * static_cast<uint64_t>(std::max(extent, 0)) + 32767) / 65535);
}

uint16_t readU16(const std::vector<uint8_t>& m, size_t at)
{
    return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
}

}  // namespace

void ViewerShow::onShowControl(const std::vector<uint8_t>& message)
{
    int subtype = (message[0] >> 4) & 0x07;
    switch (subtype) {
    case 0:
        // A preset inside the stream: applied, but it does not end the loading state.
        m_preset.applyPreset(std::span<const uint8_t>(message).subspan(1));
        return;
    case 2:
        onBackgroundChunk(message);
        return;
    case 4:
        if ((showState().showFlags.load() & kFlagKeepBlocks) && m_keptBlocks.size() < kMaxKeptBlocks + 1)
            m_keptBlocks.push_back(message);
        return;
    case 5:
        onDrawing(message);
        return;
    case 6:
        onCurrentTexts(message);
        return;
    case 7:
        // FIXME: the show clock is read by the text elements' placeholder, which comes with the texts.
        return;
    default:
        return;
    }
}

void ViewerShow::onBackgroundChunk(const std::vector<uint8_t>& message)
{
    if (!m_backgroundFile.addPart(std::span<const uint8_t>(message).subspan(1), showState().showFlags.load()))
        return;
    // The producer repeats the file for viewers who join later: the same id is applied once.
    const uint16_t id = m_backgroundFile.objectId();
    if (id != m_lastBackgroundFileId) {
        m_lastBackgroundFileId = id;
        std::vector<uint8_t> bytes = m_backgroundFile.copyBytes();
        if (m_background && plat::isWindow(m_view)) {
            plat::Rect client = plat::clientRect(m_view);
            m_background->loadBytes(bytes, client.width(), client.height());
        }
        elementTable().invalidateLayout();
    }
    m_backgroundFile.reset();
}

void ViewerShow::onDrawing(const std::vector<uint8_t>& message)
{
    if (message.size() < kDrawingHeadBytes || !plat::isWindow(m_view))
        return;
    plat::Rect client = plat::clientRect(m_view);
    const int w = client.width();
    const int h = client.height();
    auto clearOverlay = [this] {
        if (m_overlay)
            plat::Canvas(*m_overlay).fillRect(m_overlay->rect(), plat::rgb(255, 255, 255));
    };
    if (message[0] & kClearOverlayBit)
        clearOverlay();
    ShowState& s = showState();
    s.drawingPenColour = plat::rgb(message[1], message[2], message[3]);
    s.drawingPenWidth = scaled(readU16(message, 4), h);
    size_t points = (message.size() - kDrawingHeadBytes) / 4;
    if (points == 0) {
        clearOverlay();
    } else {
        // A view that changed size since the first line gets a new overlay of its size.
        if (m_overlay && (m_overlay->width() != w || m_overlay->height() != h))
            m_overlay.reset();
        if (!m_overlay && w > 0 && h > 0) {
            m_overlay.emplace(w, h);
            plat::Canvas(*m_overlay).fillRect(m_overlay->rect(), plat::rgb(255, 255, 255));
        }
        // One point is no line: nothing to see.
        if (m_overlay && points >= 2) {
            std::vector<plat::Point> line;
            line.reserve(points);
            for (size_t i = 0; i < points; ++i) {
                size_t at = kDrawingHeadBytes + 4 * i;
                line.push_back({scaled(readU16(message, at), w), scaled(readU16(message, at + 2), h)});
            }
            plat::Canvas(*m_overlay).polyline(line, {s.drawingPenColour, std::max(1, s.drawingPenWidth)});
        }
    }
    elementTable().invalidateLayout();
}

void ViewerShow::onCurrentTexts(const std::vector<uint8_t>& message)
{
    // Two NUL-terminated texts after the first byte; a missing terminator ends the text at the message's end.
    std::string texts[2];
    size_t at = 1;
    for (std::string& text : texts) {
        if (at > message.size())
            break;
        const uint8_t* begin = message.data() + at;
        size_t room = message.size() - at;
        const void* nul = std::memchr(begin, 0, room);
        size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - begin) : room;
        text.assign(reinterpret_cast<const char*>(begin), std::min(length, kMaxCurrentTextBytes));
        at += length + 1;
    }
    ShowState& s = showState();
    s.firstCurrentText = texts[0];
    s.secondCurrentText = texts[1];
    m_textHistory.emplace_back(texts[1], texts[0]);
    while (m_textHistory.size() > kTextHistory)
        m_textHistory.pop_front();
}

}  // namespace trv
