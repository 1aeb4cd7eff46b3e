/*
 * Drives the dialog manager through a dialog built from a text template, covering modal and
 * modeless creation, the default and cancel buttons, tab order, control notifications, template
 * failure and a replaced edit procedure. Each test installs an action with whenOpen, which runs
 * inside the next dialog that opens, injects keys and mouse messages there, and ends the dialog.
 * It then checks what the dialog procedure saw or returned. The fixture creates a visible owner
 * window before each test and destroys it afterwards. TearDown also clears the open hook, so an
 * action never carries over into a later test.
 */
#include "platform/Dialog.h"

#include "platform/Clipboard.h"
#include "platform/Controls.h"
#include "platform/DesktopEvents.h"
#include "platform/Input.h"
#include "platform/Timer.h"
#include "platform/TopLevel.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace plat;
using namespace plat::test;

// These ids match the control ids in kTemplate, so getDlgItem and getDlgItemText can find the
// controls that the template declares.
constexpr int kKeyEdit = 40129;
constexpr int kPassword = 1041;
constexpr int kAutoLogin = 5;
constexpr int kList = 140;
constexpr int kSlider = 1035;

// One dialog the tests drive by control id: edits, buttons, a check box, a list box and a scroll bar.
const char* const kTemplate = R"(
dialog 0 0 300 220 "Enter Stream Password" DS_CENTER
font "Tahoma" 13
control STATIC -1 10 8 280 16 "Password:"
control EDIT 40129 10 26 200 22 "" WS_TABSTOP ES_AUTOHSCROLL WS_EX_CLIENTEDGE
control EDIT 1041 10 52 200 22 "" WS_TABSTOP ES_AUTOHSCROLL ES_PASSWORD WS_EX_CLIENTEDGE
control BUTTON 5 10 80 200 18 "Enable Automatic Login" WS_TABSTOP BS_AUTOCHECKBOX
control LISTBOX 140 10 102 200 60 "" WS_TABSTOP LBS_NOTIFY WS_VSCROLL WS_EX_CLIENTEDGE
control SCROLLBAR 1035 270 26 16 140 "" SBS_VERT
control BUTTON 1 216 26 48 24 "OK" BS_DEFPUSHBUTTON WS_TABSTOP WS_GROUP
control BUTTON 2 216 54 48 24 "Cancel" WS_TABSTOP
)";

// Parses kTemplate. A parse error fails the calling test with the parser's message and yields an
// empty template rather than throwing.
DialogTemplate sampleTemplate()
{
    DialogTemplateResult r = parseDialogTemplate(kTemplate);
    EXPECT_TRUE(r.dialog) << r.error;
    return r.dialog ? *r.dialog : DialogTemplate{};
}

// Holds the owner window and what the dialog procedure records. SetUp and TearDown run around
// every test.
class DialogTest : public ::testing::Test {
public:
    void SetUp() override { m_owner = makeWindow({}, {100, 100, 700, 500}, WS_VISIBLE, loggingProc(m_ownerLog)); }
    void TearDown() override
    {
        // Clears the open hook first, so an action left unused by a failing test cannot run in a
        // later test's dialog.
        setDialogOpenHook({});
        destroyWindow(m_owner);
        setFocus({});
    }

    // A procedure that records every WM_COMMAND and leaves everything to the dialog manager.
    DialogProc recordingProc()
    {
        // Returning false leaves every message to the default dialog handling, so Return, Escape
        // and the buttons behave as they would with no procedure. A WM_COMMAND is stored as
        // (control id, notification code). A WM_VSCROLL is stored by its scroll code.
        return [this](WindowHandle, uint32_t m, WParam wp, LParam, LResult&) {
            if (m == WM_COMMAND)
                m_commands.emplace_back(loWord(wp), hiWord(wp));
            if (m == WM_VSCROLL)
                m_scrolls.push_back(loWord(wp));
            return false;
        };
    }

    // Runs `act` inside the next dialog that opens.
    void whenOpen(std::function<void(WindowHandle)> act) { setDialogOpenHook(std::move(act)); }

    // Owner of every dialog in these tests. Tests check that it is disabled while a modal dialog
    // runs and enabled again afterwards.
    WindowHandle m_owner;
    MessageLog m_ownerLog;
    std::vector<std::pair<int, int>> m_commands;  // id, notification
    std::vector<int> m_scrolls;
};

