#pragma once

#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/EditBuffer.h"
#include "platform/EditLayout.h"
#include "platform/Window.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plat {

// Registers the EDIT class (kEditClass, with double-clicks); a second call does nothing.
void registerEditClass();

// The EDIT control: single- or multi-line text in UTF-8, positions in characters (code points). A multi-line
// edit keeps its lines apart with "\n" (input with "\r\n" is taken as well) and counts a line break as one
// character. Each window of the class gets its own object at WM_NCCREATE, kept as a window property and
// deleted after WM_NCDESTROY, once no message of that window is being handled any more (a parent may destroy
// the control from a notification).
//
// Handled: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETFONT, WM_GETFONT, WM_GETDLGCODE, WM_CUT, WM_COPY,
// WM_PASTE, WM_CLEAR, EM_GETSEL, EM_SETSEL, EM_REPLACESEL, EM_LIMITTEXT, EM_GETLIMITTEXT, EM_GETMODIFY,
// EM_SETMODIFY, EM_GETLINECOUNT, EM_GETFIRSTVISIBLELINE (single-line: the first visible character),
// EM_SCROLLCARET, EM_SETREADONLY, EM_SETPASSWORDCHAR, EM_GETPASSWORDCHAR; keys, typed characters, the mouse
// and the wheel. The parent hears EN_SETFOCUS, EN_KILLFOCUS, EN_UPDATE and EN_CHANGE (every change of the
// text, WM_SETTEXT included), EN_MAXTEXT (input cut by the limit or by the room there is) and EN_VSCROLL
// (wheel).
//
// Not done: word wrap (a multi-line edit scrolls sideways instead, with or without ES_AUTOHSCROLL), scroll bars,
// undo, ES_CENTER / ES_RIGHT alignment, a blinking caret (it is shown steadily while the edit has focus).
class EditControl {
public:
    EditControl(WindowHandle window, const CreateParams& params);

    // The class's procedure: finds or makes the window's object and hands it the message.
    static LResult classProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

private:
    enum class Input { Typed, Pasted, Replaced };
    enum class Extend { No, Yes };
    enum class Modify { No, Yes };
    enum class Snap { Nearest, CharacterUnder };

    LResult windowProc(uint32_t message, WParam wParam, LParam lParam);
    // WM_NCDESTROY came while a handler was still running: one that called out checks before going on.
    bool destroyed() const;

    // Text.
    LResult onSetText(const char* text);
    LResult onGetText(size_t size, char* buffer) const;
    void onSetSel(int32_t start, int32_t end);
    LResult onGetSel(uint32_t* start, uint32_t* end) const;
    void onSetPasswordChar(uint32_t codePoint);
    void onSetFont();

    // Keys, mouse and focus, EditControlInput.cpp.
    void onChar(uint32_t codePoint);
    void onKeyDown(uint32_t vk);
    void onButtonDown(Point at, uint32_t keyFlags);
    void onMouseMove(Point at);
    void onButtonUp();
    void onDoubleClick(Point at);
    void onWheel(int delta);
    void onSetFocus();
    void onKillFocus();

    void onPaint(); // EditControlPaint.cpp

    // Editing. insert() cuts `text` to the limit and the room in the window; read-only refuses user input.
    void insert(std::string_view text, Input how);
    void replaceSelection(std::string_view cleaned, Modify modify);
    void deleteSelection();
    void copy() const;
    void cut();
    void paste();
    void selectAll();
    void textChanged();
    // How many characters of `cleaned` fit where the selection is, by the window's room (no ES_AUTOHSCROLL
    // single-line: its width; no ES_AUTOVSCROLL multi-line: its height).
    size_t fittingPrefix(std::string_view cleaned);

    // Caret and scrolling.
    std::pair<size_t, size_t> selection() const { return std::minmax(m_anchor, m_caret); }
    void moveCaret(size_t pos, Extend extend);
    void moveVertically(long lines, Extend extend);
    void ensureCaretVisible();
    void scrollLines(long lines);
    // The boundary nearest to a point, or the start of the character under it.
    size_t positionAt(Point at, Snap snap = Snap::Nearest);
    size_t firstVisibleChar();

    // Geometry: inside the frame; where text starts (margins off); whole lines that fit.
    Rect innerRect() const;
    Rect textArea() const;
    size_t visibleLineCount() const;

    bool isMultiLine() const { return m_buffer.mode() == LineMode::Multi; }
    bool hasStyle(uint32_t style) const { return (windowStyle(m_window) & style) != 0; }
    bool isReadOnly() const { return hasStyle(ES_READONLY); }
    bool isMasked() const { return m_layout.mask() != 0; }
    void notify(uint16_t code) const { controls::notifyParent(m_window, code); }

    // Painting, EditControlPaint.cpp.
    void paintLine(Canvas& canvas, size_t line, Point origin, ColorRef textColour, bool showSelection);

    WindowHandle m_window;
    EditBuffer m_buffer;
    EditLayout m_layout;
    controls::ControlFont m_font;
    size_t m_anchor = 0; // the fixed end of the selection
    size_t m_caret = 0; // the moving end, where the caret is
    size_t m_limit; // characters the user may bring the text to
    uint32_t m_passwordChar = 0;
    bool m_modified = false;
    bool m_focused = false;
    bool m_dragging = false;
    std::optional<int> m_preferredX; // Up and Down keep the caret's column in pixels
    int m_scrollX = 0; // pixels; single-line: always at a character's start
    size_t m_firstLine = 0;
    int m_wheelRemainder = 0; // wheel delta short of a line
    uint32_t m_swallowChar = 0; // Ctrl+letter handled at WM_KEYDOWN: the virtual key, so its WM_CHAR types nothing
};

} // namespace plat
