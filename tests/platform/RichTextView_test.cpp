/*
 * Tests the rich-text parser, its layout and the window class that shows it.
 * RichTextDocument::parse turns HTML-like markup into paragraphs of runs. Its output is checked
 * through describe's compact notation and expectWellFormed's invariants: on a table of markup, on
 * megabyte-sized hostile inputs, and after layout wraps it to a width. The view tests create the
 * class as a child of a top window whose procedure logs every message, answers WM_CTLCOLORSTATIC
 * and forwards link notifications. They then read the composed pixels and inject mouse, wheel and
 * key input to check wrapping, colours, links, scrolling and robustness.
 */
#include "platform/RichTextView.h"

#include "platform/ControlSupport.h"
#include "platform/Input.h"
#include "platform/RichTextDocument.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace plat;
using namespace plat::test;

// A document in a compact notation: paragraphs joined by " | ", "• " before a list item, "↵" before a
// paragraph that follows a <br>; *bold*, [text→href] for a link.
std::string describe(const RichTextDocument& document)
{
    std::string out;
    for (const RichTextParagraph& p : document.paragraphs()) {
        if (!out.empty())
            out += " | ";
        // Within a paragraph, the bullet marker comes before the break marker.
        out += p.bullet ? "• " : "";
        out += p.lineBreak ? "↵" : "";
        for (const RichTextRun& r : p.runs) {
            std::string run = r.isLink() ? "[" + r.text + "→" + r.href + "]" : r.text;
            out += r.bold ? "*" + run + "*" : run;
        }
    }
    return out;
}

bool isValidUtf8(const std::string& s)
{
    // Converting to UTF-32LE makes iconv reject ill-formed sequences. The output buffer allows 4
    // bytes per input byte plus 4, so lack of space cannot stop the conversion; only bad input
    // can.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = s;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // inLeft must also reach zero, which catches a sequence cut off at the end.
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    return ok;
}

// What every parsed document holds, whatever it was made from.
void expectWellFormed(const RichTextDocument& document)
{
    for (const RichTextParagraph& p : document.paragraphs()) {
        // A paragraph never lacks runs. Runs hold text with no space at the paragraph's ends, no
        // doubled spaces, no bytes below 0x20, and valid UTF-8 in both text and href.
        ASSERT_FALSE(p.runs.empty());
        EXPECT_NE(p.runs.front().text.front(), ' ');
        EXPECT_NE(p.runs.back().text.back(), ' ');
        for (const RichTextRun& r : p.runs) {
            ASSERT_FALSE(r.text.empty());
            EXPECT_TRUE(isValidUtf8(r.text));
            EXPECT_TRUE(isValidUtf8(r.href));
            EXPECT_EQ(r.text.find("  "), std::string::npos);
            for (char c : r.text)
                EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
        }
    }
}

