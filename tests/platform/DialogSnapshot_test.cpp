/*
 * Builds a dialog from a fixture template that has every control kind and puts each control into a
 * state that draws something. It then renders the dialog to a PNG and compares it pixel by pixel
 * with the picture committed beside the fixture. An owner-draw handler fills items red with a
 * black frame, and a 32×32 bitmap serves as the static image. When the environment variable
 * checked here is "1", the test writes the new picture and skips. On a mismatch it saves the
 * picture it made to the temp directory.
 */
#include "platform/Dialog.h"

#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/Png.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace plat;

std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(TREVOLAN_SOURCE_DIR) / "tests" / "platform" / "fixtures" / name;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty string, which the check on the expected picture turns into a
    // failure.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A dialog with every control kind, each in a state that shows something of it, compared with the picture
// committed beside the test. TREVOLAN_UPDATE_SNAPSHOTS=1 writes the picture anew.
TEST(DialogSnapshot, EveryControlKindLooksAsCommitted)
{
    DialogTemplateResult t = parseDialogTemplate(readText(fixture("dialog-all-controls.dlg")));
    ASSERT_TRUE(t.dialog) << t.error;
    Bitmap picture(32, 32);
    // A blue square with a yellow centre, so the image control visibly shows its bitmap.
    Canvas(picture).fillRect({0, 0, 32, 32}, rgb(0, 128, 255));
    Canvas(picture).fillRect({8, 8, 24, 24}, rgb(255, 255, 0));

    // Only WM_DRAWITEM is answered, with result 1; returning false for anything else leaves those
    // messages to the default handling.
    DialogResult r = createDialog(*t.dialog, {}, [](WindowHandle, uint32_t m, WParam, LParam lp, LResult& result) {
        if (m != WM_DRAWITEM)
            return false;
        auto* item = reinterpret_cast<DrawItem*>(lp);
        item->canvas->fillRect(item->rect, rgb(200, 0, 0));
        item->canvas->frameRect(item->rect, rgb(0, 0, 0));
        result = 1;
        return true;
    });
    ASSERT_TRUE(r.dialog) << r.error;
    WindowHandle d = r.dialog;
    sendDlgItemMessage(d, 102, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LParam>(&picture));
    checkDlgButton(d, 111, true);
    sendDlgItemMessage(d, 122, BM_CLICK, 0, 0);
    WindowHandle list = getDlgItem(d, 140);
    for (const char* s : {"first.avi", "second.txt", "third.pdf", "fourth.zip", "fifth.jpg", "sixth.doc"})
        sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s));
    // Selects index 1, "second.txt", so the highlight is drawn.
    sendMessage(list, LB_SETCURSEL, 1, 0);
    ScrollInfo info;
    info.mask = SIF_ALL;
    info.min = 0;
    info.max = 100;
    info.page = 20;
    // Range 0..100, page 20, position 40, applied to both scroll bars.
    info.pos = 40;
    sendDlgItemMessage(d, 150, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&info));
    sendDlgItemMessage(d, 151, SBM_SETSCROLLINFO, 1, reinterpret_cast<LParam>(&info));
    setDlgItemText(d, 160, "<p><b>Terms</b> of the chat log.</p><p>See <a href=\"https://example.invalid/\">the page</a>.</p>");
    setFocus(getDlgItem(d, 130));
    // Focuses the edit and selects its first 6 characters, so focus and selection appear in the
    // picture.
    sendDlgItemMessage(d, 130, EM_SETSEL, 0, 6);

    std::optional<std::vector<uint8_t>> png = snapshot(d);
    ASSERT_TRUE(png);
    destroyWindow(d);

    const std::filesystem::path expectedPath = fixture("dialog-all-controls.png");
    if (const char* update = std::getenv("TREVOLAN_UPDATE_SNAPSHOTS"); update && std::string(update) == "1") {
        std::ofstream(expectedPath, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                             static_cast<std::streamsize>(png->size()));
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::string expectedBytes = readText(expectedPath);
    ASSERT_FALSE(expectedBytes.empty()) << "missing " << expectedPath;
    std::optional<Bitmap> expected =
        png::decode(std::vector<uint8_t>(expectedBytes.begin(), expectedBytes.end()));
    std::optional<Bitmap> actual = png::decode(*png);
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->width(), expected->width());
    ASSERT_EQ(actual->height(), expected->height());
    int differing = 0;
    for (int y = 0; y < actual->height(); ++y)
        for (int x = 0; x < actual->width(); ++x)
            differing += actual->pixel(x, y) != expected->pixel(x, y);
    if (differing) {
        std::filesystem::path out = std::filesystem::temp_directory_path() / "dialog-all-controls.actual.png";
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                   static_cast<std::streamsize>(png->size()));
        ADD_FAILURE() << differing << " pixels differ; the picture made is " << out;
    }
}

}  // namespace
