/*
 * Tests the edit control against a fake parent dialog that records every WM_COMMAND notification,
 * every WM_TRV_DIALOG_KEY forwarded key and every colour query the edits send it. Helpers create
 * edits as children of that parent, inject keys, text and mouse messages, and pump the queue after
 * each step, so a check runs only after all resulting messages have been handled. Text is UTF-8,
 * and selections and limits count characters rather than bytes. Cases cover the text limit,
 * password masking, selection, the clipboard, read-only mode, notifications, dialog keys,
 * scrolling, the mouse, painting, invalid input and very large texts.
 */
#include "platform/EditControl.h"

#include "platform/Canvas.h"
#include "platform/Clipboard.h"
#include "platform/ControlSupport.h"
#include "platform/Input.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace plat;
using namespace plat::test;

// Style of every test edit: a visible child that takes part in tab order. Each test adds its own
// ES_ styles.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr Rect kEditRect{10, 10, 170, 31}; // one line of the default font, with the sunken edge
// X, in the edit's client coordinates, of the first character's left edge. The tests use it to
// reach a character's box and the caret column.
constexpr int kTextLeft = 4; // edge and margin: where the first character starts
constexpr uint16_t kNoCode = 0xFFFF;

// One recorded WM_COMMAND: the control that sent it and the notification code from the high word
// of wParam.
struct Note {
    WindowHandle from;
    uint16_t code = 0;
};