TEST(RichTextDocument, ParsesTheMarkupTheTermsUse)
{
    struct Case {
        std::string html;
        std::string expected;
    };
    // Each case pairs markup with its expected notation, and every parsed document also passes
    // expectWellFormed.
    const Case cases[] = {
        // Paragraphs and whitespace.
        {"Hello <b>bold</b> world", "Hello *bold* world"},
        {"<strong>S</strong>trong", "*S*trong"},
        {"<p>One</p><p>Two</p>", "One | Two"},
        {"<div>x</div>y<DIV>z", "x | y | z"},
        {"a<br>b<br/><br >c", "a | ↵b | c"},  // a second <br> leaves a gap
        {"<br>first", "first"},
        {"first\n\nsecond\nthird\r\n \r\nfourth", "first | second third | fourth"},
        {"  lots   of\t\n spaces  ", "lots of spaces"},
        {"a <b> b </b> c", "a *b *c"},
        {"<p>  </p><p></p>\n\n\n", ""},
        // Headings and list items.
        {"<h1>Title</h1>text<h3>Sub</h3>", "*Title* | text | *Sub*"},
        {"<ul><li>one</li><li>two <b>b</b></li></ul>after", "• one | • two *b* | after"},
        {"<ol><li><p>item</p></li></ol>", "• item"},
        // Links.
        {"Read <a href=\"https://x.test/terms\">the terms</a>.", "Read [the terms→https://x.test/terms]."},
        {"<a href='x?a=1&amp;b=2'>q</a>", "[q→x?a=1&b=2]"},
        {"<a title=\"a > b\" href=unquoted>u</a>", "[u→unquoted]"},
        {"<a HREF = \" spaced \" >s</a>", "[s→spaced]"},
        {"<a name=top>anchor</a> <a href=\"\">empty</a>", "anchor empty"},
        {"<b><a href=h>bl</a></b>", "*[bl→h]*"},
        {"<a href=one>1</a><a href=two>2</a>", "[1→one][2→two]"},
        // Character references.
        {"&amp; &lt; &gt; &quot; &#39; &apos;", "& < > \" ' '"},
        {"x&nbsp;y &#65;&#x42;&#X43;", "x\u00A0y ABC"},
        {"&#146;&#150;", "\u2019\u2013"},  // as windows-1252 has them
        {"&#0; &#xD800; &#x110000; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
        {"&bogus; & &amp &#; &#x; &#12a; &#xfg;", "&bogus; & &amp &#; &#x; &#12a; &#xfg;"},
        {"a&#32;&#10;b", "a b"},
        {"<p>&nbsp;</p>", "\u00A0"},
        // Dropped content.
        {"a<script>document.write('<b>x</b>')</script>b", "ab"},
        {"<STYLE type=text/css>p { }</Style >c", "c"},
        {"<script>never closed", ""},
        {"<scripts>kept</scripts>", "kept"},
        {"x<!-- <b>comment</b> -->y<!-- open", "xy"},
        {"<!DOCTYPE html><html><head><title>T</title></head><body>t</body></html>", "Tt"},
        {"<i>kept</i> <font color=red>too</font> <?php echo ?>", "kept too"},
        // Malformed markup.
        {"a <b", "a"},
        {"a < b > c", "a < b > c"},
        {"1 <3 you </ 3", "1 <3 you </ 3"},
        {"<a href=\"unterminated>text", ""},
        {"</b>x</b></a></li>y", "x | y"},
        {"<b>never closed", "*never closed*"},
        {"<<b>>x", "<*>x*"},
        // Bytes that are not UTF-8, and control characters.
        {"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC", "Grüße €"},
        {"a\xFF\x62\xC3", "a\uFFFDb\uFFFD"},
        {"\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80", "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
        {std::string("a\x01\x62\0c\x7F\x64", 7), "abcd"},
        {"<a href=\"x\xFFy\">l</a>", "[l→x\uFFFDy]"},
    };
    for (const Case& c : cases) {
        RichTextDocument document = RichTextDocument::parse(c.html);
        EXPECT_EQ(describe(document), c.expected) << c.html;
        expectWellFormed(document);
    }
}

TEST(RichTextDocument, SurvivesLargeAndHostileInput)
{
    const size_t kSize = 1 << 20;
    std::string nested;
    // The 26-byte tag group repeats about 40,000 times, opening that many elements without closing
    // any.
    while (nested.size() < kSize)
        nested += "<b><div><a href=x><li><h2>";
    nested += "deep";

    std::string noise(kSize, '\0');
    // A fixed-seed linear congruential generator makes the noise the same on every run. Only bits
    // 16 and up are taken from each state.
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    // Noise made of the characters markup is made of.
    std::string markupNoise(kSize, ' ');
    const std::string alphabet = "<>/=\"'&#;ab! \n-pxrl";
    for (char& c : markupNoise) {
        state = state * 1103515245 + 12345;
        c = alphabet[(state >> 16) % alphabet.size()];
    }

    // Besides the three noise inputs, the list holds runs of a single markup character, an
    // attribute that never closes and a script that never closes.
    for (const std::string& html : {nested, noise, markupNoise, std::string(kSize, '<'), std::string(kSize, '&'),
             "<a href=\"" + std::string(kSize, 'x'), "<script>" + std::string(kSize, '<')}) {
        RichTextDocument document = RichTextDocument::parse(html);
        expectWellFormed(document);
    }
    RichTextDocument deep = RichTextDocument::parse(nested);
    // All the nesting collapses into one paragraph: the list item gives the bullet, and the bold
    // and the link wrap the only text.
    ASSERT_EQ(deep.paragraphs().size(), 1u);
    EXPECT_EQ(describe(deep), "• *[deep→x]*");
}

// The text of a laid-out document read back line by line, a space between lines.
std::string reassemble(const RichTextLayout& layout)
{
    std::string out;
    for (const RichTextLine& line : layout.lines) {
        if (!out.empty())
            out += ' ';
        for (const RichTextPiece& piece : line.pieces)
            out += piece.text;
    }
    return out;
}

TEST(RichTextDocument, WrapsToTheWidthWithoutLosingText)
{
    const std::string words = "The service may change these terms at any time; continued use means acceptance.";
    const std::string longWord(120, 'w');
    const Font font = controls::defaultFont();
    // The sentence is wider than 300 pixels, so it must wrap at least at the three narrower
    // widths.
    ASSERT_GT(text::measure(words, font).width, 300);
    for (int width : {60, 90, 150, 400}) {
        for (const std::string& paragraph : {words, longWord, "<b>" + words + "</b> " + longWord}) {
            RichTextDocument document = RichTextDocument::parse(paragraph);
            RichTextLayout layout = document.layout(width, font);
            std::string plain;
            for (const RichTextRun& r : document.paragraphs()[0].runs)
                plain += r.text;
            const int needed = text::measure(plain, font).width;
            // This is a lower bound on the line count: 450 pixels of text at width 90, for
            // example, need at least 5 lines.
            EXPECT_GE(static_cast<int>(layout.lines.size()), needed / width) << width << " " << paragraph;
            // Lines break at spaces or inside a word too long for a line; nothing is lost or doubled.
            std::string back = reassemble(layout);
            // Spaces are dropped on both sides, because a break replaces the space it falls on and
            // reassemble adds one between lines.
            std::erase(back, ' ');
            std::erase(plain, ' ');
            EXPECT_EQ(back, plain) << width;
            for (const RichTextLine& line : layout.lines) {
                for (const RichTextPiece& piece : line.pieces) {
                    // Every piece lies within [0, width], including the pieces of the
                    // 120-character word that is split inside itself.
                    EXPECT_GE(piece.x, 0);
                    EXPECT_LE(piece.x + piece.widthPx, width) << piece.text;
                }
            }
        }
    }
    // Paragraphs stack with a gap, a <br> line without one; a bullet is drawn before the item, which is indented.
    RichTextLayout layout = RichTextDocument::parse("a<br>b<p>c</p><li>d</li>").layout(200, font);
    ASSERT_EQ(layout.lines.size(), 4u);
    const int h = layout.lineHeightPx;
    EXPECT_EQ(layout.lines[1].top, h);
    // Worked with h = 16: the lines start at 0, 16 (after the <br>, no gap), 40 and 64, since each
    // paragraph adds h / 2 = 8. The total height is 80.
    EXPECT_EQ(layout.lines[2].top, 2 * h + h / 2);
    EXPECT_EQ(layout.lines[3].top, 3 * h + 2 * (h / 2));
    EXPECT_EQ(layout.heightPx, 4 * h + 2 * (h / 2));
    ASSERT_EQ(layout.lines[3].pieces.size(), 2u);
    EXPECT_EQ(layout.lines[3].pieces[0].text, "\u2022");
    // The item's text starts past the bullet's width, which is the indent.
    EXPECT_GT(layout.lines[3].pieces[1].x, layout.lines[3].pieces[0].widthPx);
}

// --- the view ---

constexpr int kViewId = 42;
// The background colour that every pixel check compares against.
constexpr ColorRef kBack = controls::kWindowBack;

class RichTextViewTest : public ::testing::Test {
public:
    // Registers the window class once for the whole suite.
    static void SetUpTestSuite() { registerRichTextClass(); }

    MessageLog m_log;
    std::optional<ControlColours> m_colours;  // the parent's answer to WM_CTLCOLORSTATIC
    std::function<void(WindowHandle)> m_onLink;  // runs on RTN_LINKCLICKED with the view that sent it
    // The 600 x 400 top window that parents every view. Its procedure logs each message before
    // acting on it.
    ScopedWindow m_top{makeWindow(
        {}, {0, 0, 600, 400}, WS_VISIBLE, [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
            m_log.add(w, m, wp, lp);
            // lParam carries the sending view's handle, which is passed to m_onLink.
            if (m == WM_COMMAND && hiWord(wp) == RTN_LINKCLICKED && m_onLink)
                m_onLink(WindowHandle{static_cast<uint32_t>(lp)});
            if (m == WM_CTLCOLORSTATIC && m_colours) {
                *reinterpret_cast<ControlColours*>(wp) = *m_colours;
                return 1;
            }
            return defWindowProc(w, m, wp, lp);
        })};

    void TearDown() override
    {
        // Capture and focus are released so that no test starts with a view from an earlier test
        // holding them.
        releaseCapture();
        setFocus({});
    }

    // The markup becomes the window text. The default client edge draws the 2-pixel sunken border
    // that the pixel areas below allow for.
    WindowHandle makeView(const std::string& html, Rect rect, uint32_t exStyle = WS_EX_CLIENTEDGE)
    {
        CreateParams p;
        p.className = kRichTextClass;
        p.text = html;
        p.parent = m_top;
        p.style = WS_CHILD | WS_VISIBLE;
        p.exStyle = exStyle;
        p.rect = rect;
        p.id = kViewId;
        return createWindow(p);
    }

    // Keeps the WM_COMMAND records whose wParam high word is RTN_LINKCLICKED.
    std::vector<Recorded> linkNotifications() const
    {
        std::vector<Recorded> out;
        for (const Recorded& r : m_log.of(WM_COMMAND))
            if (hiWord(r.wParam) == RTN_LINKCLICKED)
                out.push_back(r);
        return out;
    }

    // Clicks at `at` (view client coordinates).
    void click(WindowHandle view, Point at, Point releaseAt)
    {
        // Input goes to the top window in its own client coordinates, so the view's origin is
        // mapped there first. Pumping after the press lets the view handle it before the release
        // arrives.
        Point origin = mapPoint(view, m_top, {0, 0});
        injectMouse(m_top, {origin.x + at.x, origin.y + at.y}, WM_LBUTTONDOWN, MK_LBUTTON);
        pumpPending();
        injectMouse(m_top, {origin.x + releaseAt.x, origin.y + releaseAt.y}, WM_LBUTTONUP, 0);
        pumpPending();
    }
    void click(WindowHandle view, Point at) { click(view, at, at); }
};

// The rows of `area` that hold anything but `background`, as bands of consecutive rows.
int inkBands(const Bitmap& image, const Rect& area, ColorRef background)
{
    // Rows marked ink, blank, ink, ink count as 2 bands.
    int bands = 0;
    bool inBand = false;
    for (int y = area.top; y < area.bottom; ++y) {
        bool ink = false;
        for (int x = area.left; x < area.right && !ink; ++x)
            ink = image.pixel(x, y) != background;
        // A band starts at an inked row whose previous row was blank.
        bands += ink && !inBand;
        inBand = ink;
    }
    return bands;
}

// The right-most column of `area` that holds anything but `background`; area.left - 1 when none does.
int inkRight(const Bitmap& image, const Rect& area, ColorRef background)
{
    // Scans columns from right to left and returns the first column that holds any non-background
    // pixel.
    for (int x = area.right - 1; x >= area.left; --x)
        for (int y = area.top; y < area.bottom; ++y)
            if (image.pixel(x, y) != background)
                return x;
    return area.left - 1;
}


// The first point of the link's underline (drawn in exactly the link colour) and the underline's length.
std::optional<std::pair<Point, int>> findUnderline(const Bitmap& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == rgb(0, 0, 238)) {
                // Only a run of at least 8 pixels in exactly this colour counts as the underline.
                int length = 0;
                while (image.pixel(x + length, y) == rgb(0, 0, 238))
                    ++length;
                if (length >= 8)
                    return std::make_pair(Point{x, y}, length);
            }
    return std::nullopt;
}

TEST_F(RichTextViewTest, LongTextWrapsInsideTheViewAndFollowsItsWidth)
{
    const std::string paragraph
        = "<p>By joining the show you agree that the service may record the chat, that it may end the "
          "broadcast at any moment, and that nothing shown may be copied.</p><p>"
        + std::string(60, 'W') + "</p>";
    ScopedWindow view(makeView(paragraph, {10, 10, 170, 390}));
    ASSERT_TRUE(view.get());
    // The edge takes 2 pixels, the padding 2 more: the text lies in x 4..156.
    const Rect textArea{4, 4, 156, 376};
    Bitmap image = composedImage(view);
    const int lines = inkBands(image, textArea, kBack);
    // The paragraph and the 60-character word need at least 6 lines at 152 pixels wide.
    EXPECT_GE(lines, 6);
    // Lines are filled to near the edge, and nothing reaches past it.
    EXPECT_GT(inkRight(image, textArea, kBack), textArea.right - 40);
    // Columns 156 and 157 lie between the text area and the edge. With no ink there, inkRight
    // returns 156 - 1 = 155.
    EXPECT_EQ(inkRight(image, {textArea.right, 2, 158, 378}, kBack), textArea.right - 1);
    EXPECT_EQ(image.pixel(0, 0), controls::kShadow);  // the sunken edge

    // Wider, it takes fewer lines: the layout follows the size.
    moveWindow(view, {10, 10, 410, 390});
    image = composedImage(view);
    // At 400 wide, the text area ends at x 396.
    EXPECT_LT(inkBands(image, {4, 4, 396, 376}, kBack), lines);
    EXPECT_EQ(inkRight(image, {396, 2, 398, 378}, kBack), 395);

    // New text replaces the old.
    setWindowText(view, "");
    // WM_SETTEXT takes the new text as a string pointer in lParam.
    sendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LParam>("short"));
    EXPECT_EQ(windowText(view), "short");
    EXPECT_EQ(inkBands(composedImage(view), {4, 4, 396, 376}, kBack), 1);
    // A null lParam clears the text, leaving no ink even in the padding.
    sendMessage(view, WM_SETTEXT, 0, 0);
    EXPECT_EQ(inkBands(composedImage(view), {2, 2, 398, 378}, kBack), 0);
}

