/*
 * Tests parseHostOptions, which turns a list of argument strings into either a filled options
 * record or an error text, never both. Each call here checks one outcome: `parsed.options` is set
 * on success, and `parsed.error` otherwise holds a reason. The reason is matched by substring, so
 * its wording may grow without breaking these tests. A run must name something to embed, either a
 * key or show id or a page, unless it only asks for help. Values may follow an option as the next
 * argument or after `=`.
 */
#include "HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trvhost::parseHostOptions;

// Every option except --page and --size is given at once, so a parser that stops early or lets one
// option overwrite another fails here.
TEST(HostOptionsTest, EveryOptionIsRead)
{
    // The key's `+`, `/` and `=` are kept verbatim, and `--sid=5` and `--report=r.json` show the
    // equals form working beside the split form.
    auto parsed = parseHostOptions({"--headless", "--key", "K+/=", "--sid=5", "--run-seconds", "2.5", "--snapshot",
                                    "s.png", "--snapshot-every", "250", "--report=r.json", "--menu-choice", "7",
                                    "--menu-choice", "9", "--bind", "127.0.0.2", "--plugin", "/x/p.so",
                                    "--right-click", "639,0"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& o = *parsed.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.key, "K+/=");
    EXPECT_EQ(o.sid, "5");
    // Seconds become whole milliseconds: 2.5 × 1000 = 2500.
    EXPECT_EQ(o.runMs, 2500u);
    EXPECT_EQ(o.snapshotPath, "s.png");
    EXPECT_EQ(o.snapshotEveryMs, 250u);
    EXPECT_EQ(o.reportPath, "r.json");
    // --menu-choice is the one option that may repeat; each value is appended in the order given,
    // so 7 comes before 9.
    EXPECT_EQ(o.menuChoices, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(o.bindAddress, "127.0.0.2");
    EXPECT_EQ(o.pluginPath, "/x/p.so");
    // 639,0 is the last column of the first row of the headless page; the cases below refuse
    // 640,10 and 10,480, so that page is 640 by 480.
    ASSERT_TRUE(o.rightClick);
    EXPECT_EQ(o.rightClick->x, 639);
    EXPECT_EQ(o.rightClick->y, 0);
    // No --page was given, so the list stays empty rather than holding a default.
    EXPECT_TRUE(o.pagePaths.empty());
}

// Each run here names one kind of thing to embed (a page, a key, a show id) or asks only for help,
// and each is accepted.
TEST(HostOptionsTest, WhatToEmbed)
{
    auto page = parseHostOptions({"--headless", "--page", "show.html"});
    ASSERT_TRUE(page.options) << page.error;
    EXPECT_EQ(page.options->pagePaths, std::vector<std::string>{"show.html"});
    // runMs is optional and stays unset when --run-seconds is absent.
    EXPECT_FALSE(page.options->runMs) << "without a time the run lasts until it is stopped";

    // The parser accepts an empty key even though --snapshot, --report and --page refuse an empty
    // file.
    auto emptyKey = parseHostOptions({"--headless", "--key", ""});
    ASSERT_TRUE(emptyKey.options) << "an empty Key is the show's to report";
    EXPECT_EQ(emptyKey.options->key, "");

    // A value that starts with a dash is still taken as the value of --sid, and a negative id
    // counts as decimal; "+5" and "2147483648" are refused below.
    auto sidOnly = parseHostOptions({"--headless", "--sid", "-12"});
    ASSERT_TRUE(sidOnly.options) << sidOnly.error;
    EXPECT_EQ(sidOnly.options->sid, "-12");

    // Without --headless the run is for the desktop, and --size widens the page so that 1000,500
    // falls inside it.
    auto desktop = parseHostOptions({"--key", "K", "--size", "1024x576", "--right-click", "1000,500"});
    ASSERT_TRUE(desktop.options) << desktop.error;
    EXPECT_FALSE(desktop.options->headless) << "a desktop run where there is a display";
    ASSERT_TRUE(desktop.options->size);
    EXPECT_EQ(desktop.options->size->width, 1024);
    EXPECT_EQ(desktop.options->size->height, 576);

    // The audio text is stored exactly as given, whether it is a bare name or a wav: prefix with a
    // path.
    for (const char* output : {"null", "sdl", "wav:/tmp/show.wav"}) {
        auto audio = parseHostOptions({"--headless", "--key", "K", "--audio", output});
        ASSERT_TRUE(audio.options) << audio.error;
        EXPECT_EQ(audio.options->audio, output);
    }

    // --help alone is accepted even though it names nothing to embed.
    auto help = parseHostOptions({"--help"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
}

// Each malformed list must be refused, and the error must contain the case's phrase.
TEST(HostOptionsTest, BadArgumentsSayWhy)
{
    struct Case {
        std::vector<std::string> args;
        // Only a fragment of the error, found anywhere in it.
        const char* says;
    };
    // 2147483648 is one more than the largest signed 32-bit value, and 4294967296 is one more than
    // the largest unsigned one, so both overflow. 4097 exceeds the allowed page width.
    const Case cases[] = {
        {{}, "nothing to embed"},
        {{"--headless"}, "nothing to embed"},
        {{"--headless", "--key"}, "--key needs a value"},
        {{"--headless", "--key", "--sid", "5"}, "--key needs a value"},
        {{"--headless", "--key", "K", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--headless", "--key", "K", "stray"}, "unexpected argument 'stray'"},
        {{"--headless", "--key", "K", "--key", "L"}, "--key is given twice"},
        {{"--headless", "--key", "K", "--sid", "five"}, "--sid needs a decimal show id"},
        {{"--headless", "--key", "K", "--sid", "5x"}, "--sid needs a decimal show id"},
        {{"--headless", "--key", "K", "--sid", "+5"}, "--sid needs a decimal show id"},
        {{"--headless", "--key", "K", "--sid", "2147483648"}, "--sid needs a decimal show id"},
        {{"--headless", "--key", "K", "--sid", "-"}, "--sid needs a decimal show id"},
        {{"--headless", "--key", "K", "--run-seconds", "-1"}, "--run-seconds needs a number"},
        {{"--headless", "--key", "K", "--run-seconds", "soon"}, "--run-seconds needs a number"},
        {{"--headless", "--key", "K", "--run-seconds", "1e3"}, "--run-seconds needs a number"},
        {{"--headless", "--key", "K", "--run-seconds", "inf"}, "--run-seconds needs a number"},
        {{"--headless", "--key", "K", "--run-seconds", "99999999999"}, "--run-seconds needs a number"},
        {{"--headless", "--key", "K", "--snapshot-every", "100"}, "--snapshot-every needs --snapshot"},
        {{"--headless", "--key", "K", "--snapshot", "s.png", "--snapshot-every", "0"}, "positive number"},
        {{"--headless", "--key", "K", "--snapshot", "s.png", "--snapshot-every", "-5"}, "positive number"},
        {{"--headless", "--key", "K", "--snapshot", ""}, "--snapshot needs a file"},
        {{"--headless", "--key", "K", "--report="}, "--report needs a file"},
        {{"--headless", "--key", "K", "--menu-choice", "open"}, "--menu-choice needs a command id"},
        {{"--headless", "--key", "K", "--menu-choice", "4294967296"}, "--menu-choice needs a command id"},
        {{"--headless", "--key", "K", "--right-click", "640,10"}, "--right-click needs X,Y inside"},
        {{"--headless", "--key", "K", "--right-click", "10,480"}, "--right-click needs X,Y inside"},
        {{"--headless", "--key", "K", "--right-click", "10"}, "--right-click needs X,Y inside"},
        {{"--headless", "--key", "K", "--right-click", "-1,5"}, "--right-click needs X,Y inside"},
        {{"--headless", "--key", "K", "--right-click", "5,5,5"}, "--right-click needs X,Y inside"},
        {{"--headless", "--key", "K", "--right-click", "1,2", "--right-click", "3,4"}, "given twice"},
        // The desktop's page is larger, and --size sets the area the click must fall in.
        {{"--key", "K", "--right-click", "800,10"}, "inside the 800x600 page"},
        {{"--headless", "--key", "K", "--size", "200x100", "--right-click", "150,100"}, "inside the 200x100 page"},
        {{"--headless", "--key", "K", "--size", "800"}, "--size needs WxH"},
        {{"--headless", "--key", "K", "--size", "0x600"}, "--size needs WxH"},
        {{"--headless", "--key", "K", "--size", "4097x600"}, "--size needs WxH"},
        {{"--headless", "--key", "K", "--size", "800x-6"}, "--size needs WxH"},
        {{"--headless", "--key", "K", "--size", "800X600"}, "--size needs WxH"},
        {{"--headless", "--key", "K", "--audio", "speakers"}, "--audio: "},
        {{"--headless", "--key", "K", "--audio", "wav:"}, "--audio: "},
        {{"--headless", "--key", "K", "--audio", ""}, "--audio"},
        {{"--headless", "--key", "K", "--bind", "localhost"}, "--bind needs a dotted IPv4 address"},
        {{"--headless", "--key", "K", "--bind", "300.1.1.1"}, "--bind needs a dotted IPv4 address"},
        {{"--headless", "--page", "p.html", "--key", "K"}, "not with --key or --sid"},
        {{"--headless", "--page", "p.html", "--sid", "5"}, "not with --key or --sid"},
        {{"--headless", "--page", ""}, "--page needs a file"},
        {{"--headless=yes", "--key", "K"}, "--headless takes no value"},
    };
    // Each case is parsed on its own, so an error cannot carry over from one case to the next.
    for (const Case& c : cases) {
        auto parsed = parseHostOptions(c.args);
        // The arguments are bracketed one by one so that an empty argument still shows in a
        // failure message.
        std::string joined;
        for (const auto& a : c.args)
            joined += " [" + a + "]";
        EXPECT_FALSE(parsed.options) << joined;
        // A refusal without the expected reason also fails, and the actual text is printed.
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << joined << " said: " << parsed.error;
    }
}

}  // namespace
