// Any bytes as preset records, applied to a live layout: the reader must stop at the end of every record,
// leave a table that matches the record, and paint without reading outside anything.
//
// Input: byte 0 chooses the run (bit 0: ShowFlags bit 5, no top band; bit 1: two records, the first one's
// length in the next two bytes); the rest is the record or records. The second record is applied twice, so the
// identical-record path runs too.
#include "FuzzCheck.h"
#include "layout/BackgroundPicture.h"
#include "layout/ElementTable.h"
#include "layout/LayoutHost.h"
#include "layout/ShowPreset.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "session/ShowState.h"

#include <cstdlib>
#include <span>
#include <vector>

namespace {

using fuzzcheck::check;

// Keeps copies of what the record hands over, so that a span reaching outside the record is caught.
class CopyingBackground : public trv::BackgroundPicture {
public:
    bool holdsPicture() const override { return m_held; }
    void drawPart(plat::Canvas& canvas, const plat::Rect& area) override { canvas.fillRect(area, plat::rgb(0, 0, 90)); }
    void loadUrl(const std::string& url, int, int) override
    {
        m_url = url;
        m_held = true;
    }
    void loadBytes(std::span<const uint8_t> bytes, int, int) override
    {
        m_bytes.assign(bytes.begin(), bytes.end());
        m_held = m_bytes.size() > 3;
    }
    void clear() override { m_held = false; }

private:
    bool m_held = false;
    std::string m_url;
    std::vector<uint8_t> m_bytes;
};

class FuzzHost : public trv::LayoutHost {
public:
    plat::WindowHandle mainViewWindow() const override { return view; }
    bool noTopBand() const override { return noBand; }
    trv::BackgroundPicture* backgroundPicture() override { return &background; }
    bool isClosing() const override { return false; }
    bool menusEnabled() const override { return false; }
    trv::Menu mainViewMenu() override { return {}; }
    uint32_t trackPopup(const trv::Menu&, plat::Point) override { return 0; }
    void showErrorBox(const std::string&, const std::string&) override {}
    CopyingBackground background;
    plat::WindowHandle view;
    bool noBand = false;
};

FuzzHost& fuzzHost()
{
    static FuzzHost host;
    return host;
}

plat::WindowHandle mainView()
{
    static plat::WindowHandle view = [] {
        plat::CreateParams p;
        p.className = "FUZZVIEW";
        p.rect = {0, 0, 160, 120};
        p.style = plat::WS_VISIBLE;
        p.proc = [](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
            if (m != plat::WM_PAINT)
                return plat::defWindowProc(w, m, wp, lp);
            plat::PaintContext paint = plat::beginPaint(w);
            trv::elementTable().paintLayout(paint.canvas(), paint.paintRect());
            plat::endPaint(paint);
            return 0;
        };
        plat::WindowHandle w = plat::createWindow(p);
        fuzzHost().view = w;
        trv::elementTable().setHost(&fuzzHost());
        return w;
    }();
    return view;
}

void applyAndCheck(trv::ShowPreset& preset, std::span<const uint8_t> record)
{
    preset.applyPreset(record);
    check(std::equal(record.begin(), record.end(), preset.stored().begin(), preset.stored().end()));
    // Every element stands where the table says, with a window in the main view.
    trv::ElementTable& table = trv::elementTable();
    for (int kind = 0; kind < trv::kTableKinds; ++kind)
        for (int index = 0; index < trv::kSlotsPerKind; ++index)
            if (trv::LayoutElement* e = table.elementAt(kind, index))
                check(e->kind() == kind && e->index() == index && plat::parentOf(e->window()) == mainView());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::WindowHandle view = mainView();
    if (size == 0)
        return 0;
    std::span<const uint8_t> input(data, size);
    uint8_t mode = input[0];
    input = input.subspan(1);
    fuzzHost().noBand = (mode & 1) != 0;

    trv::ShowPreset preset;
    if ((mode & 2) && input.size() >= 2) {
        size_t firstLength = std::min<size_t>(input[0] | (input[1] << 8), input.size() - 2);
        // Exact-size copies, so that reading past a record's end is caught.
        std::vector<uint8_t> first(input.begin() + 2, input.begin() + 2 + static_cast<long>(firstLength));
        std::vector<uint8_t> second(input.begin() + 2 + static_cast<long>(firstLength), input.end());
        applyAndCheck(preset, first);
        applyAndCheck(preset, second);
        check(preset.applyPreset(second));
    } else {
        std::vector<uint8_t> record(input.begin(), input.end());
        applyAndCheck(preset, record);
    }
    plat::composedImage(view);
    plat::pumpPending();
    trv::elementTable().destroyAllElements();
    return 0;
}