// Reads the text with WM_GETTEXT. The buffer has one extra byte for the terminator, and the result
// is resized to the count returned, which leaves the terminator out.
std::string textOf(WindowHandle edit)
{
    const auto length = static_cast<size_t>(sendMessage(edit, WM_GETTEXTLENGTH, 0, 0));
    std::string text(length + 1, '\0');
    const auto got = sendMessage(edit, WM_GETTEXT, text.size(), reinterpret_cast<LParam>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

// Uses the pointer form of EM_GETSEL, which gives both ends in full even when they do not fit in
// 16 bits.
std::pair<uint32_t, uint32_t> selectionOf(WindowHandle edit)
{
    uint32_t start = 0;
    uint32_t end = 0;
    sendMessage(edit, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    return {start, end};
}

// A start of -1 or an end of -1 goes through unchanged, so the edit's own rules for -1 are what
// the tests exercise.
void setSelection(WindowHandle edit, int start, int end)
{
    sendMessage(edit, EM_SETSEL, static_cast<WParam>(start), static_cast<LParam>(end));
}


// Pixels of `colour` in the column `x` of the image.
int pixelsInColumn(const Bitmap& image, int x, ColorRef colour)
{
    // Counts exact colour matches down one column. The tests use this for the caret, disabled text
    // and highlight checks.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(x, y) == colour;
    return n;
}

// The edits live in a fake dialog: a window of the dialog class that records the notifications and the keys
// its controls hand it.
class EditTest : public ::testing::Test {
public:
    // Registering the edit class twice must succeed without disturbing the first registration.
    static void SetUpTestSuite()
    {
        registerEditClass();
        registerEditClass(); // harmless a second time
    }

    // Filled by the fake dialog's procedure. The tests clear them before an action to see only
    // what that action caused.
    std::vector<Note> m_notes;
    std::vector<uint32_t> m_dialogKeys;
    std::vector<uint32_t> m_colourQuestions;
    // Optional hook, called after a notification is recorded, that lets a test act from inside the
    // notification.
    std::function<void(WindowHandle edit, uint16_t code)> m_onCommand;
    // Created when the fixture is constructed, before any test body. ScopedWindow destroys it at
    // the end of each test.
    ScopedWindow m_dialog{makeDialog()};

    // Releases modifiers, capture, focus and the clipboard, so a failed test leaves no held key or
    // clipboard text behind for the next one.
    void TearDown() override
    {
        for (uint32_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
            setKeyDown(vk, false);
        releaseCapture();
        setFocus({});
        setClipboardText("");
    }

    WindowHandle makeDialog()
    {
        CreateParams p;
        p.className = kDialogClass;
        p.rect = {100, 100, 600, 500};
        p.style = WS_VISIBLE;
        p.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            if (m == WM_COMMAND) {
                // The notifying control's handle comes from lParam, and the notification code
                // comes from the high word of wParam.
                WindowHandle from{static_cast<uint32_t>(lp)};
                m_notes.push_back({from, hiWord(wp)});
                if (m_onCommand)
                    m_onCommand(from, hiWord(wp));
                return 0;
            }
            // Records the forwarded key and returns 1. The navigation test relies on this list to
            // tell which keys the edit handed on.
            if (m == WM_TRV_DIALOG_KEY) {
                m_dialogKeys.push_back(static_cast<uint32_t>(wp));
                return 1;
            }
            // Colour queries are only recorded, then go to the default handling, so the edit keeps
            // its own colours.
            if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC)
                m_colourQuestions.push_back(m);
            return defWindowProc(w, m, wp, lp);
        };
        return createWindow(p);
    }

    // Every edit gets a sunken edge and the id 7 unless one is given. The queue is pumped, so
    // creation messages are handled before the test continues.
    WindowHandle makeEdit(uint32_t style, const std::string& text = {}, Rect rect = kEditRect, int id = 7)
    {
        CreateParams p;
        p.className = kEditClass;
        p.parent = m_dialog;
        p.style = kChild | style;
        p.exStyle = WS_EX_CLIENTEDGE;
        p.rect = rect;
        p.text = text;
        p.id = id;
        WindowHandle edit = createWindow(p);
        EXPECT_TRUE(edit);
        pumpPending();
        return edit;
    }

    // Counts the notifications with the given code that came from this edit only.
    size_t count(WindowHandle edit, uint16_t code) const
    {
        size_t n = 0;
        for (const Note& note : m_notes)
            n += note.from == edit && note.code == code;
        return n;
    }
    // Lists this edit's notification codes in the order they arrived, for tests that check the
    // sequence.
    std::vector<uint16_t> codes(WindowHandle edit) const
    {
        std::vector<uint16_t> out;
        for (const Note& note : m_notes)
            if (note.from == edit)
                out.push_back(note.code);
        return out;
    }

    // A key pressed and let go while `modifiers` are held, each message handled as the loop would.
    void press(uint32_t vk, std::initializer_list<uint32_t> modifiers = {})
    {
        // Modifiers go down before the key and come up only after the queue has been pumped. The
        // edit therefore sees them as held while it handles the key and any character that
        // translation makes from it.
        for (uint32_t m : modifiers)
            injectKey(WM_KEYDOWN, m);
        injectKey(WM_KEYDOWN, vk);
        injectKey(WM_KEYUP, vk);
        pumpPending();
        for (uint32_t m : modifiers)
            injectKey(WM_KEYUP, m);
        pumpPending();
    }
    void type(std::string_view text)
    {
        injectText(text);
        pumpPending();
    }
    // A mouse message at `at`, in the edit's client coordinates.
    void mouse(WindowHandle edit, Point at, uint32_t message, uint32_t keyFlags = 0)
    {
        // Converts from the edit's coordinates to the dialog's, because input is injected at the
        // dialog, which passes it on to the child under the point.
        injectMouse(m_dialog, mapPoint(edit, m_dialog, at), message, keyFlags);
        pumpPending();
    }
    // A left-button press and release at the same point. keyFlags such as MK_SHIFT go with both.
    void click(WindowHandle edit, Point at, uint32_t keyFlags = 0)
    {
        mouse(edit, at, WM_LBUTTONDOWN, MK_LBUTTON | keyFlags);
        mouse(edit, at, WM_LBUTTONUP, keyFlags);
    }
};

// --- the text limit ---

TEST_F(EditTest, UserInputNeverOutgrowsTheLimitAndTellsTheParent)
{
    enum class How { Type, Paste, ReplaceSel };
    struct Case {
        const char* name;
        size_t limit;
        std::string initial; // set with WM_SETTEXT, which the limit does not hold
        int selStart, selEnd;
        How how;
        std::string input;
        std::string expected;
        bool maxText;
    };
    // Each case sets a limit, sets a starting text and selection, applies input in one way, and
    // expects the resulting text and whether EN_MAXTEXT was sent. For "the selection's room
    // counts", 5 minus 5 plus the 2 selected characters leaves room for 2, so "XYZ" pastes as "XY"
    // and the text becomes "aXYde". Over a lowered limit, input is refused unless the selection
    // removes enough text. For example, removing 4 of 6 leaves 2 with room for 1.
    const Case cases[] = {
        {"typing stops at the limit", 5, "", 0, 0, How::Type, "abcdefg", "abcde", true},
        {"typing within the limit", 5, "ab", 2, 2, How::Type, "cd", "abcd", false},
        {"the limit counts characters, not bytes", 4, "", 0, 0, How::Type,
            "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC", true},
        {"a paste is cut to the room", 5, "abc", 3, 3, How::Paste, "defgh", "abcde", true},
        {"the selection's room counts", 5, "abcde", 1, 3, How::Paste, "XYZ", "aXYde", true},
        {"a paste that fits", 10, "abc", 0, 3, How::Paste, "0123456789", "0123456789", false},
        {"EM_REPLACESEL is held too", 4, "ab", 2, 2, How::ReplaceSel, "cdef", "abcd", true},
        {"text over a lowered limit refuses more", 3, "abcdef", 6, 6, How::Type, "g", "abcdef", true},
        {"... and a paste over a selection keeps it", 3, "abcdef", 0, 2, How::Paste, "xyz", "abcdef", true},
        {"... but deleting to make room works", 3, "abcdef", 0, 4, How::Type, "x", "xef", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle edit = makeEdit(ES_AUTOHSCROLL);
        // The limit is set before WM_SETTEXT, which is not bound by it, so initial texts longer
        // than the limit are possible.
        sendMessage(edit, EM_LIMITTEXT, c.limit, 0);
        sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(c.initial.c_str()));
        EXPECT_EQ(textOf(edit), c.initial);
        setFocus(edit);
        setSelection(edit, c.selStart, c.selEnd);
        // Notes are cleared after setup, so only the input under test is counted.
        m_notes.clear();
        switch (c.how) {
        case How::Type:
            type(c.input);
            break;
        case How::Paste:
            setClipboardText(c.input);
            press('V', {VK_CONTROL});
            break;
        case How::ReplaceSel:
            sendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>(c.input.c_str()));
            break;
        }
        EXPECT_EQ(textOf(edit), c.expected);
        EXPECT_EQ(windowText(edit), c.expected);
        EXPECT_EQ(count(edit, EN_MAXTEXT) > 0, c.maxText);
        // EN_CHANGE is expected exactly when the text actually changed, including when only part
        // of the input was taken.
        EXPECT_EQ(count(edit, EN_CHANGE) > 0, c.expected != c.initial);
        destroyWindow(edit);
    }
}

TEST_F(EditTest, LimitDefaultsAndZeroMeansTheMaximum)
{
    WindowHandle single = makeEdit(0);
    WindowHandle multi = makeEdit(ES_MULTILINE, {}, {10, 40, 170, 100});
    // A new single-line edit starts with a limit of 30000. Zero then selects a larger maximum,
    // which is 0x7FFFFFFE for single-line edits and 0xFFFFFFFF for multi-line ones.
    EXPECT_EQ(sendMessage(single, EM_GETLIMITTEXT, 0, 0), 30000);
    sendMessage(single, EM_LIMITTEXT, 12, 0);
    EXPECT_EQ(sendMessage(single, EM_GETLIMITTEXT, 0, 0), 12);
    sendMessage(single, EM_SETLIMITTEXT, 0, 0);
    EXPECT_EQ(sendMessage(single, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    sendMessage(multi, EM_SETLIMITTEXT, 0, 0);
    EXPECT_EQ(sendMessage(multi, EM_GETLIMITTEXT, 0, 0), 0xFFFFFFFF);

    // WM_SETTEXT is not held to the limit.
    const std::string longText(100, 'x');
    sendMessage(single, EM_LIMITTEXT, 10, 0);
    sendMessage(single, WM_SETTEXT, 0, reinterpret_cast<LParam>(longText.c_str()));
    EXPECT_EQ(textOf(single), longText);
}

// --- password style ---

TEST_F(EditTest, PasswordShowsAMaskPerCharacterAndIsNeverCopied)
{
    // "é" is two bytes but one character: one mask.
    WindowHandle password = makeEdit(ES_PASSWORD | ES_AUTOHSCROLL,
        "s\xC3\xA9"
        "cret",
        {10, 10, 170, 31});
    // Six asterisks, one for each of the six characters of the password text, so the masked
    // drawing should match this plain edit pixel for pixel.
    WindowHandle stars = makeEdit(ES_AUTOHSCROLL, "******", {10, 40, 170, 61});
    WindowHandle plain = makeEdit(ES_AUTOHSCROLL,
        "s\xC3\xA9"
        "cret",
        {10, 70, 170, 91});
    // ES_PASSWORD implies '*' as the mask character. An edit without it reports 0.
    EXPECT_EQ(sendMessage(password, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(sendMessage(plain, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_EQ(textOf(password),
        "s\xC3\xA9"
        "cret");
    EXPECT_TRUE(samePixels(composedImage(password), composedImage(stars)));
    EXPECT_FALSE(samePixels(composedImage(password), composedImage(plain)));

    // Copy and cut are refused, by message and by key; paste works.
    setFocus(password);
    // Both WM_COPY and WM_CUT, by message and by key, must leave this clipboard text and the
    // password text untouched.
    setClipboardText("before");
    setSelection(password, 0, -1);
    sendMessage(password, WM_COPY, 0, 0);
    press('C', {VK_CONTROL});
    sendMessage(password, WM_CUT, 0, 0);
    press('X', {VK_CONTROL});
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_EQ(textOf(password),
        "s\xC3\xA9"
        "cret");
    // Pasting over the whole selection replaces the password text with the clipboard text.
    press('V', {VK_CONTROL});
    EXPECT_EQ(textOf(password), "before");

    // Without a password character the text shows and copies.
    sendMessage(password, EM_SETPASSWORDCHAR, 0, 0);
    // Clearing the mask character with EM_SETPASSWORDCHAR also clears the ES_PASSWORD style.
    EXPECT_EQ(windowStyle(password) & ES_PASSWORD, 0u);
    sendMessage(plain, WM_SETTEXT, 0, reinterpret_cast<LParam>("before"));
    setFocus(stars); // neither shows a caret
    // Both edits now hold "before" with no mask, so they must draw identically.
    EXPECT_TRUE(samePixels(composedImage(password), composedImage(plain)));
    setSelection(password, 0, 3);
    sendMessage(password, WM_COPY, 0, 0);
    EXPECT_EQ(clipboardText(), "bef");
}

// --- selection ---

TEST_F(EditTest, SelectionByMessagesAndKeys)
{
    // The cases run in order on one edit, and each starts from the selection the previous case
    // left.
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "hello brave world"); // 17 characters
    setFocus(edit);
    using Sel = std::pair<uint32_t, uint32_t>;
    struct Case {
        const char* name;
        std::function<void()> act;
        Sel expected;
    };
    // Examples: -1 as the start keeps the caret where it was, at 5. With 8 and 2 the caret goes to
    // 2 and the anchor stays at 8, so Shift+Left gives 1 to 8. Ctrl+Shift+Left from the end stops
    // at 12, the start of "world".
    const Case cases[] = {
        {"EM_SETSEL", [&] { setSelection(edit, 2, 5); }, {2, 5}},
        {"-1 removes the selection", [&] { setSelection(edit, -1, 0); }, {5, 5}},
        {"0, -1 selects all", [&] { setSelection(edit, 0, -1); }, {0, 17}},
        {"out of range clamps", [&] { setSelection(edit, 40, 99); }, {17, 17}},
        {"the end past the text clamps", [&] { setSelection(edit, 3, 1000); }, {3, 17}},
        {"start after end: the caret goes to the end given",
            [&] {
                setSelection(edit, 8, 2);
                press(VK_LEFT, {VK_SHIFT});
            },
            {1, 8}},
        {"Shift+Right from the start",
            [&] {
                press(VK_HOME);
                for (int i = 0; i < 3; ++i)
                    press(VK_RIGHT, {VK_SHIFT});
            },
            {0, 3}},
        {"Left collapses to the selection's start", [&] { press(VK_LEFT); }, {0, 0}},
        {"Right collapses to its end",
            [&] {
                setSelection(edit, 2, 6);
                press(VK_RIGHT);
            },
            {6, 6}},
        {"Shift+End", [&] { press(VK_END, {VK_SHIFT}); }, {6, 17}},
        {"Shift+Home from the end",
            [&] {
                press(VK_END);
                press(VK_HOME, {VK_SHIFT});
            },
            {0, 17}},
        {"Ctrl+Shift+Left takes a word",
            [&] {
                press(VK_END);
                press(VK_LEFT, {VK_CONTROL, VK_SHIFT});
            },
            {12, 17}},
        {"Ctrl+Right goes to the next word",
            [&] {
                press(VK_HOME);
                press(VK_RIGHT, {VK_CONTROL});
            },
            {6, 6}},
        {"Up and Down move as Left and Right", [&] { press(VK_DOWN, {VK_SHIFT}); }, {6, 7}},
        {"Ctrl+A selects all and types nothing",
            [&] {
                press(VK_HOME);
                press('A', {VK_CONTROL});
            },
            {0, 17}},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(selectionOf(edit), c.expected) << c.name;
    }
    EXPECT_EQ(textOf(edit), "hello brave world");

    // EM_GETSEL packs both ends into its result, and says -1 when they do not fit in 16 bits.
    setSelection(edit, 3, 9);
    // With no pointers, EM_GETSEL packs start and end into the low and high 16 bits of its result.
    EXPECT_EQ(sendMessage(edit, EM_GETSEL, 0, 0), makeLParam(3, 9));
    const std::string big(70000, 'x');
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(big.c_str()));
    setSelection(edit, 1, 69000);
    // 69000 does not fit in 16 bits, so the packed result is -1, while the pointer form still
    // reports both ends.
    EXPECT_EQ(sendMessage(edit, EM_GETSEL, 0, 0), -1);
    EXPECT_EQ(selectionOf(edit), (Sel{1, 69000}));
}

TEST_F(EditTest, TypingReplacesTheSelectionAndEditingKeysDelete)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "hello world");
    setFocus(edit);
    setSelection(edit, 0, 5);
    type("bye");
    EXPECT_EQ(textOf(edit), "bye world");
    EXPECT_EQ(selectionOf(edit), (std::pair<uint32_t, uint32_t>{3, 3}));
    // Backspace removes the 'e' before the caret at 3, and Delete removes the space after it,
    // which leaves "byworld".
    press(VK_BACK);
    press(VK_DELETE);
    EXPECT_EQ(textOf(edit), "byworld");
    press(VK_HOME);
    press(VK_BACK); // nothing before the start
    press(VK_END);
    press(VK_DELETE); // nothing after the end
    EXPECT_EQ(textOf(edit), "byworld");
    // A Ctrl+letter that is no shortcut types nothing either.
    press('B', {VK_CONTROL});
    EXPECT_EQ(textOf(edit), "byworld");
}

// --- the clipboard ---

TEST_F(EditTest, CutCopyPasteAndClearThroughTheClipboard)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "one two three");
    setFocus(edit);
    setSelection(edit, 4, 7);
    press('C', {VK_CONTROL});
    EXPECT_EQ(clipboardText(), "two");
    EXPECT_EQ(textOf(edit), "one two three");

    setSelection(edit, 0, 4);
    press('X', {VK_CONTROL});
    EXPECT_EQ(clipboardText(), "one ");
    EXPECT_EQ(textOf(edit), "two three");

    press(VK_END);
    press('V', {VK_CONTROL}); // once, though translateMessage also makes a 'v'
    EXPECT_EQ(textOf(edit), "two threeone ");

    setSelection(edit, 0, 3);
    // Cuts "two" from " two threeone " at positions 0 to 3, and WM_CLEAR then removes the leading
    // space without touching the clipboard.
    sendMessage(edit, WM_CUT, 0, 0);
    EXPECT_EQ(clipboardText(), "two");
    setSelection(edit, 0, 1);
    sendMessage(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(textOf(edit), "threeone ");
    // Pastes the "two" cut earlier at the collapsed selection 0.
    sendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(edit), "twothreeone ");
    setSelection(edit, 3, 8);
    sendMessage(edit, WM_COPY, 0, 0);
    EXPECT_EQ(clipboardText(), "three");
    // Shift+Delete cuts and Shift+Insert pastes, as on Windows.
    press(VK_DELETE, {VK_SHIFT});
    // Shift+Delete cut the selected "three", which stays on the clipboard for Shift+Insert to put
    // back.
    EXPECT_EQ(textOf(edit), "twoone ");
    press(VK_INSERT, {VK_SHIFT});
    EXPECT_EQ(textOf(edit), "twothreeone ");
}

TEST_F(EditTest, PasteKeepsTheFirstLineInASingleLineEdit)
{
    WindowHandle single = makeEdit(ES_AUTOHSCROLL);
    WindowHandle multi = makeEdit(ES_MULTILINE | ES_AUTOVSCROLL, {}, {10, 40, 170, 120});
    // Mixes "\r\n" and "\n". A single-line edit keeps only "first", and a multi-line edit stores
    // both breaks as "\n".
    setClipboardText("first\r\nsecond\nthird");
    sendMessage(single, WM_PASTE, 0, 0);
    sendMessage(multi, WM_PASTE, 0, 0);
    EXPECT_EQ(textOf(single), "first");
    EXPECT_EQ(textOf(multi), "first\nsecond\nthird");
    EXPECT_EQ(sendMessage(multi, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(sendMessage(single, EM_GETLINECOUNT, 0, 0), 1);
    // "\r\n" is one line break, one character.
    setSelection(multi, 0, -1);
    // 5 + 1 + 6 + 1 + 5 gives 18 characters, with each line break counted once.
    EXPECT_EQ(selectionOf(multi).second, 18u);
}

// --- read-only ---

TEST_F(EditTest, ReadOnlyRefusesEditsButSelectsAndCopies)
{
    WindowHandle edit = makeEdit(ES_READONLY | ES_AUTOHSCROLL, "fixed text");
    WindowHandle writable = makeEdit(ES_AUTOHSCROLL, "", {10, 40, 170, 61});
    setFocus(edit);
    // Each attempt must leave both the text and the EN_CHANGE count untouched. The attempts run in
    // order on the same edit.
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"typing", [&] { type("x"); }},
        {"backspace",
            [&] {
                press(VK_END);
                press(VK_BACK);
            }},
        {"delete",
            [&] {
                press(VK_HOME);
                press(VK_DELETE);
            }},
        {"Ctrl+X",
            [&] {
                setSelection(edit, 0, 5);
                press('X', {VK_CONTROL});
            }},
        {"WM_CUT",
            [&] {
                setSelection(edit, 0, 5);
                sendMessage(edit, WM_CUT, 0, 0);
            }},
        {"Ctrl+V",
            [&] {
                setClipboardText("pasted");
                press('V', {VK_CONTROL});
            }},
        {"WM_PASTE",
            [&] {
                setClipboardText("pasted");
                sendMessage(edit, WM_PASTE, 0, 0);
            }},
        {"WM_CLEAR",
            [&] {
                setSelection(edit, 0, 5);
                sendMessage(edit, WM_CLEAR, 0, 0);
            }},
    };
    for (const auto& [name, act] : attempts) {
        m_notes.clear();
        act();
        EXPECT_EQ(textOf(edit), "fixed text") << name;
        EXPECT_EQ(count(edit, EN_CHANGE), 0u) << name;
    }
    // Selection and copy still work on a read-only edit. Shift+Left then moves the caret from 10
    // to 9 and keeps the anchor at 6.
    setSelection(edit, 6, 10);
    press('C', {VK_CONTROL});
    EXPECT_EQ(clipboardText(), "text");
    press(VK_LEFT, {VK_SHIFT});
    EXPECT_EQ(selectionOf(edit), (std::pair<uint32_t, uint32_t>{6, 9}));

    // Painted on the face colour and asked for as a static; the writable one on the window colour.
    setFocus({});
    // Focus was cleared just before, so neither edit draws a caret or highlight. A column 5 pixels
    // from the right edge shows only the background colour.
    m_colourQuestions.clear();
    invalidateRect(edit);
    invalidateRect(writable);
    const Bitmap readOnlyImage = composedImage(edit);
    const Bitmap writableImage = composedImage(writable);
    // Read-only edits paint on the face colour and send WM_CTLCOLORSTATIC, while writable ones
    // paint on the window colour and send WM_CTLCOLOREDIT.
    EXPECT_EQ(readOnlyImage.pixel(readOnlyImage.width() - 5, 4), controls::kFace);
    EXPECT_EQ(writableImage.pixel(writableImage.width() - 5, 4), controls::kWindowBack);
    EXPECT_NE(
        std::find(m_colourQuestions.begin(), m_colourQuestions.end(), WM_CTLCOLORSTATIC), m_colourQuestions.end());
    EXPECT_NE(std::find(m_colourQuestions.begin(), m_colourQuestions.end(), WM_CTLCOLOREDIT), m_colourQuestions.end());

    // EM_SETREADONLY lifts it.
    sendMessage(edit, EM_SETREADONLY, 0, 0);
    // EM_SETREADONLY with 0 removes the ES_READONLY style, so typing works again and the
    // background returns to the window colour.
    EXPECT_EQ(windowStyle(edit) & ES_READONLY, 0u);
    setFocus(edit);
    press(VK_END);
    type("!");
    EXPECT_EQ(textOf(edit), "fixed text!");
    EXPECT_EQ(composedImage(edit).pixel(readOnlyImage.width() - 5, 4), controls::kWindowBack);
}

// --- notifications ---

TEST_F(EditTest, ParentHearsFocusChangesAndModifyFlag)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "start");
    WindowHandle other = makeEdit(ES_AUTOHSCROLL, "", {10, 40, 170, 61}, 8);
    m_notes.clear();
    setFocus(edit);
    type("x");
    setFocus(other);
    // Typing yields EN_UPDATE before EN_CHANGE, between the focus notifications. The other edit
    // receives only EN_SETFOCUS, since the notes were cleared before either edit gained focus.
    EXPECT_EQ(codes(edit), (std::vector<uint16_t>{EN_SETFOCUS, EN_UPDATE, EN_CHANGE, EN_KILLFOCUS}));
    EXPECT_EQ(codes(other), (std::vector<uint16_t>{EN_SETFOCUS}));
    // User typing sets the modify flag, and WM_SETTEXT below clears it.
    EXPECT_EQ(sendMessage(edit, EM_GETMODIFY, 0, 0), 1);

    // WM_SETTEXT tells of its change too, and clears the modify flag; the same text again changes nothing.
    m_notes.clear();
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>("new"));
    EXPECT_EQ(codes(edit), (std::vector<uint16_t>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(sendMessage(edit, EM_GETMODIFY, 0, 0), 0);
    EXPECT_EQ(windowText(edit), "new");
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>("new"));
    // Setting the same text again adds no second EN_CHANGE.
    EXPECT_EQ(count(edit, EN_CHANGE), 1u);
    sendMessage(edit, EM_SETMODIFY, 1, 0);
    EXPECT_EQ(sendMessage(edit, EM_GETMODIFY, 0, 0), 1);

    // EM_REPLACESEL is a change; a selection move is not.
    m_notes.clear();
    setSelection(edit, 0, 1);
    sendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("N"));
    EXPECT_EQ(codes(edit), (std::vector<uint16_t>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(textOf(edit), "New");
}

TEST_F(EditTest, ParentMayDestroyTheEditFromANotification)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "abc");
    setFocus(edit);
    // Destroys the edit while it handles the first typed character, when EN_UPDATE is sent before
    // EN_CHANGE. No EN_CHANGE may follow, and the rest of the typed text goes to a window that no
    // longer exists.
    m_onCommand = [&](WindowHandle from, uint16_t code) {
        if (from == edit && code == EN_UPDATE)
            destroyWindow(from);
    };
    type("xyz");
    EXPECT_FALSE(isWindow(edit));
    // The handle is kept after destruction, so later messages to it test a dead window.
    EXPECT_EQ(count(edit, EN_CHANGE), 0u);
    // A dead edit answers nothing.
    EXPECT_EQ(sendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 0);
    m_onCommand = nullptr;
}

