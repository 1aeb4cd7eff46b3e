/*
 * Turns keyboard, mouse and focus messages into edits, caret moves and scrolling. onKeyDown
 * handles navigation, deletion and Ctrl shortcuts, and stores the shortcut's key in m_swallowChar
 * so that onChar ignores the character the same keystroke produces; onChar types printable
 * characters through insert(). A button press takes focus and the mouse capture, moves while
 * dragging extend the selection, and button release, lost capture or lost focus end the drag.
 * Wheel deltas add up in m_wheelRemainder and scroll a multi-line edit by whole lines.
 */
#include "platform/EditControl.h"

#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/WindowPaint.h"

#include <algorithm>

// What the user does with the keyboard, the mouse and the focus.
namespace plat {

namespace {

constexpr int kWheelDeltaPerLine = 40; // 3 lines a notch of 120

} // namespace

// --- keys ---

void EditControl::onChar(uint32_t codePoint)
{
    if (m_swallowChar) {
        const uint32_t vk = m_swallowChar;
        m_swallowChar = 0;
        // Example: after Ctrl+C (vk 'C'), the next character is ignored if it is 'C', 'c' or 3;
        // any other character types normally, and the swallow is cleared either way.
        if (codePoint == vk || codePoint == vk - 'A' + 'a' || codePoint == vk - 'A' + 1)
            return;
    }
    switch (codePoint) {
    // Control codes that come without a preceding WM_KEYDOWN shortcut still run the commands.
    case 1: // Ctrl+A
        selectAll();
        return;
    case 3: // Ctrl+C
        copy();
        return;
    case 22: // Ctrl+V
        paste();
        return;
    case 24: // Ctrl+X
        cut();
        return;
    case '\b':
        if (isReadOnly())
            return;
        // With no selection, Backspace selects the character before the caret; at position 0 the
        // selection stays empty and deleteSelection changes nothing.
        if (m_anchor == m_caret && m_caret > 0)
            m_anchor = m_caret - 1;
        deleteSelection();
        return;
    case '\r':
        // Enter is typed only in a multi-line ES_WANTRETURN edit; onKeyDown forwards it to the
        // dialog otherwise.
        if (isMultiLine() && hasStyle(ES_WANTRETURN))
            insert("\n", Input::Typed);
        return;
    default:
        break;
    }
    // Tab, Escape and the other control characters type nothing; nor does a lone surrogate, which no text holds.
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return;
    // ES_NUMBER is checked here, for typed characters.
    if (hasStyle(ES_NUMBER) && (codePoint < '0' || codePoint > '9'))
        return;
    insert(controls::encodeUtf8(codePoint), Input::Typed);
}

void EditControl::onKeyDown(uint32_t vk)
{
    // Every key press clears the swallow, so a stale one never eats a later character.
    m_swallowChar = 0;
    const Extend extend = isKeyDown(VK_SHIFT) ? Extend::Yes : Extend::No;
    // Ctrl held with Alt, as AltGr sends, does not count as Control, so such characters are typed.
    const bool control = isKeyDown(VK_CONTROL) && !isKeyDown(VK_MENU);
    // A plain arrow on a selection jumps to its edge instead of moving one character.
    const bool collapse = extend == Extend::No && m_anchor != m_caret && !control;
    const auto [from, to] = selection();
    switch (vk) {
    case VK_TAB:
    case VK_ESCAPE:
        controls::forwardDialogKey(m_window, vk);
        return;
    case VK_RETURN:
        if (!(isMultiLine() && hasStyle(ES_WANTRETURN)))
            controls::forwardDialogKey(m_window, vk);
        return;
    case VK_UP:
    case VK_DOWN:
        if (isMultiLine()) {
            moveVertically(vk == VK_UP ? -1 : 1, extend);
            return;
        }
        // A single-line edit takes Up and Down for Left and Right.
        vk = vk == VK_UP ? VK_LEFT : VK_RIGHT;
        [[fallthrough]];
    case VK_LEFT:
    case VK_RIGHT: {
        m_preferredX.reset();
        size_t pos = m_caret;
        if (collapse)
            pos = vk == VK_LEFT ? from : to;
        else if (control)
            pos = vk == VK_LEFT ? m_buffer.previousWordStart(m_caret) : m_buffer.nextWordStart(m_caret);
        else if (vk == VK_LEFT)
            pos = m_caret > 0 ? m_caret - 1 : 0;
        else
            pos = m_buffer.clamp(m_caret + 1);
        moveCaret(pos, extend);
        return;
    }
    case VK_HOME:
    case VK_END: {
        m_preferredX.reset();
        const size_t line = m_buffer.lineOf(m_caret);
        if (vk == VK_HOME)
            moveCaret(control ? 0 : m_buffer.lineStart(line), extend);
        else
            moveCaret(control ? m_buffer.length() : m_buffer.lineEnd(line), extend);
        return;
    }
    case VK_PRIOR:
    case VK_NEXT:
        if (isMultiLine()) {
            // The view scrolls a page first and the caret then moves the same number of lines, so
            // it keeps its row on screen where the text allows.
            const long page = static_cast<long>(std::max<size_t>(1, visibleLineCount()));
            scrollLines(vk == VK_PRIOR ? -page : page);
            moveVertically(vk == VK_PRIOR ? -page : page, extend);
        }
        return;
    case VK_DELETE:
        // Shift+Delete cuts.
        if (isKeyDown(VK_SHIFT)) {
            cut();
        } else if (!isReadOnly()) {
            if (m_anchor == m_caret)
                m_anchor = m_buffer.clamp(m_caret + 1);
            deleteSelection();
        }
        return;
    case VK_INSERT:
        // Ctrl+Insert copies and Shift+Insert pastes.
        if (control)
            copy();
        else if (isKeyDown(VK_SHIFT))
            paste();
        return;
    default:
        break;
    }
    // Every Ctrl+letter is swallowed, including those with no command.
    if (control && vk >= 'A' && vk <= 'Z') {
        // The WM_CHAR that follows (a letter from translateMessage, or a control code) types nothing.
        m_swallowChar = vk;
        switch (vk) {
        case 'A':
            selectAll();
            break;
        case 'C':
            copy();
            break;
        case 'X':
            cut();
            break;
        case 'V':
            paste();
            break;
        default:
            break;
        }
    }
}

// --- mouse and focus ---

void EditControl::onButtonDown(Point at, uint32_t keyFlags)
{
    // Taking focus runs the parent's EN_SETFOCUS handler, which may destroy the control or move
    // the focus away; both are checked before the click does anything.
    if (!m_focused)
        setFocus(m_window);
    if (destroyed() || !m_focused)
        return;
    m_preferredX.reset();
    moveCaret(positionAt(at), keyFlags & MK_SHIFT ? Extend::Yes : Extend::No);
    setCapture(m_window);
    m_dragging = true;
}

void EditControl::onMouseMove(Point at)
{
    // The selection follows the mouse only during a drag while the capture is still this window's.
    if (m_dragging && captureWindow() == m_window)
        moveCaret(positionAt(at), Extend::Yes);
}

void EditControl::onButtonUp()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // The capture is released only if this window still holds it.
    if (captureWindow() == m_window)
        releaseCapture();
}