TEST_F(RichTextViewTest, ColoursComeFromTheParent)
{
    m_colours = ControlColours{rgb(255, 255, 0), rgb(0, 0, 80), false};
    // exStyle 0 means no edge, so even the corners show the parent's background.
    ScopedWindow view(makeView("<b>Terms</b>", {10, 10, 210, 110}, 0));
    Bitmap image = composedImage(view);
    EXPECT_EQ(image.pixel(0, 0), rgb(0, 0, 80));
    EXPECT_EQ(image.pixel(199, 99), rgb(0, 0, 80));
    bool yellowText = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            yellowText = yellowText || image.pixel(x, y) == rgb(255, 255, 0);
    EXPECT_TRUE(yellowText);
    // The view asked its parent at least once.
    EXPECT_GE(m_log.count(WM_CTLCOLORSTATIC), 1u);
}

TEST_F(RichTextViewTest, BoldTextIsDrawnWiderThanPlain)
{
    const std::string words = "Terms and conditions of use";
    ScopedWindow plain(makeView(words, {10, 10, 410, 60}));
    ScopedWindow bold(makeView("<strong>" + words + "</strong>", {10, 100, 410, 150}));
    const Rect area{4, 4, 396, 46};
    // Both views are 400 x 50, and the area inside edge and padding is {4, 4, 396, 46}.
    const int plainRight = inkRight(composedImage(plain), area, kBack);
    const int boldRight = inkRight(composedImage(bold), area, kBack);
    EXPECT_GT(plainRight, 50);
    EXPECT_GT(boldRight, plainRight + 5);
}