// --- dialog keys ---

TEST_F(EditTest, NavigationKeysGoToTheDialogAndTypeNothing)
{
    struct Case {
        uint32_t style;
        uint32_t vk;
        bool forwarded;
        const char* expected;
    };
    // Each row gives a style and a key, whether the key is forwarded to the dialog as
    // WM_TRV_DIALOG_KEY, and the expected text. Only a multi-line edit with ES_WANTRETURN keeps
    // Return and inserts a line break at the caret, turning "ab" into "a\nb".
    const Case cases[] = {
        {ES_AUTOHSCROLL, VK_TAB, true, "ab"},
        {ES_AUTOHSCROLL, VK_ESCAPE, true, "ab"},
        {ES_AUTOHSCROLL, VK_RETURN, true, "ab"},
        {ES_MULTILINE | ES_AUTOVSCROLL, VK_RETURN, true, "ab"},
        {ES_MULTILINE | ES_AUTOVSCROLL, VK_TAB, true, "ab"},
        {ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, VK_RETURN, false, "a\nb"},
        {ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, VK_ESCAPE, true, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " key " << c.vk);
        WindowHandle edit = makeEdit(c.style, "ab", {10, 10, 170, 80});
        setFocus(edit);
        setSelection(edit, 1, 1);
        m_dialogKeys.clear();
        press(c.vk);
        EXPECT_EQ(m_dialogKeys, c.forwarded ? std::vector<uint32_t>{c.vk} : std::vector<uint32_t>{});
        EXPECT_EQ(textOf(edit), c.expected);
        destroyWindow(edit);
    }

    WindowHandle single = makeEdit(0);
    WindowHandle multi = makeEdit(ES_MULTILINE | ES_WANTRETURN, {}, {10, 40, 170, 80});
    // Every edit wants characters, arrows and select-all on focus. A multi-line edit with
    // ES_WANTRETURN also asks for all keys.
    constexpr LResult kBase = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    EXPECT_EQ(sendMessage(single, WM_GETDLGCODE, 0, 0), kBase);
    EXPECT_EQ(sendMessage(multi, WM_GETDLGCODE, 0, 0), kBase | DLGC_WANTALLKEYS);
}

