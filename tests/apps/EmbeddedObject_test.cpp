/*
 * Tests EmbeddedObject::find and findPageTitle. find picks the show's embed or object tag out of a
 * page's HTML, given the accepted plug-in types. findPageTitle extracts a window title from a
 * page. The cases cover case and quoting of tags and attributes, entity decoding, nested and
 * surrounding tags, commented or scripted tags, pages with no match, and odd input that must not
 * crash.
 */
#include "EmbeddedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trvhost::EmbeddedObject;
using Parameters = std::vector<std::pair<std::string, std::string>>;

// These are the only types find is given. The flash embed later shows that a tag of another type
// is passed over.
const std::vector<std::string> kTypes = {"application/x-trevolan-tn530-plugin", "application/x-trevolan-tn521-plugin"};

// Names are compared case-insensitively because the pages write Key, KEY and key. The "(absent)"
// marker lets a case state that a parameter is missing.
std::string valueOf(const EmbeddedObject& o, const std::string& lowerName)
{
    for (const auto& [n, v] : o.parameters) {
        std::string lowered = n;
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered == lowerName)
            return v;
    }
    return "(absent)";
}

TEST(EmbeddedObjectTest, AnEmbedTagInAnyCaseAndQuoting)
{
    struct Case {
        const char* html;
        const char* key;
        const char* sid;
    };
    // The cases cover double, single and no quotes; upper-case tags and types; whitespace and
    // newlines around '='; and named, decimal and hex entities decoded in values. The fifth case
    // has no type but carries key and sid. In the last case the value is cut off by the end of
    // input: it still yields its text, and sid is absent.
    const Case cases[] = {
        {R"(<embed type="application/x-trevolan-tn530-plugin" Key="abc+/=" Sid="5">)", "abc+/=", "5"},
        {R"(<EMBED TYPE='application/x-trevolan-tn521-plugin' KEY='abc' SID='77'></EMBED>)", "abc", "77"},
        {"<Embed type=application/x-trevolan-tn530-plugin key=abc sid=12 width=640 height=480>", "abc", "12"},
        {"<embed\n  type = \"APPLICATION/X-TREVOLAN-TN530-PLUGIN\"\n\tkey =\"a b\"  sid= '3' />", "a b", "3"},
        {R"(<embed key="x&amp;y&#43;z&#x2F;&quot;" sid="9">)", "x&y+z/\"", "9"},
        {R"(<embed type="application/x-trevolan-tn530-plugin" key="unterminated)", "unterminated", "(absent)"},
    };
    for (const Case& c : cases) {
        auto found = EmbeddedObject::find(c.html, kTypes);
        ASSERT_TRUE(found) << c.html;
        EXPECT_EQ(found->element, "embed") << c.html;
        EXPECT_EQ(valueOf(*found, "key"), c.key) << c.html;
        EXPECT_EQ(valueOf(*found, "sid"), c.sid) << c.html;
    }
}

TEST(EmbeddedObjectTest, AnObjectWithItsParams)
{
    const char* html = R"(<html><body>
        <OBJECT type="application/x-trevolan-tn530-plugin" width="640" height="480">
          <PARAM NAME="Key" VALUE="the key">
          <param name='Sid' value='42'/>
          <object type="text/other"><param name="Sid" value="nested"></object>
          <param name=extra value=1>
        </OBJECT>
        <param name="Sid" value="after">
        </body></html>)";
    auto found = EmbeddedObject::find(html, kTypes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->element, "object");
    EXPECT_EQ(found->type, "application/x-trevolan-tn530-plugin");
    // Attributes first, then the object's own params in order: not the nested object's, not those after it.
    Parameters expected = {{"type", "application/x-trevolan-tn530-plugin"}, {"width", "640"}, {"height", "480"},
                           {"Key", "the key"}, {"Sid", "42"}, {"extra", "1"}};
    // Exact equality pins both the order and the original case of the names; only valueOf folds
    // case.
    EXPECT_EQ(found->parameters, expected);
}