TEST_F(RichTextViewTest, ClickingALinkTellsTheParentWhichOne)
{
    ScopedWindow view(
        makeView("Please read <a href=\"https://example.com/terms?x=1&amp;y=2\">the full terms</a> first.<br><br>"
                 "And more text below.",
            {20, 20, 420, 120}));
    std::string target;
    // Returns 0 while no link has been clicked.
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 0);  // none clicked yet

    std::optional<std::pair<Point, int>> underline = findUnderline(composedImage(view));
    ASSERT_TRUE(underline);
    // Three rows above the middle of the underline, inside the link's text.
    const Point onLink{underline->first.x + underline->second / 2, underline->first.y - 3};

    // Elsewhere: on plain text, below the text, pressed on the link and released away from it.
    m_log.clear();
    click(view, {8, onLink.y});
    click(view, {200, 90});
    // Pressed on the link and released 30 pixels past its end.
    click(view, onLink, {underline->first.x + underline->second + 30, onLink.y});
    EXPECT_TRUE(linkNotifications().empty());
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 0);

    click(view, onLink);
    std::vector<Recorded> sent = linkNotifications();
    ASSERT_EQ(sent.size(), 1u);
    // The notification goes to the parent, with the view's id in the low word of wParam and its
    // handle in lParam.
    EXPECT_EQ(sent[0].window, m_top.get());
    EXPECT_EQ(loWord(sent[0].wParam), kViewId);
    EXPECT_EQ(sent[0].lParam, static_cast<LParam>(view.get().value));
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 1);
    // The stored target has &amp; decoded to &.
    EXPECT_EQ(target, "https://example.com/terms?x=1&y=2");
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, 0), 1);  // no buffer: still answered, nothing written
    // No window holds the capture after the click.
    EXPECT_EQ(captureWindow(), WindowHandle{});

    // The hand over the link, the arrow elsewhere.
    const Point origin = mapPoint(view, m_top, {0, 0});
    injectMouse(m_top, {origin.x + onLink.x, origin.y + onLink.y}, WM_MOUSEMOVE, 0);
    EXPECT_EQ(currentCursor(), RichTextView::kHandCursor);
    injectMouse(m_top, {origin.x + 8, origin.y + onLink.y}, WM_MOUSEMOVE, 0);
    // Off the link, the view sets cursor 0.
    EXPECT_EQ(currentCursor(), 0);
    pumpPending();

    // New text forgets the click.
    sendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LParam>("other"));
    // New text resets the answer to 0.
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 0);
}