// --- scrolling ---

TEST_F(EditTest, SingleLineScrollsToKeepTheCaretInView)
{
    // Digits have one width each and no kerning, so a scrolled line draws as the same text started later.
    std::string digits;
    // 120 digits, far wider than the 80-pixel edit.
    for (int i = 0; i < 12; ++i)
        digits += "0123456789";
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, {}, {10, 10, 90, 31});
    setFocus(edit);
    type(digits);
    EXPECT_EQ(textOf(edit), digits);
    // For a single-line edit, EM_GETFIRSTVISIBLELINE gives the index of the first visible
    // character. After 120 digits it must lie past 90 and inside the text.
    const auto first = static_cast<size_t>(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    EXPECT_GT(first, 90u);
    EXPECT_LT(first, digits.size());

    // Unfocused (no caret), it shows what an unscrolled edit shows of the text from that character on.
    WindowHandle reference = makeEdit(ES_AUTOHSCROLL, digits.substr(first), {10, 40, 90, 61});
    // Giving the reference edit focus takes it from the scrolled edit. Clearing focus then leaves
    // both edits without a caret, so their images can match.
    setFocus(reference);
    setFocus({});
    EXPECT_TRUE(samePixels(composedImage(edit), composedImage(reference)));

    // Home scrolls back; deleting the end brings back as much text as fits.
    setFocus(edit);
    press(VK_HOME);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    press(VK_END);
    EXPECT_GT(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Deleting everything after the fifth character leaves "01234", which fits, so the view
    // scrolls back to 0.
    setSelection(edit, 5, -1);
    press(VK_DELETE);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(EditTest, WithoutAutoScrollTheTextMustFitTheWidth)
{
    // Without ES_AUTOHSCROLL, typing stops when the next character would not fit. The parent
    // receives EN_MAXTEXT, and the view never scrolls.
    WindowHandle edit = makeEdit(0, {}, {10, 10, 90, 31});
    setFocus(edit);
    const std::string longText(60, 'm');
    type(longText);
    const std::string kept = textOf(edit);
    EXPECT_GT(kept.size(), 3u);
    EXPECT_LT(kept.size(), longText.size());
    // The 80-pixel width less the edge and margin on both sides is the room the kept text must fit
    // in.
    EXPECT_LE(Canvas::measureText(kept, controls::defaultFont()).width, 80 - 2 * kTextLeft);
    EXPECT_GT(count(edit, EN_MAXTEXT), 0u);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(EditTest, MultiLineCountsLinesAndScrollsToTheCaretLine)
{
    const int lineHeight = Canvas::fontMetrics(controls::defaultFont()).heightPx;
    // Five whole lines: the edge (2 + 2) and the top margin (1).
    const Rect rect{10, 10, 170, 10 + 5 * lineHeight + 5};
    WindowHandle edit = makeEdit(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, {}, rect);
    setFocus(edit);
    for (int i = 0; i < 20; ++i) {
        type("line " + std::to_string(i));
        press(VK_RETURN);
    }
    EXPECT_EQ(sendMessage(edit, EM_GETLINECOUNT, 0, 0), 21);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 16);

    // The wheel: three lines a notch, no further than the ends.
    injectWheel(m_dialog, {50, 30}, 120, 0);
    pumpPending();
    // One notch up scrolls 3 lines, from 16 to 13, and tells the parent with EN_VSCROLL.
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 13);
    EXPECT_GT(count(edit, EN_VSCROLL), 0u);
    injectWheel(m_dialog, {50, 30}, 120 * 10, 0);
    pumpPending();
    // Ten notches would go past the top, so the view clamps at 0. Ten notches down clamp at 16,
    // the last full page.
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    injectWheel(m_dialog, {50, 30}, -120 * 10, 0);
    pumpPending();
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 16);

    // The caret's line comes back into view.
    press(VK_HOME, {VK_CONTROL});
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    setSelection(edit, 60, 60); // "line 8" runs from 56 to 62
    EXPECT_EQ(sendMessage(edit, EM_SCROLLCARET, 0, 0), 1);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
    press(VK_NEXT); // a page down, the caret with it
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 9);
    EXPECT_EQ(selectionOf(edit).first, 98u); // "line 13" starts at 94, and the caret keeps its column

    // Up and Down keep the column: from "line 1|2" up to "line 1|1".
    ASSERT_EQ(textOf(edit).substr(86, 8), "line 12\n");
    setSelection(edit, 92, 92);
    press(VK_UP);
    EXPECT_EQ(selectionOf(edit).first, 84u);
    press(VK_DOWN, {VK_SHIFT});
    EXPECT_EQ(selectionOf(edit), (std::pair<uint32_t, uint32_t>{84, 92}));
}

