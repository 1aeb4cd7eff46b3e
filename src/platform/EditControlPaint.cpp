/*
 * Paints an edit control: the background and border first, then each visible line clipped to the
 * text area, then a one-pixel caret on top. onPaint asks the parent for colours through askColours
 * and stops early if the window was destroyed meanwhile. paintLine draws one line chunk by chunk
 * at positions EditLayout measured, splitting each chunk around the selection. The canvas state is
 * saved before the line loop and restored after it, and endPaint runs on both return paths.
 */
#include "platform/EditControl.h"

#include "platform/WindowPaint.h"

#include <algorithm>

namespace plat {

void EditControl::onPaint()
{
    PaintContext paint = beginPaint(m_window);
    Canvas& canvas = paint.canvas();
    const Rect client = clientRect(m_window);
    const bool enabled = isEnabled(m_window);
    // A read-only or disabled edit is painted as a static text, on the face colour.
    const bool staticLook = isReadOnly() || !enabled;
    const ControlColours defaults{
        enabled ? controls::kText : controls::kGrayText, staticLook ? controls::kFace : controls::kWindowBack, false};
    // The parent may replace the defaults; a static look asks with WM_CTLCOLORSTATIC, so read-only
    // and disabled edits get static colours.
    const ControlColours colours
        = controls::askColours(m_window, staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, defaults);
    // askColours can run code that destroys the window; the paint still has to be ended to balance
    // beginPaint.
    if (destroyed()) {
        endPaint(paint);
        return;
    }
    // A transparent answer leaves what is behind the control showing.
    if (!colours.transparent)
        canvas.fillRect(client, colours.background);
    if (windowExStyle(m_window) & WS_EX_CLIENTEDGE)
        controls::drawSunkenEdge(canvas, client);
    else if (hasStyle(WS_BORDER))
        canvas.frameRect(client, controls::kText);

    const Rect inner = innerRect();
    const Rect area = textArea();
    const int lineHeight = m_layout.lineHeightPx();
    // The selection shows only while enabled, and then only when focused or when ES_NOHIDESEL
    // keeps it unfocused.
    const bool showSelection = enabled && (m_focused || hasStyle(ES_NOHIDESEL));
    canvas.save();
    // Nothing in the margins: a character scrolled partly out of view is cut at the text's edge.
    canvas.intersectClip(Rect{area.left, inner.top, area.right, inner.bottom});
    for (size_t line = m_firstLine; line < m_buffer.lineCount(); ++line) {
        const int top = area.top + static_cast<int>(line - m_firstLine) * lineHeight;
        if (top >= inner.bottom)
            break;
        // Lines outside the area being repainted are skipped, though the loop still walks them to
        // find the bottom.
        if (canvas.isVisible({inner.left, top, inner.right, top + lineHeight}))
            paintLine(canvas, line, {area.left - m_scrollX, top}, colours.text, showSelection);
    }
    const size_t caretLine = m_buffer.lineOf(m_caret);
    // A caret above the first visible line is not drawn; one below the text is cut by the clip.
    if (m_focused && caretLine >= m_firstLine) {
        const int x = area.left - m_scrollX + m_layout.xOf(m_caret);
        const int top = area.top + static_cast<int>(caretLine - m_firstLine) * lineHeight;
        canvas.fillRect({x, top, x + 1, top + lineHeight}, colours.text);
    }
    canvas.restore();
    endPaint(paint);
}

// Draws the part of `line` that shows, chunk by chunk as the layout measured it, the selection in the
// highlight colours. `origin` is where the line's first character would start.
void EditControl::paintLine(Canvas& canvas, size_t line, Point origin, ColorRef textColour, bool showSelection)
{
    const int lineHeight = m_layout.lineHeightPx();
    const size_t lineStart = m_buffer.lineStart(line);
    const size_t lineEnd = m_buffer.lineEnd(line);
    const Rect clip = canvas.clipBox();

    // Clamp the selection to this line; hidden or disjoint, it collapses to an empty range at
    // lineStart, so every chunk below gets a == b == from and is drawn all in text colour.
    auto [selFrom, selTo] = selection();
    if (!showSelection || selTo <= lineStart || selFrom >= lineEnd) {
        selFrom = selTo = lineStart;
    } else {
        selFrom = std::max(selFrom, lineStart);
        selTo = std::min(selTo, lineEnd);
    }
    // The highlight goes under the text, so it is filled before any piece is drawn.
    if (selFrom < selTo) {
        canvas.fillRect(
            {origin.x + m_layout.xOf(selFrom), origin.y, origin.x + m_layout.xOf(selTo), origin.y + lineHeight},
            controls::kHighlight);
    }

    // Each piece gets a box at least one pixel wide; NoClip lets glyphs overhang their box, and
    // the canvas clip still bounds them.
    auto drawPiece = [&](size_t from, size_t to, ColorRef colour) {
        if (from >= to)
            return;
        const int left = origin.x + m_layout.xOf(from);
        const int right = origin.x + m_layout.xOf(to);
        canvas.drawText(m_layout.displayText(from, to),
            {left, origin.y, std::max(left + 1, right), origin.y + lineHeight}, m_layout.font(), colour,
            TextFlags::SingleLine | TextFlags::NoClip);
    };
    const size_t chunks = m_layout.chunkCount(line);
    // Start at the chunk under the clip's left edge in line coordinates (origin.x 10, clip.left
    // 110 asks chunkAt for x 100) and stop at the first chunk starting past the right edge.
    for (size_t chunk = m_layout.chunkAt(line, clip.left - origin.x); chunk < chunks; ++chunk) {
        if (origin.x + m_layout.chunkStart(line, chunk) >= clip.right)
            break;
        const size_t from = lineStart + chunk * EditLayout::kChunk;
        const size_t to = std::min(lineEnd, from + EditLayout::kChunk);
        // Example: chunk [64, 96) and selection [70, 200) give a 70, b 96: 64–70 in text colour,
        // 70–96 highlighted, nothing after.
        const size_t a = std::clamp(selFrom, from, to);
        const size_t b = std::clamp(selTo, from, to);
        drawPiece(from, a, textColour);
        drawPiece(a, b, controls::kHighlightText);
        drawPiece(b, to, textColour);
    }
}

} // namespace plat
