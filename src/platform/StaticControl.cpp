/*
 * Implements the STATIC window class: registration, a per-window StaticControl created through the
 * shared control runner, and its message handling. Messages pass first to the control's font
 * helper, then to a switch that either paints or changes state and asks for a repaint. Painting
 * goes through beginPaint: the edges first, then owner drawing, an image or text clipped to what
 * the edges leave. The transparency flag set at paint time decides whether a repaint must also
 * invalidate the parent beneath.
 */
#include "platform/StaticControl.h"

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/WindowPaint.h"

#include <cairo.h>

#include <memory>

namespace plat {

namespace {

// Short enough for the string's inline buffer: every message looks it up.
constexpr const char* kObjectProp = "plat.static";

// Shrinks a rectangle by `by` on every side, so {0,0,100,20} by 2 gives {2,2,98,18}.
Rect deflated(const Rect& r, int by)
{
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// An opaque copy: what a bitmap shows when copied with BitBlt, its colour channels without its alpha.
Bitmap opaqueCopy(const Bitmap& source)
{
    // An Rgb24 target has no alpha channel, so blitting into it keeps only the colour channels.
    Bitmap copy(source.width(), source.height(), PixelFormat::Rgb24);
    // When the bitmap cannot be allocated, the null copy is returned; the control then holds no
    // image, draws nothing and answers 0 to STM_GETIMAGE.
    if (copy.isNull())
        return copy;
    Canvas canvas(copy);
    canvas.bitBlt(copy.rect(), source, {0, 0});
    return copy;
}

// Source-over with the image's own alpha, which the canvas's blits leave out.
void blendImage(Canvas& canvas, const Rect& dest, const Bitmap& image)
{
    // Does nothing when the canvas exposes no cairo context.
    cairo_t* cr = canvas.cairo();
    if (!cr)
        return;
    // The save and restore keep the operator and source from leaking into later canvas drawing.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, image.surface(), dest.left, dest.top);
    cairo_rectangle(cr, dest.left, dest.top, dest.width(), dest.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

void registerStaticClass()
{
    WindowClass windowClass;
    windowClass.name = kStaticClass;
    windowClass.proc = &StaticControl::classProc;
    windowClass.style = CS_DBLCLKS;
    registerClass(windowClass);
}

LResult StaticControl::classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // The factory ignores the create parameters and builds the control from the window alone.
    return controls::runControlObject<StaticControl>(kObjectProp, window, message, wParam, lParam,
        [window](const CreateParams*) { return std::make_unique<StaticControl>(window); });
}

LResult StaticControl::windowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    LResult result = 0;
    // The font helper sees every message first; when it reports a message as handled, its result
    // is returned and the switch below is skipped.
    if (m_font.handle(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_SETTEXT:
        return onSetText(lParam);
    case WM_ENABLE:
        repaint();
        return 0;
    case STM_SETIMAGE:
        return onSetImage(wParam, lParam);
    case STM_GETIMAGE:
        return onGetImage(wParam);
    case WM_LBUTTONDOWN:
        onClick(STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        onClick(STN_DBLCLK);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

uint32_t StaticControl::type() const
{
    // The low style bits select the kind of static: text alignment, image or owner-drawn.
    return windowStyle(m_window) & SS_TYPEMASK;
}

LResult StaticControl::onSetText(LParam text)
{
    // The text is compared before and after, so setting the same text again does not cause a
    // repaint.
    const std::string before = windowText(m_window);
    const LResult result = defWindowProc(m_window, WM_SETTEXT, 0, text);
    if (windowText(m_window) != before)
        repaint();
    return result;
}

LResult StaticControl::onSetImage(WParam imageType, LParam image)
{
    if (imageType != IMAGE_BITMAP && imageType != IMAGE_ICON)
        return 0;
    const Bitmap* previous = m_imageGiven;
    const auto* given = reinterpret_cast<const Bitmap*>(image);
    m_imageGiven = given;
    m_imageType = static_cast<uint32_t>(imageType);
    // A null pointer or null bitmap clears the image while still recording the type and the
    // pointer passed.
    if (!given || given->isNull())
        m_image = Bitmap();
    else
        m_image = imageType == IMAGE_ICON ? given->clone() : opaqueCopy(*given);
    repaint();
    return reinterpret_cast<LResult>(previous);
}

LResult StaticControl::onGetImage(WParam imageType)
{
    // Answers only for the type last set, so asking for an icon after a bitmap was set gives 0.
    if (m_image.isNull() || imageType != m_imageType)
        return 0;
    return reinterpret_cast<LResult>(&m_image);
}

void StaticControl::onClick(uint16_t code)
{
    if ((windowStyle(m_window) & SS_NOTIFY) && isEnabled(m_window))
        controls::notifyParent(m_window, code);
}

void StaticControl::repaint()
{
    // Only after a transparent paint does the parent need invalidating, since the old content was
    // drawn directly over it.
    if (m_paintedTransparent) {
        if (WindowHandle parent = parentOf(m_window))
            invalidateRect(parent, windowRect(m_window));
    }
    invalidateRect(m_window);
}

void StaticControl::onPaint()
{
    PaintContext paint = beginPaint(m_window);
    Canvas& canvas = paint.canvas();
    const Rect client = clientRect(m_window);
    // Owner-drawn controls skip the colour query and background fill, so m_paintedTransparent
    // keeps its previous value.
    if (type() == SS_OWNERDRAW) {
        paintOwnerDrawn(canvas, paintEdges(canvas, client));
        endPaint(paint);
        return;
    }
    const ControlColours colours =
        controls::askColours(m_window, WM_CTLCOLORSTATIC, {controls::kText, controls::kFace, false});
    m_paintedTransparent = colours.transparent;
    if (!colours.transparent)
        canvas.fillRect(client, colours.background);
    // The edges are drawn after the fill so that the background does not cover them.
    const Rect content = paintEdges(canvas, client);
    canvas.save();
    // The clip keeps text and images that are larger than the content area from drawing over the
    // edges.
    canvas.intersectClip(content);
    if (type() == SS_BITMAP || type() == SS_ICON)
        paintImage(canvas, content);
    else
        paintText(canvas, content, colours);
    canvas.restore();
    endPaint(paint);
}

Rect StaticControl::paintEdges(Canvas& canvas, const Rect& client) const
{
    Rect content = client;
    // The client edge is drawn first, on the outside: with both styles, a client of {0,0,100,20}
    // leaves content {3,3,97,17}.
    if (windowExStyle(m_window) & WS_EX_CLIENTEDGE) {
        controls::drawSunkenEdge(canvas, content);
        content = deflated(content, 2);
    }
    if (windowStyle(m_window) & SS_SUNKEN) {
        controls::drawThinSunkenEdge(canvas, content);
        content = deflated(content, 1);
    }
    return content;
}

void StaticControl::paintText(Canvas& canvas, const Rect& area, const ControlColours& colours) const
{
    const uint32_t style = windowStyle(m_window);
    TextFlags flags = type() == SS_CENTER ? TextFlags::Centre : type() == SS_RIGHT ? TextFlags::Right : TextFlags::Left;
    if (style & SS_CENTERIMAGE)
        flags = flags | TextFlags::SingleLine | TextFlags::VCentre;
    else
        flags = flags | TextFlags::WordBreak;
    // Disabled controls ignore the colour the parent asked for and use gray text.
    const ColorRef colour = isEnabled(m_window) ? colours.text : controls::kGrayText;
    canvas.drawText(windowText(m_window), area, m_font.font(), colour, flags);
}

void StaticControl::paintImage(Canvas& canvas, const Rect& area) const
{
    if (m_image.isNull())
        return;
    Point at{area.left, area.top};
    if (windowStyle(m_window) & SS_CENTERIMAGE) {
        // A negative offset results when the image is larger than the area; the clip set in
        // onPaint then trims it on every side.
        at.x += (area.width() - m_image.width()) / 2;
        at.y += (area.height() - m_image.height()) / 2;
    }
    const Rect dest{at.x, at.y, at.x + m_image.width(), at.y + m_image.height()};
    if (m_imageType == IMAGE_ICON)
        blendImage(canvas, dest, m_image);
    else
        canvas.bitBlt(dest, m_image, {0, 0});
}

void StaticControl::paintOwnerDrawn(Canvas& canvas, const Rect& area)
{
    WindowHandle parent = parentOf(m_window);
    // Without a parent, nobody receives WM_DRAWITEM, so nothing is drawn.
    if (!parent)
        return;
    DrawItem item;
    item.ctlType = ODT_STATIC;
    item.ctlId = static_cast<uint32_t>(windowId(m_window));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = isEnabled(m_window) ? 0 : ODS_DISABLED;
    item.item = m_window;
    item.canvas = &canvas;
    item.rect = area;
    // The clip confines the parent's drawing to the area inside the edges.
    canvas.save();
    canvas.intersectClip(area);
    sendMessage(parent, WM_DRAWITEM, item.ctlId, reinterpret_cast<LParam>(&item));
    canvas.restore();
}

}  // namespace plat