TEST_F(EditTest, MultiLineWithoutAutoScrollKeepsToItsLines)
{
    const int lineHeight = Canvas::fontMetrics(controls::defaultFont()).heightPx;
    // Only 3 lines fit and there is no auto scroll, so a 5-line paste keeps the first 3. Return is
    // refused because it would add a fourth line.
    WindowHandle edit = makeEdit(ES_MULTILINE | ES_WANTRETURN, {}, {10, 10, 170, 10 + 3 * lineHeight + 5});
    setFocus(edit);
    setClipboardText("1\n2\n3\n4\n5");
    press('V', {VK_CONTROL});
    EXPECT_EQ(textOf(edit), "1\n2\n3");
    EXPECT_GT(count(edit, EN_MAXTEXT), 0u);
    press(VK_RETURN);
    EXPECT_EQ(sendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
    type("x"); // the last line still takes characters
    EXPECT_EQ(textOf(edit), "1\n2\n3x");
}

// --- the mouse ---

TEST_F(EditTest, ClicksPlaceTheCaretDragsAndShiftClicksSelect)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "hello brave world");
    const Font font = controls::defaultFont();
    // The middle of a character's box, in the edit's client coordinates.
    auto xInside = [&](const std::string& before, char c) {
        return kTextLeft + Canvas::measureText(before, font).width
            + Canvas::measureText(std::string(1, c), font).width / 2;
    };
    using Sel = std::pair<uint32_t, uint32_t>;
    // A click past the end of the text puts the caret after the 17th character and gives the edit
    // focus.
    click(edit, {150, 10});
    EXPECT_EQ(focusWindow(), edit);
    EXPECT_EQ(selectionOf(edit), (Sel{17, 17}));
    click(edit, {1, 10});
    EXPECT_EQ(selectionOf(edit), (Sel{0, 0}));
    // Left of a character's middle: before it; right of it: after it.
    click(edit, {xInside("hello ", 'b') - 1, 10});
    // One pixel left of the middle of 'b' places the caret before it, at 6, and two pixels right
    // of the middle places it after, at 7.
    EXPECT_EQ(selectionOf(edit), (Sel{6, 6}));
    click(edit, {xInside("hello ", 'b') + 2, 10});
    EXPECT_EQ(selectionOf(edit), (Sel{7, 7}));

    // A drag selects, and goes on outside the edit while the mouse is held.
    mouse(edit, {xInside("h", 'e') - 1, 10}, WM_LBUTTONDOWN, MK_LBUTTON);
    // The press captures the mouse, so moves outside the edit still reach it until the button is
    // released.
    EXPECT_EQ(captureWindow(), edit);
    mouse(edit, {xInside("hello", ' ') - 2, 10}, WM_MOUSEMOVE, MK_LBUTTON);
    EXPECT_EQ(selectionOf(edit), (Sel{1, 5}));
    mouse(edit, {-30, 10}, WM_MOUSEMOVE, MK_LBUTTON);
    // Dragging left of the edit selects back to 0, and the anchor stays at 1, where the press
    // happened.
    EXPECT_EQ(selectionOf(edit), (Sel{0, 1}));
    mouse(edit, {-30, 10}, WM_LBUTTONUP);
    EXPECT_FALSE(captureWindow());
    mouse(edit, {150, 10}, WM_MOUSEMOVE);
    // After the release, a move without the button changes nothing.
    EXPECT_EQ(selectionOf(edit), (Sel{0, 1}));

    // Shift+click extends from the anchor.
    click(edit, {150, 10}, MK_SHIFT);
    // Shift+click extends from the anchor 1 left by the drag to the end, 17.
    EXPECT_EQ(selectionOf(edit), (Sel{1, 17}));
}

