#pragma once

#include "layout/BackgroundPicture.h"
#include "layout/ElementFactory.h"
#include "layout/ElementTable.h"
#include "layout/LayoutElement.h"
#include "layout/LayoutHost.h"
#include "layout/PresetPayloads.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "session/ShowState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trv::test {

constexpr plat::ColorRef kLightGrey = plat::rgb(240, 240, 240);

// A background picture held as a bitmap at the size it was loaded for: what a decoded picture gives.
class BitmapBackground : public BackgroundPicture {
public:
    bool holdsPicture() const override { return !m_picture.isNull(); }
    void drawPart(plat::Canvas& canvas, const plat::Rect& area) override
    {
        canvas.bitBlt(area, m_picture, {area.left, area.top});
    }
    void loadUrl(const std::string& url, int widthPx, int heightPx) override
    {
        urls.push_back(url);
        m_picture = plat::Bitmap(widthPx, heightPx);
        m_picture.fill(urlColour);
    }
    void loadBytes(std::span<const uint8_t> bytes, int widthPx, int heightPx) override
    {
        loadedBytes.emplace_back(bytes.begin(), bytes.end());
        m_picture = plat::Bitmap(widthPx, heightPx);
        m_picture.fill(bytesColour);
    }
    void clear() override
    {
        ++clears;
        m_picture = plat::Bitmap();
    }
    // Holds `picture` as it is, as a decoder that scaled it to the client size would.
    void set(plat::Bitmap picture) { m_picture = std::move(picture); }

    std::vector<std::string> urls;
    std::vector<std::vector<uint8_t>> loadedBytes;
    int clears = 0;
    plat::ColorRef urlColour = plat::rgb(0, 0, 200);
    plat::ColorRef bytesColour = plat::rgb(0, 200, 0);

private:
    plat::Bitmap m_picture;
};

class TestHost : public LayoutHost {
public:
    plat::WindowHandle mainViewWindow() const override { return mainView; }
    bool noTopBand() const override { return noBand; }
    BackgroundPicture* backgroundPicture() override { return &background; }
    bool isClosing() const override { return closing; }
    bool menusEnabled() const override { return menus; }
    Menu mainViewMenu() override { return mainMenu; }
    uint32_t trackPopup(const Menu& popup, plat::Point screen) override
    {
        tracked.push_back(popup);
        trackedAt.push_back(screen);
        return chosenCommand;
    }
    void showErrorBox(const std::string& text, const std::string& title) override
    {
        errorBoxes.push_back({text, title});
    }

    plat::WindowHandle mainView;
    bool noBand = false;
    BitmapBackground background;
    bool closing = false;
    bool menus = true;
    Menu mainMenu;
    uint32_t chosenCommand = 0;
    std::vector<Menu> tracked;
    std::vector<plat::Point> trackedAt;
    std::vector<std::pair<std::string, std::string>> errorBoxes;
};

// An element that registers where it is told, fills its rectangle light grey in the layout and logs the
// messages of its window.
class GreyElement : public LayoutElement {
public:
    GreyElement(int kind, int index, bool visible, plat::Rect rect, Transparent transparent = Transparent::No,
                std::optional<std::string> name = std::nullopt, bool ownWindow = true)
    {
        setOwnWindow(ownWindow);
        registerElement(kind, index, visible, name, rect, transparent);
    }
    explicit GreyElement(const ElementPlacement& p) : GreyElement(p.kind, p.index, p.visible, p.rect) {}

    plat::LResult windowProc(plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) override
    {
        messages.push_back(m);
        return LayoutElement::windowProc(w, m, wp, lp);
    }
    void drawInto(plat::Canvas& canvas, const plat::Rect& rect, const plat::Rect&) override
    {
        ++draws;
        canvas.fillRect(rect, kLightGrey);
    }
    bool readPayload(PresetReader& reader, const PayloadContext& context) override
    {
        ++payloadReads;
        return skipPayload(reader, kind(), index(), context) && !refusePayload;
    }
    std::optional<Menu> elementMenu() override { return ownMenu; }
    bool handleCommand(uint32_t command, plat::Point) override
    {
        handled.push_back(command);
        return command == handledCommand;
    }
    void onStreamMessage(StreamMessage) override {}

    size_t count(uint32_t message) const { return static_cast<size_t>(std::count(messages.begin(), messages.end(), message)); }

    std::vector<uint32_t> messages;
    int draws = 0;
    int payloadReads = 0;
    bool refusePayload = false;
    std::optional<Menu> ownMenu;
    uint32_t handledCommand = 0;
    std::vector<uint32_t> handled;
};

// A main view as the session's window will be: it paints the layout and re-places the elements on resize.
// Installs itself, with a TestHost, for the test and leaves an empty table behind.
class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        showState().showFlags = 0;
        plat::CreateParams p;
        p.className = "MAINVIEW";
        p.rect = {0, 0, 640, 480};
        p.style = plat::WS_VISIBLE;
        p.proc = [this](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
            mainMessages.push_back({m, wp, lp});
            switch (m) {
            case plat::WM_PAINT: {
                ++mainPaints;
                plat::PaintContext paint = plat::beginPaint(w);
                elementTable().paintLayout(paint.canvas(), paint.paintRect());
                plat::endPaint(paint);
                return 0;
            }
            case plat::WM_SIZE:
                elementTable().layoutToPixels();
                elementTable().invalidateLayout();
                return 0;
            default: return plat::defWindowProc(w, m, wp, lp);
            }
        };
        mainView = plat::createWindow(p);
        ASSERT_TRUE(mainView);
        host.mainView = mainView;
        elementTable().setHost(&host);
    }

    void TearDown() override
    {
        elementTable().destroyAllElements();
        EXPECT_EQ(elementTable().elementCount(), 0u);
        EXPECT_FALSE(plat::isClassRegistered(kElementClassName));
        for (int kind = 0; kind < kTableKinds; ++kind)
            elementFactory().setMaker(kind, {});
        elementTable().setHost(nullptr);
        plat::destroyWindow(mainView);
        showState().showFlags = 0;
        plat::pumpPending();
    }

    // Paints what is pending and forgets the messages seen so far.
    void settle()
    {
        plat::composedImage(mainView);
        plat::pumpPending();
        mainMessages.clear();
        mainPaints = 0;
    }
    size_t mainCount(uint32_t message) const
    {
        size_t n = 0;
        for (const auto& m : mainMessages)
            n += m.message == message;
        return n;
    }

    struct Seen {
        uint32_t message;
        plat::WParam wParam;
        plat::LParam lParam;
    };
    Seen lastOf(uint32_t message) const
    {
        for (auto it = mainMessages.rbegin(); it != mainMessages.rend(); ++it)
            if (it->message == message)
                return *it;
        return {};
    }
    TestHost host;
    plat::WindowHandle mainView;
    std::vector<Seen> mainMessages;
    int mainPaints = 0;
};

}  // namespace trv::test
