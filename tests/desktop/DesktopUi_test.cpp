// The desktop backend's own UI on a real X server: popup menus, message boxes, modal dialogs, choosers. The
// test's thread asks and waits as the viewer does; a second thread plays the user.

#include "desktop/support/DesktopSession.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Menu.h"
#include "platform/Messages.h"
#include "platform/UiReply.h"
#include "platform/UiServices.h"
#include "platform/WindowTestSupport.h"
#include "platform/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <functional>
#include <thread>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace plat;
using namespace plat::test;
using trvtest::DesktopSession;

constexpr uint32_t kFirst = 101;
constexpr uint32_t kSecond = 102;
constexpr uint32_t kThird = 103;
constexpr uint32_t kInner = 104;

Menu sampleMenu()
{
    Menu menu;
    menu.items.push_back(MenuItem::command(kFirst, "&First"));
    menu.items.push_back(MenuItem::separator());
    MenuItem second = MenuItem::command(kSecond, "Second");
    second.checked = true;
    menu.items.push_back(second);
    MenuItem third = MenuItem::command(kThird, "Third");
    third.grayed = true;
    menu.items.push_back(third);
    menu.items.push_back(MenuItem::popup("More", {MenuItem::command(kInner, "Inner")}));
    return menu;
}

// What the open GtkMenu shows, item by item: "-" a separator, "[x]" a checked item, "(grayed)" an insensitive
// one, ">" one with a submenu.
std::vector<std::string> shownMenu()
{
    std::vector<std::string> shown;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_visible(GTK_WIDGET(t->data)))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
                shown.push_back("-");
                continue;
            }
            std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            if (GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
                text = "[x] " + text;
            if (!gtk_widget_get_sensitive(item))
                text += " (grayed)";
            if (gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
                text += " >";
            shown.push_back(text);
        }
        g_list_free(items);
        break;
    }
    g_list_free(toplevels);
    return shown;
}

class DesktopUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session = DesktopSession::get();
        if (!m_session)
            GTEST_SKIP() << "no desktop for the test: " << DesktopSession::failure();
        m_owner = makeWindow({}, {100, 100, 700, 500}, WS_VISIBLE, loggingProc(m_ownerLog));
        m_ownerId = onScreen(m_owner);
        ASSERT_NE(m_ownerId, 0u);
    }
    void TearDown() override
    {
        if (m_user.joinable())
            m_user.join();
        destroyWindow(m_owner);
    }

    unsigned long onScreen(WindowHandle top)
    {
        EXPECT_TRUE(m_session->shownOnScreen(top));
        return m_session->xid(top);
    }

    // The user, on a thread of its own: waits for the next window to appear, then acts on it.
    void user(std::function<void(unsigned long shown)> act)
    {
        m_session->x().watchMaps();
        m_user = std::thread([this, act] {
            unsigned long shown = m_session->x().nextMapped(DesktopSession::kGuardMs);
            EXPECT_NE(shown, 0u) << "nothing appeared";
            if (shown)
                act(shown);
        });
    }
    // Gives the window the keyboard (there is no window manager to do it) and taps the keys.
    void typeInto(unsigned long window, std::initializer_list<const char*> keys)
    {
        XSetInputFocus(m_session->x().display(), window, RevertToPointerRoot, CurrentTime);
        for (const char* key : keys)
            m_session->x().tap(key);
    }
    unsigned long transientFor(unsigned long window)
    {
        ::Window owner = 0;
        return XGetTransientForHint(m_session->x().display(), window, &owner) ? owner : 0;
    }

    // Shows something for `reply` with `show`, then answers the reply from this thread as the asker's thread
    // does when it ends: what was shown goes away.
    template <typename T>
    void expectClosedWhenAnsweredElsewhere(const char* what, const std::shared_ptr<UiReply<T>>& reply,
                                           const std::function<void()>& show)
    {
        trvtest::XServer& x = m_session->x();
        x.watchMaps();
        show();
        unsigned long shown = x.nextMapped(DesktopSession::kGuardMs);
        ASSERT_NE(shown, 0u) << what << " did not appear";
        x.watchMaps();
        reply->cancel();
        unsigned long gone = 0;
        while ((gone = x.nextUnmapped(DesktopSession::kGuardMs)) != 0 && gone != shown) {
        }
        EXPECT_EQ(gone, shown) << what << " stayed on the screen";
    }

    DesktopSession* m_session = nullptr;
    MessageLog m_ownerLog;
    WindowHandle m_owner;
    unsigned long m_ownerId = 0;
    std::thread m_user;
};