TEST(EmbeddedObjectTest, TheBrowsersChoiceAmongSeveralTags)
{
    // The ActiveX object (classid) is Internet Explorer's; the embed inside it is ours.
    const char* dual = R"(
        <object classid="clsid:00000000-0000-0000-0000-000000000000" width=640 height=480>
          <param name="Key" value="for IE"><param name="Sid" value="1">
          <embed type="application/x-trevolan-tn521-plugin" Key="for netscape" Sid="2">
        </object>)";
    // The inner typed embed wins over the enclosing classid object, even though that object
    // carries Key and Sid params of its own.
    auto found = EmbeddedObject::find(dual, kTypes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->element, "embed");
    EXPECT_EQ(valueOf(*found, "key"), "for netscape");

    // Another plug-in's tag, a commented-out one and one in a script are passed over.
    const char* others = R"(
        <embed type="application/x-shockwave-flash" src="a.swf" key="flash">
        <!-- <embed type="application/x-trevolan-tn530-plugin" key="commented"> -->
        <script>document.write('<embed type="application/x-trevolan-tn530-plugin" key="scripted">');</script>
        <embed type="application/x-trevolan-tn530-plugin" key="real" sid="8">)";
    found = EmbeddedObject::find(others, kTypes);
    ASSERT_TRUE(found);
    EXPECT_EQ(valueOf(*found, "key"), "real");

    // A tag without a type counts when it carries the show.
    found = EmbeddedObject::find(R"(<p>x</p><embed src="none" sid="4">)", kTypes);
    ASSERT_TRUE(found);
    EXPECT_EQ(valueOf(*found, "sid"), "4");
}

TEST(EmbeddedObjectTest, PagesWithoutTheTag)
{
    // None of these yields a tag. An untyped embed with only a src, or a classid object with only
    // a key, does not carry the show. A space after '<' makes no tag.
    const char* pages[] = {
        "",
        "<html><body><p>No show today.</p></body></html>",
        R"(<embed type="application/x-shockwave-flash" key="k" sid="1">)",
        R"(<embed src="movie.avi">)",
        R"(<object classid="clsid:0"><param name="Key" value="k"></object>)",
        R"(<!-- <embed key="k" sid="1"> -->)",
        "<embed",
        "<<<>>> < embed key=k> </ <",
        "<!DOCTYPE html><?xml version=\"1.0\"?>",
    };
    for (const char* page : pages)
        EXPECT_FALSE(EmbeddedObject::find(page, kTypes)) << page;
}

TEST(EmbeddedObjectTest, OddInputDoesNotCrash)
{
    // Two thousand nested objects, ending in a parameter cut off mid-value, must still report a
    // match.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<object type=\"application/x-trevolan-tn530-plugin\">";
    deep += "<param name=key value=";
    EXPECT_TRUE(EmbeddedObject::find(deep, kTypes));
    // Because 7919 is odd, every run of 256 consecutive indexes covers all byte values, NULs
    // included. Only the absence of a crash is checked.
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7919);
    EXPECT_NO_FATAL_FAILURE(EmbeddedObject::find(binary, kTypes));
    // An out-of-range hex reference and an unknown entity stay as written. A reference to zero
    // becomes U+FFFD in UTF-8.
    EXPECT_EQ(valueOf(*EmbeddedObject::find("<embed key=\"&#xFFFFFFFFF;&#0;&bogus;\">", kTypes), "key"),
              "&#xFFFFFFFFF;\xEF\xBF\xBD&bogus;");
}

TEST(EmbeddedObjectTest, PageTitleNamesTheBrowsersWindow)
{
    struct Case {
        const char* page;
        std::optional<std::string> title;
    };
    // Titles are entity-decoded, runs of whitespace collapse to one space, the ends are trimmed
    // and control characters are dropped. An unclosed title runs to the end of the input. A blank
    // or commented-out title counts as none.
    const Case cases[] = {
        {"<html><head><title>Friday Show</title></head></html>", "Friday Show"},
        {"<TITLE>\n  Caf&#233;\t &amp;  Talk \n</TITLE>", "Caf\xC3\xA9 & Talk"},
        {"<title>No end", "No end"},
        {"<title>  </title>", std::nullopt},
        {"<!-- <title>Hidden</title> --><p>none</p>", std::nullopt},
        {"<title>a\x01" "b</title>", "ab"},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trvhost::findPageTitle(c.page), c.title) << c.page;
    // A 5000-character title is cut to 200 bytes.
    EXPECT_EQ(trvhost::findPageTitle("<title>" + std::string(5000, 'x') + "</title>")->size(), 200u)
        << "a window title, not a document";
}

}  // namespace
