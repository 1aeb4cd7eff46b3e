/*
 * Implements the EDIT window class: classProc finds or makes the window's EditControl and hands
 * each message to windowProc, which answers the WM_ and EM_ messages itself and passes input to
 * the handlers in EditControlInput.cpp. The text lives in m_buffer as cleaned UTF-8, while
 * m_layout measures it to place the caret, map points to positions and scroll. Changes to the text
 * reach the buffer through replaceSelection(), which collapses the selection and then calls
 * textChanged() to sync the window text and scrolling and to notify the parent last; insert()
 * first trims input to the limit and to the room in the window. The selection is the pair m_anchor
 * and m_caret, moved through moveCaret(), which keeps the caret in view.
 */
#include "platform/EditControl.h"

#include "platform/Clipboard.h"
#include "platform/Messages.h"
#include "platform/WindowPaint.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace plat {

namespace {

// runControlObject keeps the object under this property name, and destroyed() looks the same name
// up to learn whether the object is gone.
constexpr const char* kObjectProp = "trv.edit";
// What the user may type before EM_LIMITTEXT says otherwise, and what EM_LIMITTEXT 0 allows.
constexpr size_t kDefaultLimit = 30000;
// The caps EM_LIMITTEXT 0 sets: 0x7FFFFFFE characters for a single-line edit, 0xFFFFFFFF for a
// multi-line one.
constexpr size_t kSingleLineMaxLimit = 0x7FFFFFFE;
constexpr size_t kMultiLineMaxLimit = 0xFFFFFFFF;
constexpr uint32_t kDefaultPasswordChar = '*';
// Pixels between the inner rectangle and the text area: left, right and top only, as textArea()
// keeps the inner bottom.
constexpr int kMarginXPx = 2;
constexpr int kMarginTopPx = 1;

} // namespace

void registerEditClass()
{
    if (isClassRegistered(kEditClass))
        return;
    WindowClass windowClass;
    windowClass.name = kEditClass;
    windowClass.proc = &EditControl::classProc;
    windowClass.style = CS_DBLCLKS;
    registerClass(windowClass);
}

// m_layout is built from m_buffer, so m_buffer must stay declared before m_layout in the class.
EditControl::EditControl(WindowHandle window, const CreateParams& params)
    : m_window(window)
    , m_buffer(params.style & ES_MULTILINE ? LineMode::Multi : LineMode::Single)
    , m_layout(m_buffer)
    , m_limit(kDefaultLimit)
{
    // Windows masks single-line edits only.
    if ((params.style & ES_PASSWORD) && !isMultiLine())
        m_passwordChar = kDefaultPasswordChar;
    // The mask is given to the layout before any text goes in, so the first measurements are
    // already of masked text.
    m_layout.setMask(m_passwordChar);
    m_buffer.setText(m_buffer.clean(params.text));
    // When cleaning altered the creation text, the window text is rewritten so that it holds the
    // same bytes as the buffer.
    if (m_buffer.text() != params.text)
        setWindowText(m_window, m_buffer.text());
}

LResult EditControl::classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return controls::runControlObject<EditControl>(
        kObjectProp, window, message, wParam, lParam,
        [window](const CreateParams* params) {
            // Without create params the control starts from default params, and so with no text.
            return std::make_unique<EditControl>(window, params ? *params : CreateParams{});
        },
        [&](EditControl& self) { return self.windowProc(message, wParam, lParam); });
}

bool EditControl::destroyed() const
{
    return controls::controlObjectGone(kObjectProp, m_window);
}

