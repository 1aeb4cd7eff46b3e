/*
 * Exercises the dialog template parser. It checks a resource's caption, rectangle, style, font and
 * controls, including flags, escapes and the control lookup by id. It checks that hex numbers,
 * comments, CRLF endings and a '#' inside quotes are handled. Each malformed input must be refused
 * with the exact message, prefixed by its line number counted from 1. The tests also cover the
 * control limit, arbitrary bytes, embedded NULs and a missing resource.
 */
#include "platform/DialogTemplate.h"

#include "platform/Controls.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plat;

TEST(DialogTemplate, ReadsTheDialogItsFontAndItsControls)
{
    DialogTemplateResult r = loadDialogTemplate("test_platform_DialogTemplate", 7362);
    ASSERT_TRUE(r.dialog) << r.error;
    const DialogTemplate& d = *r.dialog;
    EXPECT_EQ(d.caption, "Enter Stream Password");
    EXPECT_EQ(d.rect, (Rect{10, 20, 250, 140}));
    EXPECT_EQ(d.style, DS_CENTER);
    EXPECT_EQ(d.font.face, "Tahoma");
    EXPECT_EQ(d.font.heightPx, 13);
    ASSERT_EQ(d.controls.size(), 3u);

    const DialogControl& edit = d.controls[0];
    EXPECT_EQ(edit.className, "EDIT");
    EXPECT_EQ(edit.id, 40129);
    EXPECT_EQ(edit.rect, (Rect{10, 10, 230, 32}));
    EXPECT_EQ(edit.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    EXPECT_EQ(edit.exStyle, WS_EX_CLIENTEDGE);

    EXPECT_EQ(d.controls[1].style, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    EXPECT_EQ(d.controls[1].text, "OK");

    const DialogControl& label = d.controls[2];
    EXPECT_EQ(label.id, -1);
    EXPECT_EQ(label.text, "Line one\nline \"two\"");
    // The HIDDEN flag drops WS_VISIBLE while the other flags stay.
    EXPECT_EQ(label.style, WS_CHILD | SS_CENTER) << "HIDDEN leaves the control invisible";
    EXPECT_EQ(d.control(1), &d.controls[1]);
    // control(id) returns a pointer into controls, or null for an id that no control has.
    EXPECT_EQ(d.control(99), nullptr);
}

TEST(DialogTemplate, AcceptsNumbersCommentsAndBlankLines)
{
    // 0x20 is read as a hex width of 32, the '#' inside the quotes belongs to the caption, and the
    // trailing comment and "\r\n" are dropped.
    DialogTemplateResult r = parseDialogTemplate(
        "\n# comment\n  dialog 0 0 0x20 16 \"A # not a comment\"   # trailing comment\r\n"
        "font \"Courier\" -12 bold\n"
        "control SCROLLBAR 1035 0 0 16 100 \"\" SBS_VERT 0x00400000\n");
    ASSERT_TRUE(r.dialog) << r.error;
    EXPECT_EQ(r.dialog->caption, "A # not a comment");
    EXPECT_EQ(r.dialog->rect.width(), 32);
    EXPECT_EQ(r.dialog->font.heightPx, -12);
    EXPECT_TRUE(r.dialog->font.bold);
    // Besides WS_CHILD | WS_VISIBLE, the control gets the named flag plus a raw numeric flag taken
    // as it stands.
    EXPECT_EQ(r.dialog->controls.at(0).style, WS_CHILD | WS_VISIBLE | SBS_VERT | 0x00400000u);
}

TEST(DialogTemplate, RefusesWhatDoesNotParseWithTheLineAndTheReason)
{
    const std::string good = "dialog 0 0 100 100 \"D\"\n";
    struct Case {
        std::string text;
        std::string error;
    };
    // Each message names the first line that fails; "40000", "70000" and "99999999999" are all
    // refused outright rather than clipped or wrapped.
    const Case cases[] = {
        {"", "no dialog line"},
        {"# only a comment\n", "no dialog line"},
        {"control EDIT 1 0 0 10 10 \"\"\n", "line 1: the dialog line must come first"},
        {good + good, "line 2: a second dialog line"},
        {"dialog 0 0 100 \"D\"\n", "line 1: bad number 'D'"},
        {"dialog 0 0 100\n", "line 1: expected X Y WIDTH HEIGHT"},
        {"dialog 0 0 -5 10 \"D\"\n", "line 1: position or size out of range"},
        {"dialog 0 0 40000 10 \"D\"\n", "line 1: position or size out of range"},
        {"dialog 0 0 10 10 D\n", "line 1: expected the caption in quotes"},
        {"dialog 0 0 10 10 \"D\n", "line 1: unterminated string"},
        {"dialog 0 0 10 10 \"D\\q\"\n", "line 1: unknown escape \\q"},
        {good + "control EDIT 1 0 0 10 10 \"\" WS_NOSUCH\n", "line 2: unknown flag 'WS_NOSUCH'"},
        {good + "control EDIT 70000 0 0 10 10 \"\"\n", "line 2: bad control id"},
        {good + "control EDIT 1 0 0 10 10\n", "line 2: expected the control's text in quotes"},
        {good + "control\n", "line 2: expected control CLASS ID"},
        {good + "font Tahoma 13\n", "line 2: expected font \"Face\" HEIGHT"},
        {good + "font \"Tahoma\" 13 italic\n", "line 2: unknown font option 'italic'"},
        {good + "menu 1\n", "line 2: unknown keyword 'menu'"},
        {good + "dialog2\n", "line 2: unknown keyword 'dialog2'"},
        {good + "control EDIT 99999999999 0 0 10 10 \"\"\n", "line 2: bad control id"},
    };
    for (const Case& c : cases) {
        DialogTemplateResult r = parseDialogTemplate(c.text);
        EXPECT_FALSE(r.dialog) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(DialogTemplate, RefusesTooManyControlsAndSurvivesAnyBytes)
{
    std::string many = "dialog 0 0 10 10 \"D\"\n";
    for (int i = 0; i < 1001; ++i)
        many += "control STATIC 1 0 0 1 1 \"\"\n";
    EXPECT_EQ(parseDialogTemplate(many).error, "line 1002: too many controls");

    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 131 + 7) % 256);
    EXPECT_FALSE(parseDialogTemplate(bytes).dialog);
    // A NUL is one more byte of a string, not its end.
    const std::string withNul("dialog 0 0 1 1 \"a\0b\"", 20);
    DialogTemplateResult r = parseDialogTemplate(withNul);
    ASSERT_TRUE(r.dialog) << r.error;
    EXPECT_EQ(r.dialog->caption.size(), 3u);
}

TEST(DialogTemplate, AMissingResourceIsAnError)
{
    DialogTemplateResult r = loadDialogTemplate("test_platform_DialogTemplate", 1);
    EXPECT_FALSE(r.dialog);
    // The error names both the id and the resource set that was searched.
    EXPECT_EQ(r.error, "no dialog resource 1 in test_platform_DialogTemplate");
}

}  // namespace