TEST_F(DialogTest, ModalDialogEndsWithTheResultOfEndDialogAndGivesBackItsOwner)
{
    // Filled in inside the dialog and checked only after dialogBox returns, because the modal loop
    // blocks until then.
    bool ownerDisabledInside = false;
    std::string typed;
    whenOpen([&](WindowHandle dlg) {
        ownerDisabledInside = !isEnabled(m_owner);
        EXPECT_EQ(windowOwner(dlg), m_owner);
        EXPECT_EQ(windowText(dlg), "Enter Stream Password");
        EXPECT_EQ(focusWindow(), getDlgItem(dlg, kKeyEdit)) << "the first tab stop has the focus";
        injectText("secret");
        injectKey(WM_KEYDOWN, VK_RETURN);
    });
    // The procedure closes the dialog only on IDOK, reading the edit first because the controls
    // are gone once dialogBox returns. The value 42 passed to endDialog becomes dialogBox's
    // result.
    intptr_t r = dialogBox(sampleTemplate(), m_owner, [&](WindowHandle dlg, uint32_t m, WParam wp, LParam, LResult&) {
        if (m == WM_COMMAND && loWord(wp) == IDOK) {
            typed = getDlgItemText(dlg, kKeyEdit);
            endDialog(dlg, 42);
            return true;
        }
        return false;
    });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(typed, "secret");
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(isEnabled(m_owner));
    // The owner must be enabled again, with no owned windows left and activation back on it.
    EXPECT_TRUE(ownedWindows(m_owner).empty()) << "the modal dialog is gone";
    EXPECT_EQ(activeWindow(), m_owner);
}

// The modal loop is a message loop: other windows' timers keep firing while the dialog is open.
TEST_F(DialogTest, TimersOfOtherWindowsFireWhileAModalDialogIsOpen)
{
    // With a manual clock, a timer fires only when the test advances time. The timer can therefore
    // only run through the modal loop's own message handling.
    ScopedManualClock clock;
    int ticks = 0;
    WindowHandle dialog;
    // Each tick moves time on to the next one, so the modal loop alone drives the timer.
    ScopedWindow ticker{makeWindow({}, {0, 0, 10, 10}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_TIMER) {
            if (++ticks == 3)
                endDialog(dialog, IDOK);
            else
                clock->advance(100);
        }
        return defWindowProc(w, m, wp, lp);
    })};
    // A period of 100 means the advance in the open hook makes the first tick due. Ticks one and
    // two each advance another 100, and the third ends the dialog, so exactly three ticks are
    // counted.
    setTimer(ticker, 7, 100);
    whenOpen([&](WindowHandle dlg) {
        dialog = dlg;
        clock->advance(100);
    });
    intptr_t r = dialogBox(sampleTemplate(), m_owner, recordingProc());
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(ticks, 3);
}

