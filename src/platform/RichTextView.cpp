/*
 * Shows HTML text, parsed by RichTextDocument, in a window: the text is laid out to the client
 * width, scrolled vertically by a pixel offset, and has an inner scroll bar and clickable links.
 * windowProc sends each message to a handler, and most handlers first call ensureLayout.
 * ensureLayout rebuilds the cached RichTextLayout and Geometry only when the document version, the
 * client rect, the edge style or the font has changed, and it clamps m_scrollPx to the new layout.
 * thumbRect, maxScrollPx, painting and hit testing all read that cache. A link click is a press
 * and a release on the same run: its target is kept in m_clickedLink, the parent is notified, and
 * RTM_GETCLICKEDLINK copies the target out.
 */
#include "platform/RichTextView.h"

#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Text.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace plat {

namespace {

// Key under which runControlObject keeps each window's RichTextView.
constexpr const char* kViewProp = "TRVRICHTEXT.view";
constexpr ColorRef kLinkColour = rgb(0, 0, 238);
// Pixels the sunken edge takes from each side of the client area when WS_EX_CLIENTEDGE is set.
constexpr int kEdgePx = 2;

// Shrinks r by `by` on every side. When r is too small, right and bottom are held at left and top,
// so the result is empty rather than inverted: {0,0,3,10} inset by 2 gives {2,2,0,8}, and right is
// raised to 2, for a width of 0.
Rect inset(const Rect& r, int by)
{
    Rect out{r.left + by, r.top + by, r.right - by, r.bottom - by};
    out.right = std::max(out.right, out.left);
    out.bottom = std::max(out.bottom, out.top);
    return out;
}

// The class's procedure: each window gets its own view, made in WM_NCCREATE and freed after WM_NCDESTROY.
LResult richTextProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return controls::runControlObject<RichTextView>(kViewProp, window, message, wParam, lParam,
        [](const CreateParams*) { return std::make_unique<RichTextView>(); });
}

}  // namespace

void registerRichTextClass()
{
    // Two threads racing here both end with the class registered: the loser's call is refused.
    if (!isClassRegistered(kRichTextClass))
        registerClass({kRichTextClass, richTextProc, CS_DBLCLKS, 0});
}