TEST_F(EditTest, DoubleClickSelectsAWord)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "hello brave, world");
    const Font font = controls::defaultFont();
    struct Case {
        std::string before; // the text before the character clicked
        std::pair<uint32_t, uint32_t> word;
    };
    // A double click two pixels into the character after `before` selects the word that character
    // belongs to. The ',' at 11 is a word of its own.
    const Case cases[] = {
        {"hello br", {6, 11}}, {"h", {0, 5}}, {"hello brave, wor", {13, 18}},
        {"hello brave", {11, 12}}, // punctuation is a word of its own
    };
    for (const Case& c : cases) {
        const int x = kTextLeft + Canvas::measureText(c.before, font).width + 2;
        mouse(edit, {x, 10}, WM_LBUTTONDOWN, MK_LBUTTON);
        mouse(edit, {x, 10}, WM_LBUTTONUP);
        mouse(edit, {x, 10}, WM_LBUTTONDBLCLK, MK_LBUTTON);
        mouse(edit, {x, 10}, WM_LBUTTONUP);
        EXPECT_EQ(selectionOf(edit), c.word) << c.before;
    }
}

TEST_F(EditTest, MultiLineClickFindsTheLine)
{
    const int lineHeight = Canvas::fontMetrics(controls::defaultFont()).heightPx;
    WindowHandle edit = makeEdit(ES_MULTILINE | ES_AUTOVSCROLL, "first\r\nsecond line\r\nthird", {10, 10, 170, 80});
    // The 3 pixels are the edge (2) and top margin (1), so this y is the middle of the second
    // line. "first" plus one break makes 6 characters, and "second line" then ends at 17.
    click(edit, {150, 3 + lineHeight + lineHeight / 2});
    EXPECT_EQ(selectionOf(edit).first, 17u); // the end of "second line"
    click(edit, {150, 65}); // below the last line: on the last line
    // "third" runs from 18 to 23, so a click below the text lands at the end of the last line.
    EXPECT_EQ(selectionOf(edit).first, 23u);
}