// Each way of closing the dialog is expected to produce exactly one BN_CLICKED from OK or Cancel,
// together with the matching result.
TEST_F(DialogTest, ReturnClicksTheDefaultButtonEscapeAndTheCloseBoxCancel)
{
    struct Case {
        const char* what;
        std::function<void(WindowHandle)> act;
        intptr_t expected;
        std::vector<std::pair<int, int>> commands;
    };
    const Case cases[] = {
        {"Return in an edit", [](WindowHandle) { injectKey(WM_KEYDOWN, VK_RETURN); }, IDOK, {{IDOK, BN_CLICKED}}},
        {"Escape", [](WindowHandle) { injectKey(WM_KEYDOWN, VK_ESCAPE); }, IDCANCEL, {{IDCANCEL, BN_CLICKED}}},
        {"close box", [](WindowHandle d) { desktopCloseRequested(d); }, IDCANCEL, {{IDCANCEL, BN_CLICKED}}},
        {"Return on the focused Cancel button",
         [](WindowHandle d) {
             setFocus(getDlgItem(d, IDCANCEL));
             injectKey(WM_KEYDOWN, VK_RETURN);
         },
         IDCANCEL,
         {{IDCANCEL, BN_CLICKED}}},
        {"new default button",
         [](WindowHandle d) {
             // DM_SETDEFID moves the default-button style from OK to Cancel, so the Return that
             // follows is expected to click Cancel.
             sendMessage(d, DM_SETDEFID, IDCANCEL, 0);
             EXPECT_EQ(windowStyle(getDlgItem(d, IDOK)) & BS_TYPEMASK, BS_PUSHBUTTON);
             EXPECT_EQ(windowStyle(getDlgItem(d, IDCANCEL)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
             injectKey(WM_KEYDOWN, VK_RETURN);
         },
         IDCANCEL,
         {{IDCANCEL, BN_CLICKED}}},
        {"click on OK",
         [](WindowHandle d) {
             // injectMouse takes points relative to the dialog, so a point 5, 5 inside the OK
             // button is mapped from the button's coordinates.
             Point at = mapPoint(getDlgItem(d, IDOK), d, {5, 5});
             injectMouse(d, at, WM_LBUTTONDOWN, MK_LBUTTON);
             injectMouse(d, at, WM_LBUTTONUP, 0);
         },
         IDOK,
         {{IDOK, BN_CLICKED}}},
    };
    for (const Case& c : cases) {
        m_commands.clear();
        whenOpen(c.act);
        EXPECT_EQ(dialogBox(sampleTemplate(), m_owner, recordingProc()), c.expected) << c.what;
        // Only OK and Cancel commands are compared, because the edits' focus and change
        // notifications also arrive as WM_COMMAND.
        std::vector<std::pair<int, int>> buttons;
        for (auto cmd : m_commands)
            if (cmd.first == IDOK || cmd.first == IDCANCEL)
                buttons.push_back(cmd);
        EXPECT_EQ(buttons, c.commands) << c.what;
    }
}

// The stream-password dialog's rule: OK closes only with a text; otherwise the dialog stays open.
TEST_F(DialogTest, AProcedureCanKeepTheDialogOpen)
{
    int okPresses = 0;
    // The first Return arrives while the key edit is empty, so the procedure swallows IDOK without
    // ending the dialog. The second Return follows after "k" has been typed, so the test expects
    // two OK presses.
    whenOpen([](WindowHandle d) {
        injectKey(WM_KEYDOWN, VK_RETURN);  // empty: stays
        setFocus(getDlgItem(d, kKeyEdit));
        injectText("k");
        injectKey(WM_KEYDOWN, VK_RETURN);
    });
    intptr_t r = dialogBox(sampleTemplate(), m_owner, [&](WindowHandle d, uint32_t m, WParam wp, LParam, LResult&) {
        if (m != WM_COMMAND || loWord(wp) != IDOK)
            return false;
        ++okPresses;
        if (!getDlgItemText(d, kKeyEdit).empty())
            endDialog(d, IDOK);
        // Returning true with no endDialog tells the dialog manager that IDOK was handled, and the
        // dialog stays open.
        return true;
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(okPresses, 2);
}

TEST_F(DialogTest, EditsAreDrivenByControlIdWithLimitPasswordSelectionAndClipboard)
{
    std::string keyText, password, pasted;
    whenOpen([&](WindowHandle d) {
        WindowHandle key = getDlgItem(d, kKeyEdit);
        // Limits the key edit to 20 characters. The 26 typed characters are then cut to the first
        // 20, and the parent receives EN_MAXTEXT.
        sendMessage(key, EM_LIMITTEXT, 20, 0);
        setFocus(key);
        injectText("0123456789abcdefghijKLMNOP");  // 26 characters into 20
        pumpPending();
        keyText = getDlgItemText(d, kKeyEdit);
        // Select the first five and copy them.
        sendMessage(key, EM_SETSEL, 0, 5);
        // Puts the first five characters, "01234", on the clipboard. They are pasted into the
        // password field, and the "!" typed after them gives "01234!".
        sendMessage(key, WM_COPY, 0, 0);
        // Into the password field, which copies nothing out.
        WindowHandle pw = getDlgItem(d, kPassword);
        setFocus(pw);
        sendMessage(pw, WM_PASTE, 0, 0);
        injectText("!");
        pumpPending();
        password = getDlgItemText(d, kPassword);
        // Fills the clipboard first, so a copy that the password field refuses leaves this text in
        // place.
        setClipboardText("unchanged");
        sendMessage(pw, EM_SETSEL, 0, -1);
        sendMessage(pw, WM_COPY, 0, 0);
        pasted = clipboardText();
        endDialog(d, IDOK);
    });
    // Empties the clipboard before the dialog opens, so the first copy inside the dialog is the
    // only thing that fills it.
    setClipboardText("");
    dialogBox(sampleTemplate(), m_owner, recordingProc());
    EXPECT_EQ(keyText, "0123456789abcdefghij");
    EXPECT_EQ(password, "01234!");
    EXPECT_EQ(pasted, "unchanged") << "a password field never gives its text to the clipboard";
    bool sawMaxText = false;
    bool sawChange = false;
    // Looks for EN_MAXTEXT and EN_CHANGE among every recorded command, and only those sent by the
    // key edit count.
    for (auto [id, code] : m_commands) {
        sawMaxText |= id == kKeyEdit && code == EN_MAXTEXT;
        sawChange |= id == kKeyEdit && code == EN_CHANGE;
    }
    EXPECT_TRUE(sawMaxText);
    EXPECT_TRUE(sawChange);
}

TEST_F(DialogTest, TabMovesAlongTheTabStopsSkippingDisabledControls)
{
    std::vector<int> visited;
    whenOpen([&](WindowHandle d) {
        // With the check box disabled, Tab has to skip it between the password edit and the list
        // box.
        enableWindow(getDlgItem(d, kAutoLogin), Enable::Disable);
        // Records the focus before each of five Tabs and once more afterwards. Starting at the key
        // edit, this passes through password, list, OK and Cancel and wraps back to the key edit.
        // Shift+Tab from there goes back to Cancel.
        for (int i = 0; i < 5; ++i) {
            visited.push_back(windowId(focusWindow()));
            injectKey(WM_KEYDOWN, VK_TAB);
            pumpPending();
        }
        visited.push_back(windowId(focusWindow()));
        // Shift is held across the Tab and released afterwards, so the Tab is read as Shift+Tab.
        injectKey(WM_KEYDOWN, VK_SHIFT);
        injectKey(WM_KEYDOWN, VK_TAB);
        pumpPending();
        injectKey(WM_KEYUP, VK_SHIFT);
        visited.push_back(windowId(focusWindow()));
        endDialog(d, IDOK);
    });
    dialogBox(sampleTemplate(), m_owner, recordingProc());
    // The check box is disabled; the static and the scroll bar are no tab stops; it wraps around.
    EXPECT_EQ(visited, (std::vector<int>{kKeyEdit, kPassword, kList, IDOK, IDCANCEL, kKeyEdit, IDCANCEL}));
}

TEST_F(DialogTest, ListBoxDoubleClickCheckBoxAndScrollBarReachTheProcedure)
{
    bool checked = false;
    whenOpen([&](WindowHandle d) {
        WindowHandle list = getDlgItem(d, kList);
        for (const char* s : {"show.avi", "notes.txt", "slides.pdf"})
            sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s));
        // A y of one item height plus 4 falls inside the second row, so the selection is expected
        // to be index 1.
        LResult height = sendMessage(list, LB_GETITEMHEIGHT, 0, 0);
        Point second = mapPoint(list, d, {20, static_cast<int>(height) + 4});
        injectMouse(d, second, WM_LBUTTONDOWN, MK_LBUTTON);
        injectMouse(d, second, WM_LBUTTONUP, 0);
        // The double click follows a full down-up click, in the order a real double click arrives,
        // so both LBN_SELCHANGE and LBN_DBLCLK are expected.
        injectMouse(d, second, WM_LBUTTONDBLCLK, MK_LBUTTON);
        injectMouse(d, second, WM_LBUTTONUP, 0);
        pumpPending();
        EXPECT_EQ(sendMessage(list, LB_GETCURSEL, 0, 0), 1);

        // BM_CLICK on an auto check box toggles it from unchecked to checked and notifies the
        // dialog with BN_CLICKED.
        sendDlgItemMessage(d, kAutoLogin, BM_CLICK, 0, 0);
        checked = isDlgButtonChecked(d, kAutoLogin);

        WindowHandle bar = getDlgItem(d, kSlider);
        // Gives the scroll bar a range. The click inside its top 16-pixel square then sends the
        // procedure SB_LINEUP first and SB_ENDSCROLL when the button is released.
        sendMessage(bar, SBM_SETRANGE, 0, 255);
        injectMouse(d, mapPoint(bar, d, {8, 2}), WM_LBUTTONDOWN, MK_LBUTTON);  // the upper arrow
        injectMouse(d, mapPoint(bar, d, {8, 2}), WM_LBUTTONUP, 0);
        pumpPending();
        endDialog(d, IDOK);
    });
    dialogBox(sampleTemplate(), m_owner, recordingProc());
    auto has = [&](int id, int code) {
        return std::find(m_commands.begin(), m_commands.end(), std::make_pair(id, code)) != m_commands.end();
    };
    EXPECT_TRUE(has(kList, LBN_SELCHANGE));
    EXPECT_TRUE(has(kList, LBN_DBLCLK));
    EXPECT_TRUE(has(kAutoLogin, BN_CLICKED));
    EXPECT_TRUE(checked);
    ASSERT_FALSE(m_scrolls.empty());
    EXPECT_EQ(m_scrolls.front(), SB_LINEUP);
    EXPECT_EQ(m_scrolls.back(), SB_ENDSCROLL);
}

TEST_F(DialogTest, ModelessDialogLivesBesideItsOwnerAndGoesWithIt)
{
    LParam seenInit = 0;
    // The last argument, 1234, reaches the procedure as the lParam of WM_INITDIALOG, before
    // createDialog returns.
    DialogResult r = createDialog(sampleTemplate(), m_owner, [&](WindowHandle, uint32_t m, WParam, LParam lp, LResult&) {
        if (m == WM_INITDIALOG)
            seenInit = lp;
        return false;
    }, 1234);
    ASSERT_TRUE(r.dialog) << r.error;
    EXPECT_EQ(seenInit, 1234);
    EXPECT_TRUE(isEnabled(m_owner)) << "a modeless dialog leaves its owner usable";
    EXPECT_TRUE(isVisible(r.dialog));
    // For the screen rectangle checked next, centring the 300 by 220 dialog over the owner's
    // rectangle 100, 100 to 700, 500 (centre 400, 300) gives 250, 190 to 550, 410.
    EXPECT_EQ(windowRole(r.dialog), WindowRole::Dialog);
    // DS_CENTER: centred over the owner.
    EXPECT_EQ(screenRect(r.dialog), (Rect{250, 190, 550, 410}));

    // Esc destroys a modeless dialog.
    setFocus(getDlgItem(r.dialog, kKeyEdit));
    // Escape in a modeless dialog destroys it, because no endDialog or modal loop ends it.
    injectKey(WM_KEYDOWN, VK_ESCAPE);
    pumpPending();
    EXPECT_FALSE(isWindow(r.dialog));

    // An empty procedure is accepted. Destroying the owner must then take this owned dialog with
    // it.
    DialogResult second = createDialog(sampleTemplate(), m_owner, {});
    ASSERT_TRUE(second.dialog);
    destroyWindow(m_owner);
    EXPECT_FALSE(isWindow(second.dialog)) << "owned dialogs go with their owner";
}

TEST_F(DialogTest, ATemplateThatCannotBeBuiltFailsCleanly)
{
    DialogTemplate t = sampleTemplate();
    // The template declares eight controls, so this unknown class is control 9 in the error
    // message, which numbers controls from one.
    t.controls.push_back({"NOSUCHCLASS", 77, {0, 0, 10, 10}, "", WS_CHILD | WS_VISIBLE, 0});
    std::string error;
    EXPECT_EQ(dialogBox(t, m_owner, recordingProc(), 0, &error), -1);
    // A failed build returns -1 from dialogBox and leaves the owner enabled with no owned windows.
    // createDialog reports the same failure as a null dialog with an error.
    EXPECT_EQ(error, "control 9 (NOSUCHCLASS 77) could not be created");
    EXPECT_TRUE(isEnabled(m_owner));
    EXPECT_TRUE(ownedWindows(m_owner).empty());
    DialogResult r = createDialog(t, m_owner, {});
    EXPECT_FALSE(r.dialog);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(DialogTest, ADialogDestroyedWithoutEndDialogReturnsCancel)
{
    // A dialog destroyed without endDialog ends the modal loop with IDCANCEL.
    whenOpen([](WindowHandle d) { destroyWindow(d); });
    EXPECT_EQ(dialogBox(sampleTemplate(), m_owner, recordingProc()), IDCANCEL);
    EXPECT_TRUE(isEnabled(m_owner));
}

// The chat's input field replaces the edit's procedure to take Return for itself and passes the rest on.
TEST_F(DialogTest, ASubclassedEditSeesKeysFirstAndPassesTheRestOn)
{
    int returns = 0;
    std::string text;
    whenOpen([&](WindowHandle d) {
        WindowHandle edit = getDlgItem(d, kKeyEdit);
        // A shared_ptr holds the previous procedure. The new procedure captures it by value and
        // calls through it, so the pointer is filled after setWindowProc returns and lives as long
        // as the new procedure does.
        auto original = std::make_shared<WindowProc>();
        *original = setWindowProc(edit, [&, original](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            // Return is swallowed here as a key and, below, as a '\r' character in case one
            // follows. Neither reaches the default edit handling, so the dialog sees no
            // default-button press.
            if (m == WM_KEYDOWN && wp == VK_RETURN) {
                ++returns;
                return 0;
            }
            if (m == WM_CHAR && wp == '\r')
                return 0;
            // Every other message goes to the replaced procedure, so typed text still lands in the
            // edit.
            return (*original)(w, m, wp, lp);
        });
        setFocus(edit);
        injectText("chat line");
        injectKey(WM_KEYDOWN, VK_RETURN);
        pumpPending();
        text = getDlgItemText(d, kKeyEdit);
        EXPECT_TRUE(isWindow(d)) << "Return stayed in the field and never reached the dialog";
        endDialog(d, IDOK);
    });
    dialogBox(sampleTemplate(), m_owner, recordingProc());
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(text, "chat line");
    for (auto [id, code] : m_commands)
        EXPECT_NE(id, IDOK) << "no default button press";
}

}  // namespace