LResult EditControl::windowProc(uint32_t message, WParam wParam, LParam lParam)
{
    LResult fontResult = 0;
    // Font messages go to m_font first; on WM_SETFONT the layout then picks up the new font.
    if (m_font.handle(m_window, message, wParam, lParam, fontResult)) {
        if (message == WM_SETFONT)
            onSetFont();
        return fontResult;
    }
    switch (message) {
    case WM_SETTEXT:
        return onSetText(reinterpret_cast<const char*>(lParam));
    case WM_GETTEXT:
        return onGetText(wParam, reinterpret_cast<char*>(lParam));
    case WM_GETTEXTLENGTH:
        // The length is in bytes of UTF-8, not in characters: a WM_GETTEXT buffer of this size
        // plus one holds the whole text.
        return static_cast<LResult>(m_buffer.text().size());
    case WM_GETDLGCODE:
        // Only a multi-line ES_WANTRETURN edit asks for all keys, so that a dialog lets Enter
        // reach it rather than pressing its default button.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS
            | (isMultiLine() && hasStyle(ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    case WM_PAINT:
        onPaint();
        return 0;
    // A new size changes the room, so the caret is brought back into view before repainting.
    case WM_SIZE:
        ensureCaretVisible();
        invalidateRect(m_window);
        return 0;
    case WM_ENABLE:
        invalidateRect(m_window);
        return 0;
    case WM_SETFOCUS:
        onSetFocus();
        return 0;
    case WM_KILLFOCUS:
        onKillFocus();
        return 0;
    case WM_KEYDOWN:
        onKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    case WM_CHAR:
        onChar(static_cast<uint32_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        onButtonDown(pointFromLParam(lParam), static_cast<uint32_t>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onButtonUp();
        return 0;
    case WM_LBUTTONDBLCLK:
        onDoubleClick(pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        m_dragging = false;
        return 0;
    case WM_MOUSEWHEEL:
        // A single-line edit leaves the wheel to defWindowProc.
        if (!isMultiLine())
            break;
        // The wheel delta is the signed high word of wParam.
        onWheel(static_cast<int16_t>(hiWord(wParam)));
        return 0;
    case WM_COPY:
        copy();
        return 0;
    case WM_CUT:
        cut();
        return 0;
    case WM_PASTE:
        paste();
        return 0;
    case WM_CLEAR:
        if (!isReadOnly())
            deleteSelection();
        return 0;
    case EM_GETSEL:
        return onGetSel(reinterpret_cast<uint32_t*>(wParam), reinterpret_cast<uint32_t*>(lParam));
    case EM_SETSEL:
        // The positions are ints, as on Windows: only the low 32 bits count.
        onSetSel(
            static_cast<int32_t>(static_cast<uint32_t>(wParam)), static_cast<int32_t>(static_cast<uint32_t>(lParam)));
        return 0;
    case EM_REPLACESEL:
        // Input::Replaced passes read-only edits, and a null string deletes the selection: empty
        // cleaned text yields count 0, allowed 0 and no cut, so replaceSelection gets an empty
        // string.
        insert(lParam ? reinterpret_cast<const char*>(lParam) : "", Input::Replaced);
        return 0;
    case EM_LIMITTEXT:
        // A lower limit does not trim text already there; insert() then allows nothing until the
        // text is shorter than the limit.
        m_limit = wParam ? static_cast<size_t>(wParam) : isMultiLine() ? kMultiLineMaxLimit : kSingleLineMaxLimit;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LResult>(m_limit);
    case EM_GETMODIFY:
        return m_modified ? 1 : 0;
    case EM_SETMODIFY:
        m_modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LResult>(m_buffer.lineCount());
    case EM_GETFIRSTVISIBLELINE:
        return static_cast<LResult>(isMultiLine() ? m_firstLine : firstVisibleChar());
    case EM_SCROLLCARET:
        ensureCaretVisible();
        invalidateRect(m_window);
        return 1;
    case EM_SETREADONLY: {
        const uint32_t style = windowStyle(m_window);
        // Read-only is kept only as the ES_READONLY style, which isReadOnly() reads back.
        setWindowStyle(m_window, wParam ? style | ES_READONLY : style & ~ES_READONLY);
        invalidateRect(m_window);
        return 1;
    }
    case EM_SETPASSWORDCHAR:
        onSetPasswordChar(static_cast<uint32_t>(wParam));
        return 0;
    case EM_GETPASSWORDCHAR:
        return static_cast<LResult>(m_passwordChar);
    default:
        break;
    }
    return defWindowProc(m_window, message, wParam, lParam);
}

// --- text ---

LResult EditControl::onSetText(const char* text)
{
    // Not held to the limit: that is for the user's input.
    std::string cleaned = m_buffer.clean(text ? text : "");
    // The comparison happens before the buffer is replaced: EN_UPDATE and EN_CHANGE go out only
    // when the content differs, while selection, scrolling and the modified flag are reset either
    // way.
    const bool changed = cleaned != m_buffer.text();
    m_buffer.setText(std::move(cleaned));
    // The whole text changed, so no cached layout applies any more.
    m_layout.clear();
    m_anchor = m_caret = 0;
    m_scrollX = 0;
    m_firstLine = 0;
    m_preferredX.reset();
    m_modified = false;
    setWindowText(m_window, m_buffer.text());
    invalidateRect(m_window);
    if (changed) {
        notify(EN_UPDATE);
        notify(EN_CHANGE);
    }
    return 1;
}

// `size` counts the terminating NUL. Example: "aé" (bytes 61 C3 A9) with size 3 gives n = 2; byte
// A9 continues a character, so n backs off to 1 and only "a" is copied, returning 1.
LResult EditControl::onGetText(size_t size, char* buffer) const
{
    if (!buffer || size == 0)
        return 0;
    const std::string& text = m_buffer.text();
    size_t n = std::min(size - 1, text.size());
    // The text is valid UTF-8: back off to the start of a character.
    while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<LResult>(n);
}

void EditControl::onSetFont()
{
    // Skipped for the same font; otherwise the old pixel scroll offset means nothing in the new
    // font and starts again from 0.
    if (m_font.font() == m_layout.font())
        return;
    m_layout.setFont(m_font.font());
    m_scrollX = 0;
    ensureCaretVisible();
}

void EditControl::onSetPasswordChar(uint32_t codePoint)
{
    // Ignored for multi-line edits; codePoint 0 removes both the mask and the ES_PASSWORD style.
    if (isMultiLine() || codePoint == m_passwordChar)
        return;
    m_passwordChar = codePoint;
    m_layout.setMask(codePoint);
    const uint32_t style = windowStyle(m_window);
    setWindowStyle(m_window, codePoint ? style | ES_PASSWORD : style & ~ES_PASSWORD);
    m_scrollX = 0;
    ensureCaretVisible();
    invalidateRect(m_window);
}

void EditControl::onSetSel(int32_t start, int32_t end)
{
    // A negative start drops the selection and leaves the caret where it is.
    if (start < 0) {
        moveCaret(m_caret, Extend::No);
        return;
    }
    // A negative end means the end of the text, so EM_SETSEL(0, -1) selects everything; the anchor
    // is set first and moveCaret extends from it.
    const size_t to = end < 0 ? m_buffer.length() : m_buffer.clamp(static_cast<size_t>(end));
    m_anchor = m_buffer.clamp(static_cast<size_t>(start));
    moveCaret(to, Extend::Yes);
    m_preferredX.reset();
}

LResult EditControl::onGetSel(uint32_t* start, uint32_t* end) const
{
    // The pointers are filled in even when the packed return value is -1.
    const auto [from, to] = selection();
    if (start)
        *start = static_cast<uint32_t>(from);
    if (end)
        *end = static_cast<uint32_t>(to);
    // Positions past a 16-bit word do not pack: callers that need them pass the pointers.
    if (from > 0xFFFF || to > 0xFFFF)
        return -1;
    return makeLParam(static_cast<int>(from), static_cast<int>(to));
}

void EditControl::insert(std::string_view text, Input how)
{
    // Only EM_REPLACESEL (Input::Replaced) changes a read-only edit.
    if (how != Input::Replaced && isReadOnly())
        return;
    std::string cleaned = m_buffer.clean(text);
    // Pasted or replaced text in a single-line edit keeps only its first line.
    if (!isMultiLine() && how != Input::Typed)
        cleaned.resize(EditBuffer::firstLine(cleaned).size());
    // An empty paste does nothing, whereas empty replaced or typed text still removes the
    // selection.
    if (cleaned.empty() && how == Input::Pasted)
        return;

    const std::vector<size_t> offsets = controls::codePointOffsets(cleaned);
    const size_t count = offsets.size() - 1;
    const auto [from, to] = selection();
    // kept is what survives the replacement. Example: limit 10, length 8, two characters selected,
    // five inserted: kept 6, allowed min(5, 4) = 4, then possibly fewer by room; cut is true, so
    // four go in and EN_MAXTEXT follows.
    const size_t kept = m_buffer.length() - (to - from);
    size_t allowed = m_limit > kept ? std::min(count, m_limit - kept) : 0;
    if (allowed > 0)
        allowed = std::min(allowed, fittingPrefix(std::string_view(cleaned).substr(0, offsets[allowed])));
    const bool cut = allowed < count;
    if (cut && allowed == 0) {
        // Nothing fits: the selection stays as it is.
        notify(EN_MAXTEXT);
        return;
    }
    // offsets[allowed] is a byte offset, so the text is trimmed between characters.
    cleaned.resize(offsets[allowed]);
    replaceSelection(cleaned, Modify::Yes);
    if (cut)
        notify(EN_MAXTEXT);
}

size_t EditControl::fittingPrefix(std::string_view cleaned)
{
    const std::vector<size_t> offsets = controls::codePointOffsets(cleaned);
    const size_t count = offsets.size() - 1;
    const auto [from, to] = selection();
    if (isMultiLine()) {
        if (hasStyle(ES_AUTOVSCROLL))
            return count;
        // The lines may not outgrow the window: a line break past the room ends the input.
        const size_t removedBreaks = m_buffer.lineOf(to) - m_buffer.lineOf(from);
        const size_t lines = m_buffer.lineCount() - removedBreaks;
        // Example: five visible lines and three left gives two breaks; the third "\n" in the input
        // returns its index, so the input stops just before it.
        size_t breaksAllowed = visibleLineCount() > lines ? visibleLineCount() - lines : 0;
        for (size_t k = 0; k < count; ++k) {
            if (cleaned[offsets[k]] == '\n' && breaksAllowed-- == 0)
                return k;
        }
        return count;
    }
    if (hasStyle(ES_AUTOHSCROLL))
        return count;
    // The text may not outgrow the window's width.
    const int room = textArea().width() - 1;
    const size_t kept = m_buffer.length() - (to - from);
    const std::string mask = isMasked() ? controls::encodeUtf8(m_passwordChar) : std::string();
    // Copies, not the structured bindings themselves: a lambda may not capture those before C++23.
    const size_t selStart = from;
    const size_t selEnd = to;
    auto fits = [&](size_t k) {
        std::string line;
        // A masked edit is drawn as mask characters only, so its width is that of kept + k of
        // them.
        if (isMasked()) {
            for (size_t i = 0; i < kept + k; ++i)
                line += mask;
        } else {
            line.append(m_buffer.slice(0, selStart))
                .append(cleaned.substr(0, offsets[k]))
                .append(m_buffer.slice(selEnd, m_buffer.length()));
        }
        return Canvas::measureText(line, m_layout.font()).width <= room;
    };
    // Binary search for the largest k that fits: mid rounds up, so lo = mid always moves on.
    // Example with count 4: mid 2 fits (lo 2), mid 3 does not (hi 2), result 2.
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

void EditControl::replaceSelection(std::string_view cleaned, Modify modify)
{
    const auto [from, to] = selection();
    // An empty selection with nothing to insert changes nothing and sends no notifications.
    if (from == to && cleaned.empty())
        return;
    const size_t line = m_buffer.lineOf(from);
    // The layout is told the line and column where the change begins, computed on the text as it
    // was, before replace() alters it.
    m_layout.textChanged(line, from - m_buffer.lineStart(line));
    const size_t end = m_buffer.replace(from, to, cleaned);
    // The selection collapses to just after the inserted text.
    m_anchor = m_caret = end;
    m_preferredX.reset();
    if (modify == Modify::Yes)
        m_modified = true;
    textChanged();
}

void EditControl::deleteSelection()
{
    replaceSelection({}, Modify::Yes);
}

void EditControl::textChanged()
{
    setWindowText(m_window, m_buffer.text());
    // Deleting lines can leave the first visible line past the end; it is pulled back to the last
    // line.
    if (m_firstLine >= m_buffer.lineCount())
        m_firstLine = m_buffer.lineCount() - 1;
    ensureCaretVisible();
    invalidateRect(m_window);
    // The parent may do anything here, even destroy the control: nothing follows that needs the window.
    notify(EN_UPDATE);
    notify(EN_CHANGE);
}

void EditControl::copy() const
{
    // A password is never handed out.
    const auto [from, to] = selection();
    // Nothing is copied from a masked edit or from an empty selection.
    if (isMasked() || from == to)
        return;
    setClipboardText(m_buffer.slice(from, to));
}

void EditControl::cut()
{
    const auto [from, to] = selection();
    // Same conditions as copy(), plus read-only, so cut never deletes what it could not copy.
    if (isMasked() || isReadOnly() || from == to)
        return;
    copy();
    deleteSelection();
}

void EditControl::paste()
{
    if (isReadOnly())
        return;
    insert(clipboardText(), Input::Pasted);
}

void EditControl::selectAll()
{
    m_anchor = 0;
    moveCaret(m_buffer.length(), Extend::Yes);
}

// --- caret and scrolling ---

void EditControl::moveCaret(size_t pos, Extend extend)
{
    // Extend::No collapses the selection onto the new position; Extend::Yes keeps the anchor.
    pos = m_buffer.clamp(pos);
    if (extend == Extend::No)
        m_anchor = pos;
    m_caret = pos;
    ensureCaretVisible();
    invalidateRect(m_window);
}

void EditControl::moveVertically(long lines, Extend extend)
{
    const long line = static_cast<long>(m_buffer.lineOf(m_caret));
    const long last = static_cast<long>(m_buffer.lineCount()) - 1;
    // The column is taken on the first vertical move and kept until a horizontal move or an edit
    // resets it, so passing a short line leads back to the same column.
    if (!m_preferredX)
        m_preferredX = m_layout.xOf(m_caret);
    const long target = std::clamp(line + lines, 0L, last);
    moveCaret(m_layout.positionAt(static_cast<size_t>(target), *m_preferredX), extend);
}

void EditControl::scrollLines(long lines)
{
    const size_t visible = visibleLineCount();
    const size_t count = m_buffer.lineCount();
    // maxFirst keeps the last page full. Example: 10 lines, 4 visible gives maxFirst 6.
    const long maxFirst = count > visible ? static_cast<long>(count - visible) : 0;
    const size_t first = static_cast<size_t>(std::clamp(static_cast<long>(m_firstLine) + lines, 0L, maxFirst));
    // Unchanged scrolling skips the repaint; onWheel compares m_firstLine to decide on EN_VSCROLL.
    if (first == m_firstLine)
        return;
    m_firstLine = first;
    invalidateRect(m_window);
}

void EditControl::ensureCaretVisible()
{
    const int width = std::max(1, textArea().width());
    const size_t line = m_buffer.lineOf(m_caret);
    if (isMultiLine()) {
        const size_t visible = visibleLineCount();
        if (line < m_firstLine)
            m_firstLine = line;
        else if (line >= m_firstLine + visible)
            m_firstLine = line + 1 - visible;
    }
    const int x = m_layout.xOf(m_caret);
    // Scrolls by a quarter of the width at a time, so that typing on does not scroll at every character.
    if (x < m_scrollX) {
        // Example: width 200, caret x 50, scroll 120 gives max(0, 50 - 50) = 0.
        m_scrollX = std::max(0, x - width / 4);
        if (!isMultiLine())
            m_scrollX = m_layout.xOf(m_layout.boundaryAtOrBefore(0, m_scrollX));
    } else if (x - m_scrollX >= width) {
        // Example: width 200, caret x 400, scroll 150: 250 >= 200, so scroll becomes 400 - 200 +
        // 50 = 250 and the caret sits 150 px in.
        m_scrollX = std::max(0, x - width + width / 4);
        if (!isMultiLine())
            m_scrollX = m_layout.xOf(m_layout.boundaryAtOrAfter(0, m_scrollX));
    }
    // A single line scrolled further than its end comes back, so no space is wasted after the text.
    // Only the chunks up to the right edge are measured to find out.
    if (!isMultiLine() && m_scrollX > 0 && m_layout.chunkAt(0, m_scrollX + width) + 1 >= m_layout.chunkCount(0)) {
        const int total = m_layout.lineWidth(0);
        // Example: total 300, width 200, scroll 250: only 50 px show, so the scroll drops to the
        // boundary at or after 300 - 199 = 101.
        if (total - m_scrollX < width - 1)
            m_scrollX = m_layout.xOf(m_layout.boundaryAtOrAfter(0, std::max(0, total - width + 1)));
    }
}

size_t EditControl::positionAt(Point at, Snap snap)
{
    const Rect area = textArea();
    size_t line = 0;
    if (isMultiLine()) {
        const int lineHeight = m_layout.lineHeightPx();
        const int dy = at.y - area.top;
        // Floor division, so points above the text area give negative rows: line height 16 and dy
        // -1 give row -1; the line is then clamped to the text.
        const long row = dy >= 0 ? dy / lineHeight : -((-dy + lineHeight - 1) / lineHeight);
        const long last = static_cast<long>(m_buffer.lineCount()) - 1;
        line = static_cast<size_t>(std::clamp(static_cast<long>(m_firstLine) + row, 0L, last));
    }
    // x in the line's own coordinates: the scroll offset is added back.
    const int x = at.x - area.left + m_scrollX;
    return snap == Snap::Nearest ? m_layout.positionAt(line, x) : m_layout.boundaryAtOrBefore(line, x);
}

size_t EditControl::firstVisibleChar()
{
    // The scroll offset of a single line sits on a character's start, so this is that character.
    return m_layout.boundaryAtOrAfter(0, m_scrollX);
}

// --- geometry ---

Rect EditControl::innerRect() const
{
    Rect r = clientRect(m_window);
    // Two pixels for a client edge, else one for WS_BORDER, else none.
    const int edge = (windowExStyle(m_window) & WS_EX_CLIENTEDGE) ? 2 : hasStyle(WS_BORDER) ? 1 : 0;
    r = {r.left + edge, r.top + edge, r.right - edge, r.bottom - edge};
    return r;
}

Rect EditControl::textArea() const
{
    const Rect r = innerRect();
    // The max() calls keep the area from turning inside out when the window is smaller than the
    // margins.
    return {r.left + kMarginXPx, r.top + kMarginTopPx, std::max(r.left + kMarginXPx, r.right - kMarginXPx),
        std::max(r.top + kMarginTopPx, r.bottom)};
}

size_t EditControl::visibleLineCount() const
{
    // At least one line, even when the window is shorter than a line.
    return static_cast<size_t>(std::max(1, textArea().height() / m_layout.lineHeightPx()));
}

} // namespace plat
