// Any bytes as the HTML of the terms, read by the rich-text parser and shown in a live view: the document must
// hold valid UTF-8 and no empty run, the layout must keep every character of every paragraph in order, and the
// view must paint, scroll and take clicks without reading outside anything.
//
// Input: byte 0 chooses the view (width 8 + 4 × (bits 0-5) pixels; bit 6: a sunken edge; bit 7: a wheel
// notch and a click before painting again); the rest is the HTML.
#include "FuzzCheck.h"
#include "platform/ControlSupport.h"
#include "platform/Controls.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/RichTextDocument.h"
#include "platform/RichTextView.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::check;

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
        size_t n = b(0) < 0x80             ? 1
            : b(0) >= 0xC2 && b(0) <= 0xDF ? 2
            : b(0) >= 0xE0 && b(0) <= 0xEF ? 3
            : b(0) >= 0xF0 && b(0) <= 0xF4 ? 4
                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((b(k) & 0xC0) != 0x80)
                return false;
        if ((b(0) == 0xE0 && b(1) < 0xA0) || (b(0) == 0xED && b(1) > 0x9F) || (b(0) == 0xF0 && b(1) < 0x90)
            || (b(0) == 0xF4 && b(1) > 0x8F))
            return false;
        i += n;
    }
    return true;
}

std::string withoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

void checkDocument(const plat::RichTextDocument& document, int widthPx)
{
    const auto& paragraphs = document.paragraphs();
    for (const plat::RichTextParagraph& p : paragraphs) {
        check(!p.runs.empty());
        check(p.runs.front().text.front() != ' ' && p.runs.back().text.back() != ' ');
        for (const plat::RichTextRun& r : p.runs) {
            check(!r.text.empty() && isValidUtf8(r.text) && isValidUtf8(r.href));
            for (char c : r.text)
                check(static_cast<uint8_t>(c) >= 0x20);
        }
    }
    // Every character of every paragraph is laid out once, in order.
    plat::RichTextLayout layout = document.layout(widthPx, plat::controls::defaultFont());
    std::vector<std::string> laid(paragraphs.size());
    for (const plat::RichTextLine& line : layout.lines) {
        for (const plat::RichTextPiece& piece : line.pieces) {
            check(piece.paragraph < paragraphs.size() && piece.x >= 0 && piece.widthPx >= 0);
            if (piece.run != plat::RichTextPiece::kNoRun)
                laid[piece.paragraph] += piece.text;
        }
    }
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        std::string text;
        for (const plat::RichTextRun& r : paragraphs[i].runs)
            text += r.text;
        check(withoutSpaces(laid[i]) == withoutSpaces(text));
    }
}

struct Views {
    plat::WindowHandle top;
    plat::WindowHandle view;
};

Views views()
{
    static Views v = [] {
        plat::registerRichTextClass();
        plat::CreateParams p;
        p.className = "FUZZPARENT";
        p.rect = {0, 0, 300, 200};
        p.style = plat::WS_VISIBLE;
        p.proc = plat::defWindowProc;
        Views made;
        made.top = plat::createWindow(p);
        plat::CreateParams c;
        c.className = plat::kRichTextClass;
        c.parent = made.top;
        c.style = plat::WS_CHILD | plat::WS_VISIBLE;
        c.rect = {10, 10, 200, 110};
        c.id = 7;
        made.view = plat::createWindow(c);
        return made;
    }();
    return v;
}

}  // namespace

// Fontconfig keeps its caches for the life of the process, partly behind offset-encoded pointers that the
// leak checker cannot follow: every run that draws text would be reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Views v = views();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string html(reinterpret_cast<const char*>(data + 1), size - 1);
    const int widthPx = 8 + 4 * (mode & 0x3F);

    checkDocument(plat::RichTextDocument::parse(html), widthPx);

    plat::setWindowExStyle(v.view, (mode & 0x40) ? plat::WS_EX_CLIENTEDGE : 0);
    plat::moveWindow(v.view, {10, 10, 10 + widthPx, 110});
    plat::sendMessage(v.view, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LParam>(html.c_str()));
    plat::composedImage(v.view);
    if (mode & 0x80) {
        plat::injectWheel(v.top, {12, 12}, -120, 0);
        plat::injectMouse(v.top, {14, 14}, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON);
        plat::pumpPending();
        plat::injectMouse(v.top, {14, 14}, plat::WM_LBUTTONUP, 0);
        plat::pumpPending();
        std::string target;
        plat::sendMessage(v.view, plat::RTM_GETCLICKEDLINK, 0, reinterpret_cast<plat::LParam>(&target));
        check(isValidUtf8(target));
        plat::composedImage(v.view);
    }
    plat::pumpPending();
    return 0;
}
