/*
 * Shows popup menus, message boxes and choosers through the backend, then waits for the answer on
 * the asking thread. Each entry returns its cancel value without showing anything when the thread
 * is ending. Otherwise it builds a request, disables the owner's top-level window for the modal
 * requests, hands the request and a shared UiReply to the backend, and blocks in UiReply::await.
 * Before a popup menu is shown, the owner may adjust it through WM_INITMENUPOPUP and draws its
 * owner-drawn items into bitmaps.
 */
#include "platform/UiServices.h"

#include "platform/Backend.h"
#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/ThreadEnding.h"
#include "platform/UiReply.h"
#include "platform/Window.h"

#include <algorithm>

namespace plat {

int cancelResult(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::Ok:
        return IDOK;
    case MessageBoxButtons::YesNo:
        // A Yes/No box has no cancel; closing it must not mean yes.
        return IDNO;
    case MessageBoxButtons::OkCancel:
    case MessageBoxButtons::YesNoCancel:
    case MessageBoxButtons::RetryCancel:
        return IDCANCEL;
    }
    return IDCANCEL;
}

namespace {

// Disables the owner's top-level window of this thread while a modal request is open.
class OwnerDisabled {
public:
    explicit OwnerDisabled(WindowHandle owner)
    {
        // Only an enabled window of this thread is disabled, so the destructor re-enables just
        // what this object disabled, and an owner that was already disabled stays that way.
        WindowHandle top = topLevelOf(owner);
        if (top && isOwnerThread(top) && isEnabled(top)) {
            enableWindow(top, Enable::Disable);
            m_window = top;
        }
    }
    ~OwnerDisabled()
    {
        if (m_window)
            enableWindow(m_window, Enable::Enable);
    }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    WindowHandle m_window;
};

std::shared_ptr<const Bitmap> drawOwnerDrawnItem(WindowHandle owner, const MenuItem& item, int width, int height,
                                                 uint32_t state)
{
    // A fresh bitmap per image, which the owner paints through WM_DRAWITEM on a Canvas over it.
    auto image = std::make_shared<Bitmap>(width, height);
    Canvas canvas(*image);
    DrawItem draw;
    draw.ctlType = ODT_MENU;
    draw.itemId = item.id;
    draw.itemAction = ODA_DRAWENTIRE;
    // Grayed and checked come from the item; `state` adds ODS_SELECTED for the highlighted image.
    draw.itemState = state | (item.grayed ? ODS_GRAYED : 0) | (item.checked ? ODS_CHECKED : 0);
    draw.canvas = &canvas;
    draw.rect = {0, 0, width, height};
    draw.itemData = item.itemData;
    sendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LParam>(&draw));
    return image;
}

void drawOwnerDrawnItems(WindowHandle owner, const std::vector<MenuItem>& items, MenuRequest& request)
{
    for (const MenuItem& item : items) {
        // Submenus are walked too; all images share one map keyed by id, so a repeated id keeps
        // the last images drawn.
        if (item.type == MenuItem::Type::Popup)
            drawOwnerDrawnItems(owner, item.items, request);
        if (item.type != MenuItem::Type::OwnerDrawn)
            continue;
        MeasureItem measure;
        measure.ctlType = ODT_MENU;
        measure.itemId = item.id;
        measure.itemData = item.itemData;
        sendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LParam>(&measure));
        // A menu item larger than a screen is the owner's mistake; keep the bitmaps sane.
        int width = static_cast<int>(std::min<uint32_t>(measure.itemWidth, 4096));
        // Each side is clamped to 4096: a measured 10000 by 20 becomes 4096 by 20, and a zero side
        // skips the item.
        int height = static_cast<int>(std::min<uint32_t>(measure.itemHeight, 4096));
        if (width <= 0 || height <= 0)
            continue;
        request.images[item.id] = {drawOwnerDrawnItem(owner, item, width, height, 0),
                                   drawOwnerDrawnItem(owner, item, width, height, ODS_SELECTED)};
    }
}

template <typename T>
T ask(const std::shared_ptr<UiReply<T>>& reply)
{
    // Answering with the cancel value first makes await return at once; a later answer from the
    // backend is ignored, because the first answer counts.
    if (isThreadEnding())
        reply->cancel();
    return reply->await();
}

}  // namespace

uint32_t trackPopup(WindowHandle owner, Menu menu, Point screen)
{
    if (!isWindow(owner) || isThreadEnding())
        return 0;
    // The owner may change the menu through the pointer in wParam, or destroy itself, hence the
    // second isWindow check.
    sendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WParam>(&menu), 0);
    if (!isWindow(owner))
        return 0;
    MenuRequest request;
    request.owner = owner;
    request.screen = screen;
    drawOwnerDrawnItems(owner, menu.items, request);
    request.menu = std::move(menu);
    auto reply = std::make_shared<UiReply<uint32_t>>(0u);
    backend().showPopupMenu(request, reply);
    uint32_t chosen = ask(reply);
    // The chosen id counts only if it names a choosable command in the menu that was shown;
    // anything else gives 0.
    const MenuItem* item = chosen ? request.menu.findCommand(chosen) : nullptr;
    return item && item->choosable() ? chosen : 0;
}

int messageBox(WindowHandle owner, const std::string& text, const std::string& title, MessageBoxButtons buttons,
               MessageBoxIcon icon, Modality modality)
{
    auto reply = std::make_shared<UiReply<int>>(cancelResult(buttons));
    // An ending thread gets cancelResult at once, for example IDNO for a Yes/No box.
    if (isThreadEnding())
        return reply->cancelValue();
    MessageBoxRequest request{owner, text, title, buttons, icon, modality};
    // Disabled while the wait lasts; the destructor re-enables the owner once ask returns.
    OwnerDisabled disabled(owner);
    backend().showMessageBox(request, reply);
    return ask(reply);
}

std::optional<std::string> chooseSaveFile(const SaveFileRequest& request)
{
    auto reply = std::make_shared<UiReply<std::optional<std::string>>>(std::nullopt);
    if (isThreadEnding())
        return std::nullopt;
    OwnerDisabled disabled(request.owner);
    backend().showSaveFileChooser(request, reply);
    return ask(reply);
}

std::optional<std::string> chooseFolder(const FolderRequest& request)
{
    auto reply = std::make_shared<UiReply<std::optional<std::string>>>(std::nullopt);
    if (isThreadEnding())
        return std::nullopt;
    OwnerDisabled disabled(request.owner);
    backend().showFolderChooser(request, reply);
    return ask(reply);
}

std::optional<ColorRef> chooseColour(const ColourRequest& request)
{
    auto reply = std::make_shared<UiReply<std::optional<ColorRef>>>(std::nullopt);
    if (isThreadEnding())
        return std::nullopt;
    OwnerDisabled disabled(request.owner);
    backend().showColourChooser(request, reply);
    return ask(reply);
}

}  // namespace plat