LResult RichTextView::windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // Messages that m_font.handle claims are answered there and never reach the switch.
    LResult fontResult = 0;
    if (m_font.handle(window, message, wParam, lParam, fontResult))
        return fontResult;
    switch (message) {
    case WM_CREATE: {
        // Without CreateParams the view starts with empty text.
        const auto* params = reinterpret_cast<const CreateParams*>(lParam);
        setText(window, params ? params->text : std::string_view());
        return 0;
    }
    case WM_SETTEXT: {
        // The comparison uses the length after the cut, so sending the same text again keeps the
        // scroll position and the press state. The message returns 1 either way.
        std::string_view html = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (html.substr(0, kMaxTextBytes) != windowText(window))
            setText(window, html);
        return 1;
    }
    case WM_SIZE:
        // The size is part of the layout cache key, so the next paint lays the text out again.
        invalidateRect(window);
        return 0;
    case WM_PAINT:
        onPaint(window);
        return 0;
    case WM_MOUSEWHEEL:
        onWheel(window, wParam);
        return 0;
    case WM_KEYDOWN:
        return onKeyDown(window, static_cast<uint32_t>(wParam));
    case WM_GETDLGCODE:
        // Lets arrow keys reach onKeyDown inside a dialog.
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        onButtonDown(window, pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(window, pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(window, pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Whatever the press was for is cancelled when another window takes the mouse.
        m_pressedLink.reset();
        m_thumbGrabPx.reset();
        return 0;
    case WM_SETCURSOR:
        return onSetCursor(window, lParam);
    // Returns 0 until a link has been clicked, and again after setText. Otherwise it returns 1 and
    // copies the target into the std::string that lParam points to, when lParam is not null.
    case RTM_GETCLICKEDLINK:
        if (!m_clickedLink)
            return 0;
        if (auto* out = reinterpret_cast<std::string*>(lParam))
            *out = *m_clickedLink;
        return 1;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

void RichTextView::setText(WindowHandle window, std::string_view html)
{
    html = html.substr(0, kMaxTextBytes);
    m_document = RichTextDocument::parse(html);
    // Bumping the version makes ensureLayout rebuild. Scroll, press and click state are cleared
    // because their run indices and targets belong to the old document.
    ++m_documentVersion;
    m_scrollPx = 0;
    m_pressedLink.reset();
    m_clickedLink.reset();
    m_thumbGrabPx.reset();
    // Storing the cut HTML as the window text is what the WM_SETTEXT comparison checks against.
    setWindowText(window, std::string(html));
    invalidateRect(window);
}

const RichTextView::Geometry& RichTextView::ensureLayout(WindowHandle window)
{
    const Rect client = clientRect(window);
    // Only the client-edge bit is kept, so other extended-style changes do not force a new layout.
    const uint32_t exStyle = windowExStyle(window) & WS_EX_CLIENTEDGE;
    const Font& font = m_font.font();
    if (m_layoutValid && m_layoutVersion == m_documentVersion && m_layoutClient == client && m_layoutExStyle == exStyle
        && m_layoutFont == font)
        return m_geometry;

    Geometry g;
    g.inner = exStyle ? inset(client, kEdgePx) : client;
    g.text = inset(g.inner, kPaddingPx);
    // A text rect of width 0 (inset never gives less) gets an empty layout instead of a call to
    // layout.
    auto layOut = [&] { return g.text.width() > 0 ? m_document.layout(g.text.width(), font) : RichTextLayout{}; };
    m_layout = layOut();
    // The bar takes its width from the text only when the text does not fit; a view too narrow for both
    // shows the text without it (the keys and the wheel still scroll).
    if (m_layout.heightPx > g.text.height() && g.inner.width() >= 2 * kScrollBarWidthPx) {
        g.bar = {g.inner.right - kScrollBarWidthPx, g.inner.top, g.inner.right, g.inner.bottom};
        // The text narrows so that padding is left before the bar. Example: inner 0..200 gives
        // text 2..198, bar 184..200 and text.right 182. The narrower second layout can be taller;
        // the bar stays either way.
        g.text.right = std::max(g.text.left, g.bar.left - kPaddingPx);
        m_layout = layOut();
    }
    m_geometry = g;
    m_layoutValid = true;
    m_layoutVersion = m_documentVersion;
    m_layoutClient = client;
    m_layoutExStyle = exStyle;
    m_layoutFont = font;
    // A shorter layout, for example after widening, can leave the old offset past the end.
    m_scrollPx = std::clamp(m_scrollPx, 0, maxScrollPx());
    return m_geometry;
}

int RichTextView::maxScrollPx() const
{
    // Example: a layout 500 pixels tall in a 120-pixel text rect can scroll by 380.
    return std::max(0, m_layout.heightPx - m_geometry.text.height());
}

void RichTextView::scrollTo(WindowHandle window, int scrollPx)
{
    ensureLayout(window);
    scrollPx = std::clamp(scrollPx, 0, maxScrollPx());
    if (scrollPx == m_scrollPx)
        return;
    m_scrollPx = scrollPx;
    // Only the inner rect, text and bar, is repainted, and nothing is repainted when the offset
    // did not change.
    invalidateRect(window, m_geometry.inner);
}

Rect RichTextView::thumbRect() const
{
    const Rect& bar = m_geometry.bar;
    if (bar.empty() || m_layout.heightPx <= 0)
        return {};
    const int64_t view = m_geometry.text.height();
    // The thumb length is bar × view / total, held between kMinThumbPx and the bar height; 64-bit
    // math keeps the product from overflowing. Example: bar 200, view 120, total 600 gives a thumb
    // of 40, a range of 160 and a max of 480, and scroll 240 puts the top at bar.top + 80.
    const int thumb = std::clamp(static_cast<int>(bar.height() * view / m_layout.heightPx), kMinThumbPx, bar.height());
    const int range = bar.height() - thumb;
    const int max = maxScrollPx();
    const int top = bar.top + (max > 0 ? static_cast<int>(static_cast<int64_t>(range) * m_scrollPx / max) : 0);
    return {bar.left, top, bar.right, top + thumb};
}

void RichTextView::onPaint(WindowHandle window)
{
    PaintContext paint = beginPaint(window);
    Canvas& canvas = paint.canvas();
    const Geometry& g = ensureLayout(window);
    const ControlColours colours
        = controls::askColours(window, WM_CTLCOLORSTATIC, {controls::kText, controls::kWindowBack, false});

    if (windowExStyle(window) & WS_EX_CLIENTEDGE)
        controls::drawSunkenEdge(canvas, clientRect(window));
    if (!colours.transparent)
        canvas.fillRect(g.inner, colours.background);

    // Index 0 is the regular weight and index 1 the bold one, selected by piece.bold.
    Font fonts[2] = {m_font.font(), m_font.font()};
    fonts[0].bold = false;
    fonts[1].bold = true;
    // Runs of both weights share a baseline.
    const int ascents[2] = {text::metrics(fonts[0]).ascentPx, text::metrics(fonts[1]).ascentPx};

    canvas.save();
    canvas.intersectClip(g.text);
    const int lineHeight = m_layout.lineHeightPx;
    // Lines are sorted by top, so this skips every line that ends above the view. Example: line
    // height 16 and scroll 100 start at the first line with top ≥ 84.
    auto first = std::lower_bound(m_layout.lines.begin(), m_layout.lines.end(), m_scrollPx - lineHeight,
        [](const RichTextLine& line, int y) { return line.top < y; });
    for (auto line = first; line != m_layout.lines.end(); ++line) {
        const int top = g.text.top + line->top - m_scrollPx;
        if (top >= g.text.bottom)
            break;
        for (const RichTextPiece& piece : line->pieces) {
            const int left = g.text.left + piece.x;
            const Rect cell{left, top, left + piece.widthPx, top + lineHeight};
            // Pieces outside the clip (the text rect and the update region) are skipped.
            if (!canvas.isVisible(cell))
                continue;
            const ColorRef colour = piece.link ? kLinkColour : colours.text;
            // A lone space is not drawn, but a linked space still gets its underline, so a link's
            // underline runs across its word gaps.
            if (piece.text != " ") {
                const int weight = piece.bold ? 1 : 0;
                // The box is moved so this weight's ascent ends on the layout's baseline, top +
                // ascentPx.
                const Rect box{cell.left, top + m_layout.ascentPx - ascents[weight], cell.right,
                    top + m_layout.ascentPx - ascents[weight] + lineHeight};
                canvas.drawText(piece.text, box, fonts[weight], colour, TextFlags::SingleLine | TextFlags::NoClip);
            }
            if (piece.link) {
                // One pixel high, one pixel below the baseline.
                const int underline = top + m_layout.ascentPx + 1;
                canvas.fillRect({cell.left, underline, cell.right, underline + 1}, kLinkColour);
            }
        }
    }
    // The bar lies outside the text clip, so the clip is restored before the bar is drawn.
    canvas.restore();
    drawScrollBar(canvas);
    endPaint(paint);
}

void RichTextView::drawScrollBar(Canvas& canvas) const
{
    if (m_geometry.bar.empty())
        return;
    canvas.fillRect(m_geometry.bar, controls::kScrollTrack);
    const Rect thumb = thumbRect();
    canvas.fillRect(thumb, controls::kFace);
    controls::drawRaisedEdge(canvas, thumb);
}

void RichTextView::onWheel(WindowHandle window, WParam wParam)
{
    const int delta = static_cast<int16_t>(hiWord(wParam));
    ensureLayout(window);
    // The high word is signed; a positive delta scrolls up. Example: delta 120 with 16-pixel lines
    // moves up 3 × 16 = 48 pixels.
    scrollTo(window, m_scrollPx - delta * kWheelLines * m_layout.lineHeightPx / 120);
}

LResult RichTextView::onKeyDown(WindowHandle window, uint32_t vk)
{
    const Geometry& g = ensureLayout(window);
    const int line = m_layout.lineHeightPx;
    // A page keeps one line of overlap and is at least one line. Example: a 120-pixel view with
    // 16-pixel lines pages by 104.
    const int page = std::max(line, g.text.height() - line);
    switch (vk) {
    case VK_UP:
        scrollTo(window, m_scrollPx - line);
        return 0;
    case VK_DOWN:
        scrollTo(window, m_scrollPx + line);
        return 0;
    case VK_PRIOR:
        scrollTo(window, m_scrollPx - page);
        return 0;
    case VK_NEXT:
        scrollTo(window, m_scrollPx + page);
        return 0;
    case VK_HOME:
        scrollTo(window, 0);
        return 0;
    case VK_END:
        scrollTo(window, maxScrollPx());
        return 0;
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        controls::forwardDialogKey(window, vk);
        return 0;
    default:
        return 0;
    }
}

std::optional<RichTextView::LinkRef> RichTextView::linkAt(WindowHandle window, Point client)
{
    const Geometry& g = ensureLayout(window);
    // Points in the padding or on the bar never hit a link.
    if (!g.text.contains(client))
        return std::nullopt;
    // Client coordinates become document coordinates: subtract the text origin, add the scroll
    // offset.
    const RichTextPiece* piece = m_layout.pieceAt({client.x - g.text.left, client.y - g.text.top + m_scrollPx});
    if (!piece || !piece->link)
        return std::nullopt;
    return LinkRef{piece->paragraph, piece->run};
}

void RichTextView::onButtonDown(WindowHandle window, Point p)
{
    setFocus(window);
    const Geometry& g = ensureLayout(window);
    // A press on the bar pages when it is above or below the thumb and starts a drag when it is on
    // the thumb; it never presses a link.
    if (g.bar.contains(p)) {
        const Rect thumb = thumbRect();
        const int page = std::max(m_layout.lineHeightPx, g.text.height() - m_layout.lineHeightPx);
        if (p.y < thumb.top) {
            scrollTo(window, m_scrollPx - page);
        } else if (p.y >= thumb.bottom) {
            scrollTo(window, m_scrollPx + page);
        } else {
            setCapture(window);
            m_thumbGrabPx = p.y - thumb.top;
        }
        return;
    }
    m_pressedLink = linkAt(window, p);
    // The mouse is captured only for a link, so the release comes back here even when it happens
    // outside the window.
    if (m_pressedLink)
        setCapture(window);
}

void RichTextView::onMouseMove(WindowHandle window, Point p)
{
    if (!m_thumbGrabPx)
        return;
    const Rect thumb = thumbRect();
    // This inverts thumbRect's mapping. A range of 0 or less means the thumb fills the bar, and
    // there is nothing to drag.
    const int range = m_geometry.bar.height() - thumb.height();
    if (range <= 0)
        return;
    // The offset can fall before the bar or past its range; scrollTo clamps it.
    const int64_t offset = p.y - *m_thumbGrabPx - m_geometry.bar.top;
    scrollTo(window, static_cast<int>(offset * maxScrollPx() / range));
}

void RichTextView::onButtonUp(WindowHandle window, Point p)
{
    // Taken before the capture goes: losing it cancels them.
    const std::optional<LinkRef> pressed = std::exchange(m_pressedLink, std::nullopt);
    const bool dragging = std::exchange(m_thumbGrabPx, std::nullopt).has_value();
    if (captureWindow() == window)
        releaseCapture();
    // A click needs a release on the same run as the press, and no thumb drag.
    if (dragging || !pressed || linkAt(window, p) != pressed)
        return;
    const std::vector<RichTextParagraph>& paragraphs = m_document.paragraphs();
    // The stored indices are checked against the current document before use.
    if (pressed->paragraph >= paragraphs.size() || pressed->run >= paragraphs[pressed->paragraph].runs.size())
        return;
    m_clickedLink = paragraphs[pressed->paragraph].runs[pressed->run].href;
    controls::notifyParent(window, RTN_LINKCLICKED);
}

LResult RichTextView::onSetCursor(WindowHandle window, LParam lParam)
{
    // Non-client hits get the default handling.
    if (loWord(static_cast<uintptr_t>(lParam)) != HTCLIENT)
        return defWindowProc(window, WM_SETCURSOR, window.value, lParam);
    const Point p = screenToClient(window, pointerPosition());
    // The hand is shown over a link unless the thumb is being dragged; otherwise 0 is passed.
    setCursor(!m_thumbGrabPx && linkAt(window, p) ? kHandCursor : 0);
    return 1;
}

}  // namespace plat