TEST_F(DesktopUiTest, PopupMenuShowsItsItemsAndAnswersTheChosenCommand)
{
    std::vector<std::string> shown;
    user([&](unsigned long menu) {
        m_session->backend().runAndWait([&] { shown = shownMenu(); });
        // Down skips the separator; the grayed item can be passed but not chosen. The menu grabs the keyboard
        // a moment after it appears: the keys go to it directly.
        typeInto(menu, {"Down", "Down", "Return"});
    });
    EXPECT_EQ(trackPopup(m_owner, sampleMenu(), {300, 250}), kSecond);
    m_user.join();
    EXPECT_EQ(shown, (std::vector<std::string>{"_First", "-", "[x] Second", "Third (grayed)", "More >"}));
}

TEST_F(DesktopUiTest, PopupMenuAnswersFromASubmenuByClickAndNothingOnEscape)
{
    user([&](unsigned long menu) { typeInto(menu, {"Down", "Down", "Down", "Right", "Return"}); });
    EXPECT_EQ(trackPopup(m_owner, sampleMenu(), {300, 250}), kInner);
    m_user.join();

    user([&](unsigned long menu) {
        // The menu opens at the point asked for; its first item is under the pointer a little below.
        trvtest::XServer& x = m_session->x();
        plat::Rect at = x.geometry(menu);
        EXPECT_LE(std::abs(at.left - 300), 2);
        EXPECT_LE(std::abs(at.top - 250), 2);
        typeInto(menu, {"Escape"});
    });
    EXPECT_EQ(trackPopup(m_owner, sampleMenu(), {300, 250}), 0u);
}

// A menu or dialog answers once, and whatever answers first closes it: here the asker giving up (its thread
// ending) while the user has not chosen yet. Each way GTK takes one down: a menu, a dialog, a native dialog.
TEST_F(DesktopUiTest, WhatIsShownGoesAwayWhenItsAskerGivesUp)
{
    Backend& desktop = m_session->backend();
    auto menu = std::make_shared<UiReply<uint32_t>>(0u);
    expectClosedWhenAnsweredElsewhere("the popup menu", menu, [&] {
        desktop.showPopupMenu(MenuRequest{m_owner, sampleMenu(), {300, 250}, {}}, menu);
    });
    auto box = std::make_shared<UiReply<int>>(IDCANCEL);
    expectClosedWhenAnsweredElsewhere("the message box", box, [&] {
        desktop.showMessageBox(MessageBoxRequest{m_owner, "Still here?", "Trevolan", MessageBoxButtons::OkCancel,
                                                 MessageBoxIcon::Question, Modality::Owner},
                               box);
    });
    auto colour = std::make_shared<UiReply<std::optional<ColorRef>>>(std::nullopt);
    expectClosedWhenAnsweredElsewhere("the colour chooser", colour,
                                      [&] { desktop.showColourChooser(ColourRequest{m_owner, rgb(1, 2, 3)}, colour); });
    auto folder = std::make_shared<UiReply<std::optional<std::string>>>(std::nullopt);
    expectClosedWhenAnsweredElsewhere("the folder chooser", folder, [&] {
        desktop.showFolderChooser(FolderRequest{m_owner, "Folder", std::filesystem::temp_directory_path().string()},
                                  folder);
    });
}

TEST_F(DesktopUiTest, MessageBoxIsTransientForItsOwnerAndAnswersByKey)
{
    struct Case {
        MessageBoxButtons buttons;
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {MessageBoxButtons::Ok, "Return", IDOK},
        {MessageBoxButtons::OkCancel, "Escape", IDCANCEL},
        {MessageBoxButtons::YesNo, "Return", IDYES},
        // Closing a Yes/No box must not mean yes.
        {MessageBoxButtons::YesNo, "Escape", IDNO},
        {MessageBoxButtons::RetryCancel, "Return", IDRETRY},
    };
    for (const Case& c : cases) {
        std::string title;
        unsigned long owner = 0;
        user([&](unsigned long box) {
            char* name = nullptr;
            if (XFetchName(m_session->x().display(), box, &name) && name) {
                title = name;
                XFree(name);
            }
            owner = transientFor(box);
            typeInto(box, {c.key});
        });
        int result = messageBox(m_owner, "The show has ended.", "Trevolan", c.buttons, MessageBoxIcon::Information);
        m_user.join();
        EXPECT_EQ(result, c.expected) << c.key;
        EXPECT_EQ(title, "Trevolan");
        EXPECT_EQ(owner, m_ownerId);
        EXPECT_TRUE(isEnabled(m_owner)) << "the owner is given back its input";
    }
}