void EditControl::onDoubleClick(Point at)
{
    if (!m_focused)
        setFocus(m_window);
    if (destroyed() || !m_focused)
        return;
    m_preferredX.reset();
    // Word breaks would tell where a password's spaces are.
    if (isMasked()) {
        selectAll();
        return;
    }
    // The word under the pointer, not the one at the nearest boundary.
    const auto [first, last] = m_buffer.wordAt(positionAt(at, Snap::CharacterUnder));
    m_anchor = first;
    moveCaret(last, Extend::Yes);
}

void EditControl::onWheel(int delta)
{
    m_wheelRemainder += delta;
    // Example: 120 gives 3 lines and remainder 0; 30 gives 0 lines, and another 30 makes 60,
    // giving 1 line with 20 left. Division truncates toward zero, so -50 gives -1 line and
    // remainder -10.
    const int lines = m_wheelRemainder / kWheelDeltaPerLine;
    m_wheelRemainder -= lines * kWheelDeltaPerLine;
    if (lines == 0)
        return;
    const size_t before = m_firstLine;
    // A positive delta scrolls toward the start of the text.
    scrollLines(-lines);
    if (m_firstLine != before)
        notify(EN_VSCROLL);
}

void EditControl::onSetFocus()
{
    m_focused = true;
    invalidateRect(m_window);
    notify(EN_SETFOCUS);
}

void EditControl::onKillFocus()
{
    m_focused = false;
    // Losing the focus ends a drag and gives back the capture if it is still held.
    if (m_dragging) {
        m_dragging = false;
        if (captureWindow() == m_window)
            releaseCapture();
    }
    invalidateRect(m_window);
    notify(EN_KILLFOCUS);
}

} // namespace plat
