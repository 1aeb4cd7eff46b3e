/*
 * Calls the NPAPI entry points directly against a recording browser table. NP_Initialize accepts
 * only tables of major version 0, and NP_Shutdown forgets the browser so that later navigation and
 * status calls reach nothing. NP_GetEntryPoints fills the plug-in table only within the size the
 * browser declared, and fills urlnotify only for browsers with minor version 9 or above. The
 * fixture shuts the module down and clears the recording browser after every test, so no state
 * carries over.
 */
#include "host/NpapiExports.h"
#include "host/NpapiModule.h"
#include "host/support/RecordingBrowser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

using trvtest::RecordingBrowser;
using trvtest::recordingBrowser;

class NpapiModuleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        NP_Shutdown();
        recordingBrowser() = {};
    }
};

TEST_F(NpapiModuleTest, InitializeChecksTheTableAndTheMajorVersion)
{
    struct Case {
        uint16_t version;
        NPError expected;
    };
    // The major version is the high byte and the minor the low byte. So (1 << 8) | 0 = 0x100 is
    // major 1 and is refused whatever the minor, and 0xFF00 is major 255.
    const Case cases[] = {
        {(0 << 8) | 0, NPERR_NO_ERROR},
        {(0 << 8) | 9, NPERR_NO_ERROR},
        {(0 << 8) | 27, NPERR_NO_ERROR},
        {(1 << 8) | 0, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {(1 << 8) | 27, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {0xFF00, NPERR_INCOMPATIBLE_VERSION_ERROR},
    };
    for (const Case& c : cases) {
        NPNetscapeFuncs browser = RecordingBrowser::table(c.version);
        EXPECT_EQ(NP_Initialize(&browser), c.expected) << "version " << std::hex << c.version;
        // A refused table is not kept: nothing reaches it.
        EXPECT_EQ(trv::npapiModule().hasBrowser(), c.expected == NPERR_NO_ERROR);
        NP_Shutdown();
    }
    // A null table gives a different error from a wrong version.
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST_F(NpapiModuleTest, ShutdownForgetsTheBrowser)
{
    NPNetscapeFuncs browser = RecordingBrowser::table();
    ASSERT_EQ(NP_Initialize(&browser), NPERR_NO_ERROR);
    NPP_t npp {};
    EXPECT_EQ(trv::npapiModule().getUrl(&npp, "http://a.example/", ""), NPERR_NO_ERROR);
    trv::npapiModule().status(&npp, "one");
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    // After shutdown, getUrl returns an error and status is dropped without a call, so only the
    // calls made before shutdown are recorded.
    EXPECT_NE(trv::npapiModule().getUrl(&npp, "http://b.example/", ""), NPERR_NO_ERROR);
    trv::npapiModule().status(&npp, "two");
    ASSERT_EQ(recordingBrowser().navigations.size(), 1u);
    EXPECT_EQ(recordingBrowser().navigations[0].url, "http://a.example/");
    EXPECT_EQ(recordingBrowser().statusTexts, std::vector<std::string>{"one"});
}

TEST_F(NpapiModuleTest, GetEntryPointsFillsTheTable)
{
    EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

    NPPluginFuncs table {};
    table.size = sizeof table;
    table.event = reinterpret_cast<NPP_HandleEventProcPtr>(0x1);  // left over by the browser: must be cleared
    ASSERT_EQ(NP_GetEntryPoints(&table), NPERR_NO_ERROR);
    EXPECT_EQ(table.version, 9);
    EXPECT_EQ(table.size, sizeof table);
    EXPECT_NE(table.newp, nullptr);
    EXPECT_NE(table.destroy, nullptr);
    EXPECT_NE(table.setwindow, nullptr);
    EXPECT_NE(table.newstream, nullptr);
    EXPECT_NE(table.destroystream, nullptr);
    EXPECT_NE(table.asfile, nullptr);
    EXPECT_NE(table.writeready, nullptr);
    EXPECT_NE(table.write, nullptr);
    EXPECT_NE(table.print, nullptr);
    // event and getvalue are written as null, overwriting whatever the browser left there.
    EXPECT_EQ(table.event, nullptr);
    EXPECT_EQ(table.getvalue, nullptr);
}

TEST_F(NpapiModuleTest, ATableTooSmallIsRefusedAndAShorterOneKeepsItsTail)
{
    NPPluginFuncs table {};
    // A size that ends before urlnotify is refused without writing anything, so newp stays null.
    table.size = offsetof(NPPluginFuncs, urlnotify);  // no room for the URL notification
    EXPECT_EQ(NP_GetEntryPoints(&table), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(table.newp, nullptr);

    // Room up to the notification only: what lies beyond is the browser's memory, not ours to write.
    NPPluginFuncs shorter {};
    // This size covers urlnotify but not getvalue. The 0x2 planted in getvalue must survive and
    // size must stay as given, which shows nothing past the declared size is written.
    shorter.size = offsetof(NPPluginFuncs, javaClass);
    shorter.getvalue = reinterpret_cast<NPP_GetValueProcPtr>(0x2);
    ASSERT_EQ(NP_GetEntryPoints(&shorter), NPERR_NO_ERROR);
    EXPECT_EQ(shorter.size, offsetof(NPPluginFuncs, javaClass));
    EXPECT_NE(shorter.newp, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shorter.getvalue), 0x2u);
}

// The empty URL notification goes only to browsers that know it (minor version above 8), whichever of the
// two calls comes first.
TEST_F(NpapiModuleTest, UrlNotifyFollowsTheBrowsersMinorVersion)
{
    struct Case {
        int minor;
        bool expected;
    };
    // Minor 8 is the highest version without the notification and 9 the lowest with it.
    const Case cases[] = {{0, false}, {8, false}, {9, true}, {27, true}};
    for (bool tableFirst : {true, false}) {
        for (const Case& c : cases) {
            NPPluginFuncs table {};
            table.size = sizeof table;
            NPNetscapeFuncs browser = RecordingBrowser::table(static_cast<uint16_t>(c.minor));
            if (tableFirst) {
                ASSERT_EQ(NP_GetEntryPoints(&table), NPERR_NO_ERROR);
                // The check after NP_Initialize below requires the module to fill urlnotify into
                // this same table once the version is known.
                EXPECT_EQ(table.urlnotify, nullptr) << "before the browser told its version";
                ASSERT_EQ(NP_Initialize(&browser), NPERR_NO_ERROR);
            } else {
                ASSERT_EQ(NP_Initialize(&browser), NPERR_NO_ERROR);
                ASSERT_EQ(NP_GetEntryPoints(&table), NPERR_NO_ERROR);
            }
            EXPECT_EQ(table.urlnotify != nullptr, c.expected) << "minor " << c.minor << (tableFirst ? " table first" : "");
            if (table.urlnotify)
                table.urlnotify(nullptr, "http://a.example/", NPRES_DONE, nullptr);  // does nothing, harms nothing
            // Each round ends with shutdown so the next case starts with no browser.
            NP_Shutdown();
        }
    }
}

TEST_F(NpapiModuleTest, MimeDescriptionNamesBothTypes)
{
    std::string description = NP_GetMIMEDescription();
    EXPECT_NE(description.find("application/x-trevolan-tn530-plugin:"), std::string::npos) << description;
    EXPECT_NE(description.find("application/x-trevolan-tn521-plugin:"), std::string::npos) << description;
    // Two entries, separated by ';'.
    EXPECT_EQ(std::count(description.begin(), description.end(), ';'), 1) << description;
}

}  // namespace