TEST_F(RichTextViewTest, ParentMayDestroyTheViewFromALinkClick)
{
    ScopedWindow view(
        makeView("Read <a href=\"https://example.com/terms\">the full terms</a> first.", {20, 20, 420, 120}));
    std::optional<std::pair<Point, int>> underline = findUnderline(composedImage(view));
    ASSERT_TRUE(underline);
    m_log.clear();
    // The handler destroys the view while the view is still handling its click.
    m_onLink = [](WindowHandle v) { destroyWindow(v); };
    click(view, {underline->first.x + underline->second / 2, underline->first.y - 3});
    m_onLink = nullptr;
    EXPECT_EQ(linkNotifications().size(), 1u);
    EXPECT_FALSE(isWindow(view));
    EXPECT_EQ(captureWindow(), WindowHandle{});
    std::string target;
    // A message to the destroyed handle answers 0.
    EXPECT_EQ(sendMessage(view, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 0);
}

TEST_F(RichTextViewTest, WheelKeysAndTrackScrollWhatIsPainted)
{
    std::string html;
    for (int i = 1; i <= 40; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " of the terms</p>";
    ScopedWindow view(makeView(html, {10, 10, 210, 130}));
    // The view is 200 x 120 with a 2-pixel edge. The bar takes the last kScrollBarWidthPx columns
    // inside the edge, rows 2 to 117.
    const Rect bar{200 - 2 - RichTextView::kScrollBarWidthPx, 2, 198, 118};
    // The thumb's extent: the rows of the bar's middle column that are not track.
    auto thumb = [&](const Bitmap& image) {
        // The extent stays (-1, -1) when the column holds only track.
        std::pair<int, int> extent{-1, -1};
        const int x = (bar.left + bar.right) / 2;
        for (int y = bar.top; y < bar.bottom; ++y)
            if (image.pixel(x, y) != controls::kScrollTrack) {
                if (extent.first < 0)
                    extent.first = y;
                extent.second = y;
            }
        return extent;
    };
    // clone keeps a copy of this picture for later frames to be compared against.
    Bitmap top = composedImage(view).clone();
    auto [thumbTop, thumbBottom] = thumb(top);
    // At the top, the thumb starts on the bar's first row, is close to kMinThumbPx tall, and ends
    // well above the bar's bottom.
    EXPECT_EQ(thumbTop, bar.top);
    EXPECT_GT(thumbBottom - thumbTop, RichTextView::kMinThumbPx - 2);
    EXPECT_LT(thumbBottom, bar.bottom - 40);
    // The text stays left of the bar.
    EXPECT_EQ(inkRight(top, {4, 4, bar.left - 2, 116}, kBack) < bar.left - 2, true);

    // In top-window coordinates, which puts the point 50 pixels into the view at (10, 10).
    const Point inView{10 + 50, 10 + 50};
    // A delta of -120 scrolls down; +120 then returns exactly to the first picture.
    ASSERT_TRUE(injectWheel(m_top, inView, -120, 0));
    pumpPending();
    Bitmap down = composedImage(view).clone();
    EXPECT_FALSE(samePixels(top, down));
    EXPECT_GT(thumb(down).first, thumbTop);
    injectWheel(m_top, inView, 120, 0);
    pumpPending();
    EXPECT_TRUE(samePixels(composedImage(view), top));
    injectWheel(m_top, inView, 120, 0);  // already at the top
    pumpPending();
    EXPECT_TRUE(samePixels(composedImage(view), top));

    // Keys need the focus, which a click gives.
    click(view, {50, 50});
    EXPECT_EQ(focusWindow(), view.get());
    injectKey(WM_KEYDOWN, VK_END);
    pumpPending();
    Bitmap end = composedImage(view).clone();
    // VK_END puts the thumb's last row on the bar's last row.
    EXPECT_EQ(thumb(end).second, bar.bottom - 1);
    injectKey(WM_KEYDOWN, VK_PRIOR);
    pumpPending();
    EXPECT_FALSE(samePixels(composedImage(view), end));
    injectKey(WM_KEYDOWN, VK_HOME);
    pumpPending();
    EXPECT_TRUE(samePixels(composedImage(view), top));
    injectKey(WM_KEYDOWN, VK_DOWN);
    pumpPending();
    EXPECT_FALSE(samePixels(composedImage(view), top));
    injectKey(WM_KEYDOWN, VK_UP);
    pumpPending();
    EXPECT_TRUE(samePixels(composedImage(view), top));

    // A click in the track below the thumb pages down; dragging the thumb to the bottom reaches the end.
    click(view, {(bar.left + bar.right) / 2, bar.bottom - 5});
    EXPECT_GT(thumb(composedImage(view)).first, thumbTop);
    injectKey(WM_KEYDOWN, VK_HOME);
    pumpPending();
    // In top-window coordinates: the bar's middle column plus the view's x of 10.
    const int grabX = (bar.left + bar.right) / 2 + 10;
    injectMouse(m_top, {grabX, 10 + thumbTop + 3}, WM_LBUTTONDOWN, MK_LBUTTON);
    pumpPending();
    injectMouse(m_top, {grabX, 10 + 300}, WM_MOUSEMOVE, MK_LBUTTON);  // far below the view: still captured
    pumpPending();
    injectMouse(m_top, {grabX, 10 + 300}, WM_LBUTTONUP, 0);
    pumpPending();
    // Dragging the thumb to the bottom gives the same picture as VK_END.
    EXPECT_TRUE(samePixels(composedImage(view), end));
    EXPECT_EQ(captureWindow(), WindowHandle{});

    // Text that fits has no bar.
    sendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LParam>("fits"));
    Bitmap fits = composedImage(view);
    // With no bar, the bar's middle column shows background.
    EXPECT_EQ(fits.pixel((bar.left + bar.right) / 2, 60), kBack);
}

TEST_F(RichTextViewTest, BadInputAndDeadWindowsAreHarmless)
{
    ScopedWindow view(makeView("", {10, 10, 210, 110}));
    // Longer text than the view keeps is cut.
    std::string huge = "<!--" + std::string(RichTextView::kMaxTextBytes, 'x');
    sendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LParam>(huge.c_str()));
    EXPECT_EQ(windowText(view).size(), RichTextView::kMaxTextBytes);
    // Hostile text in a view too small for a character, then grown.
    sendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LParam>("<b><a href=x>\xFF\xFE<li>&#x10FFFF;</b>"));
    // 2 x 2 pixels, smaller than the edge and padding together.
    moveWindow(view, {10, 10, 12, 12});
    composedImage(view);
    // -1200 is ten notches down, sent to the tiny view.
    injectWheel(m_top, {11, 11}, -1200, 0);
    pumpPending();
    moveWindow(view, {10, 10, 210, 110});
    EXPECT_EQ(inkBands(composedImage(view), {4, 4, 196, 96}, kBack), 2);  // the <li> is a paragraph of its own

    WindowHandle dead = view.get();
    destroyWindow(dead);
    std::string target;
    // Messages to a destroyed window answer 0.
    EXPECT_EQ(sendMessage(dead, RTM_GETCLICKEDLINK, 0, reinterpret_cast<LParam>(&target)), 0);
    EXPECT_EQ(sendMessage(dead, WM_SETTEXT, 0, reinterpret_cast<LParam>("x")), 0);
}

}  // namespace