TEST_F(EditTest, NewFontIsMeasuredAfresh)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "hello brave world");
    setFocus(edit);
    press(VK_END);
    EXPECT_EQ(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    Font big = controls::defaultFont();
    big.heightPx = 40;
    sendMessage(edit, WM_SETFONT, reinterpret_cast<WParam>(&big), 1);
    // WM_GETFONT returns a pointer to the edit's font, which must now equal the new one.
    EXPECT_TRUE(*reinterpret_cast<const Font*>(sendMessage(edit, WM_GETFONT, 0, 0)) == big);
    // The text no longer fits: the end scrolls into view, and a click at the far right finds it.
    press(VK_HOME);
    press(VK_END);
    // With the 40-pixel font, End has to scroll by more than five characters.
    EXPECT_GT(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
    press(VK_HOME);
    click(edit, {150, 10});
    EXPECT_EQ(selectionOf(edit), (std::pair<uint32_t, uint32_t>{10, 10}));
}

// --- painting ---

TEST_F(EditTest, CaretShowsOnlyWithFocusAndDisabledTextIsGray)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL);
    // With no text, the caret sits at the first character position.
    const int caretX = kTextLeft;
    EXPECT_EQ(pixelsInColumn(composedImage(edit), caretX, controls::kText), 0);
    setFocus(edit);
    const int lineHeight = Canvas::fontMetrics(controls::defaultFont()).heightPx;
    // While focused, the caret fills the column for one full line height in the text colour, and
    // without focus the column has none.
    EXPECT_EQ(pixelsInColumn(composedImage(edit), caretX, controls::kText), lineHeight);
    setFocus({});
    EXPECT_EQ(pixelsInColumn(composedImage(edit), caretX, controls::kText), 0);

    // Disabled: the face colour and no black text.
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>("IIIIIIII"));
    // Disabled text is drawn without the text colour. Eight 'I's give many columns where black
    // would show.
    enableWindow(edit, Enable::Disable);
    const Bitmap image = composedImage(edit);
    EXPECT_EQ(image.pixel(image.width() - 5, 4), controls::kFace);
    int black = 0;
    for (int x = 3; x < image.width() - 3; ++x)
        black += pixelsInColumn(image, x, controls::kText);
    EXPECT_EQ(black, 0);
}