TEST_F(DesktopUiTest, AModalBoxBlocksOnlyItsOwnersWindows)
{
    std::mutex mutex;
    std::condition_variable clickedCv;
    bool clicked = false;  // guarded by mutex
    ScopedWindow other(makeWindow({}, {800, 100, 1000, 300}, WS_VISIBLE, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) {
        if (m == WM_LBUTTONUP) {
            std::lock_guard guard(mutex);
            clicked = true;
            clickedCv.notify_all();
        }
        return defWindowProc(w, m, wp, lp);
    }));
    onScreen(other);
    bool otherTookTheClick = false;
    user([&](unsigned long box) {
        m_session->x().click(Button1, 900, 200);
        {
            // The asking thread handles the other window's messages while the box is open.
            std::unique_lock lock(mutex);
            otherTookTheClick = clickedCv.wait_for(lock, std::chrono::milliseconds(DesktopSession::kGuardMs),
                                                   [&] { return clicked; });
        }
        typeInto(box, {"Escape"});
    });
    EXPECT_EQ(messageBox(m_owner, "Still here?", "Trevolan", MessageBoxButtons::OkCancel, MessageBoxIcon::Question),
              IDCANCEL);
    m_user.join();
    EXPECT_TRUE(otherTookTheClick) << "the box of one window blocked another";
}

TEST_F(DesktopUiTest, ModalDialogBlocksItsOwnerAndReturnsItsResult)
{
    DialogTemplateResult parsed = parseDialogTemplate(R"(
dialog 50 50 240 120 "Enter Stream Password" 0
font "Tahoma" 13
control EDIT 40129 10 10 150 22 "" WS_TABSTOP ES_AUTOHSCROLL WS_EX_CLIENTEDGE
control BUTTON 1 170 10 60 24 "OK" BS_DEFPUSHBUTTON WS_TABSTOP WS_GROUP
control BUTTON 2 170 40 60 24 "Cancel" WS_TABSTOP
)");
    ASSERT_TRUE(parsed.dialog) << parsed.error;
    std::atomic<uint32_t> dialogValue{0};
    unsigned long owner = 0;
    user([&](unsigned long shown) {
        owner = transientFor(shown);
        // A click on the owner beside the dialog reaches nothing; then the OK button.
        m_session->x().click(Button1, 100 + 500, 100 + 350);
        WindowHandle ok = childById(WindowHandle{dialogValue.load()}, IDOK);
        plat::Rect button = screenRect(ok);
        m_session->x().click(Button1, button.left + 5, button.top + 5);
    });
    intptr_t result = dialogBox(*parsed.dialog, m_owner, [&](WindowHandle dialog, uint32_t m, WParam, LParam, LResult&) {
        if (m == WM_INITDIALOG)
            dialogValue = dialog.value;
        return false;
    });
    m_user.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(owner, m_ownerId);
    EXPECT_EQ(m_ownerLog.count(WM_LBUTTONDOWN), 0u);
    EXPECT_EQ(m_ownerLog.count(WM_LBUTTONUP), 0u);
}

TEST_F(DesktopUiTest, SaveChooserGivesThePathWithTheDefaultExtensionOrNothing)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("trv-chooser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SaveFileRequest request;
    request.owner = m_owner;
    request.title = "Save Chat";
    request.defaultName = "chat";
    request.initialFolder = folder.string();
    request.typeName = "HTML File";
    request.typePattern = "*.htm;*.html";
    request.defaultExtension = "htm";
    user([&](unsigned long chooser) { typeInto(chooser, {"Return"}); });
    EXPECT_EQ(chooseSaveFile(request), std::optional<std::string>((folder / "chat.htm").string()));
    m_user.join();

    user([&](unsigned long chooser) { typeInto(chooser, {"Escape"}); });
    EXPECT_EQ(chooseSaveFile(request), std::nullopt);
    m_user.join();
    std::filesystem::remove_all(folder);
}

TEST_F(DesktopUiTest, ColourChooserStartsAtTheGivenColour)
{
    ColourRequest request{m_owner, rgb(12, 200, 99)};
    user([&](unsigned long chooser) { typeInto(chooser, {"Return"}); });
    EXPECT_EQ(chooseColour(request), std::optional<ColorRef>(rgb(12, 200, 99)));
    m_user.join();

    user([&](unsigned long chooser) { typeInto(chooser, {"Escape"}); });
    EXPECT_EQ(chooseColour(request), std::nullopt);
}

}  // namespace