TEST_F(EditTest, SelectionIsPaintedInTheHighlightWhileFocused)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "selected text");
    setSelection(edit, 0, -1);
    auto highlighted = [&] {
        const Bitmap image = composedImage(edit);
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += pixelsInColumn(image, x, controls::kHighlight);
        return n;
    };
    EXPECT_EQ(highlighted(), 0);
    setFocus(edit);
    // A full selection is drawn in the highlight colour only while the edit has focus.
    EXPECT_GT(highlighted(), 100);
}

// --- bad input ---

TEST_F(EditTest, InvalidUtf8AndSurrogatesNeverReachTheText)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL);
    // A stray continuation byte, an overlong NUL, an encoded surrogate, a cut-off sequence at the end.
    const std::string bad = "a\x80"
                            "b\xC0\x80"
                            "c\xED\xA0\x80"
                            "d\xE2\x82";
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(bad.c_str()));
    const std::string r = "\xEF\xBF\xBD";
    // Each bad sequence becomes the three bytes `r`, and the truncated two-byte tail at the end
    // becomes two of them.
    EXPECT_EQ(textOf(edit), "a" + r + "b" + r + "c" + r + "d" + r + r);
    setSelection(edit, 0, -1);
    // The cleaned text has as many characters as controls::codePointCount reports for the raw
    // input.
    EXPECT_EQ(selectionOf(edit).second, controls::codePointCount(bad));

    setFocus(edit);
    press(VK_END);
    // Surrogates, values past the code point range, DEL and NUL are all dropped, so the text after
    // them is unchanged.
    for (WParam cp : {WParam{0xD800}, WParam{0xDFFF}, WParam{0x110000}, WParam{0x7F}, WParam{0}})
        postMessage(edit, WM_CHAR, cp, 1);
    pumpPending();
    EXPECT_EQ(textOf(edit), "a" + r + "b" + r + "c" + r + "d" + r + r);
    postMessage(edit, WM_CHAR, 0x1F600, 1); // beyond 16 bits is a character like any other
    pumpPending();
    EXPECT_EQ(textOf(edit), "a" + r + "b" + r + "c" + r + "d" + r + r + "\xF0\x9F\x98\x80");

    // Invalid pastes and replacements are cleaned the same way.
    setClipboardText("\xFF\xFE");
    sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(""));
    sendMessage(edit, WM_PASTE, 0, 0);
    // Two bytes that are not valid UTF-8 paste as two `r`. An invalid EM_REPLACESEL adds one, and
    // a null one adds nothing.
    EXPECT_EQ(textOf(edit), r + r);
    sendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>("\xF8"));
    sendMessage(edit, EM_REPLACESEL, 0, 0);
    EXPECT_EQ(textOf(edit), r + r + r);
}

TEST_F(EditTest, GetTextCopiesWholeCharactersIntoTheBuffer)
{
    WindowHandle edit = makeEdit(ES_AUTOHSCROLL, "a\xC3\xA9z"); // 4 bytes: a, é (2), z
    struct Case {
        size_t size;
        std::string expected;
    };
    // The size includes the terminator, and only whole characters are copied. With 3 bytes, "a"
    // and the terminator fit but the two-byte character does not, so 4 bytes are needed for "a"
    // plus that character.
    const Case cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {5, "a\xC3\xA9z"}, {50, "a\xC3\xA9z"}};
    for (const Case& c : cases) {
        // Four extra '#' bytes past the stated size reveal any write beyond it.
        std::string buffer(c.size + 4, '#');
        const LResult n = sendMessage(edit, WM_GETTEXT, c.size, reinterpret_cast<LParam>(buffer.data()));
        EXPECT_EQ(n, static_cast<LResult>(c.expected.size())) << c.size;
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer of " << c.size;
    }
    // A null buffer returns 0 whatever size is given.
    EXPECT_EQ(sendMessage(edit, WM_GETTEXT, 0, 0), 0);
    EXPECT_EQ(sendMessage(edit, WM_GETTEXT, 10, 0), 0);
    EXPECT_EQ(sendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 4);
}

TEST_F(EditTest, MegabyteOfTextWorks)
{
    for (uint32_t style : {uint32_t{ES_AUTOHSCROLL}, uint32_t{ES_MULTILINE | ES_AUTOVSCROLL}}) {
        SCOPED_TRACE(style);
        // One line for the single-line edit; lines of a hundred words for the multi-line one.
        std::string huge;
        huge.reserve(1 << 20);
        // Each unit is 9 characters in 11 bytes. In the multi-line text every hundredth unit ends
        // with a line break instead of a space, which keeps its length the same.
        for (int word = 1; huge.size() < (1u << 20); ++word)
            huge += (style & ES_MULTILINE) && word % 100 == 0 ? "word \xC3\xA9t\xC3\xA9\n" : "word \xC3\xA9t\xC3\xA9 ";
        WindowHandle edit = makeEdit(style, {}, {10, 10, 200, 80});
        sendMessage(edit, EM_LIMITTEXT, 0, 0); // the text is over the default limit, which would refuse typing
        sendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LParam>(huge.c_str()));
        // WM_GETTEXTLENGTH returns bytes, so it must equal the UTF-8 size of the whole text.
        EXPECT_EQ(sendMessage(edit, WM_GETTEXTLENGTH, 0, 0), static_cast<LResult>(huge.size()));
        setFocus(edit);
        composedImage(edit);
        press(VK_END, {VK_CONTROL});
        type("!");
        // Clicking near the left edge checks hit-testing on a text this large. The text, ending in
        // "!", must be unchanged by it.
        click(edit, {2, 10});
        EXPECT_TRUE(textOf(edit) == huge + "!");
        // In the middle of the text: a unit "word été " is 9 characters of 11 bytes.
        setSelection(edit, 9 * 40000, 9 * 40000);
        // Character 9 × 40000 is byte 11 × 40000, because every unit before it is 9 characters in
        // 11 bytes.
        type("?");
        EXPECT_TRUE(textOf(edit) == huge.substr(0, 11 * 40000) + "?" + huge.substr(11 * 40000) + "!");
        EXPECT_GT(sendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        destroyWindow(edit);
    }
}

} // namespace
