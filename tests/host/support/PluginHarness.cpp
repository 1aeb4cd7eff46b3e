/*
 * Drives the plugin module the way a browser would. The constructor clears the recording browser
 * and fake controller logs, fetches the module's function table and initialises the module against
 * the recording browser's table. Tests then call create, setWindow and destroy for each instance.
 * The harness owns every NPP_t and page window until its destructor, which destroys instances
 * still holding data, shuts the module down, destroys the pages and clears the show state's
 * navigator.
 */
#include "host/support/PluginHarness.h"

#include "session/ShowState.h"

#include <gtest/gtest.h>

namespace trvtest {

PluginHarness::PluginHarness()
    : m_browser(RecordingBrowser::table())
{
    // Both logs are process-wide, so they are emptied before NP_Initialize and each test records
    // only its own calls.
    recordingBrowser() = {};
    resetFakeController();
    // The module reads size to learn how much of the table it may fill.
    m_table.size = sizeof m_table;
    EXPECT_EQ(NP_GetEntryPoints(&m_table), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Initialize(&m_browser), NPERR_NO_ERROR);
}

PluginHarness::~PluginHarness()
{
    for (auto& npp : m_npps) {
        // Only instances whose pdata is still set are destroyed, so ones the test already
        // destroyed are not destroyed twice.
        if (npp->pdata)
            m_table.destroy(npp.get(), nullptr);
    }
    NP_Shutdown();
    for (plat::WindowHandle page : m_pages)
        plat::destroyWindow(page);
    // The show state outlives the harness, so its navigator pointer is cleared and the next test
    // does not start with this one's.
    trv::showState().hostNavigator = nullptr;
}

NPError PluginHarness::create(NPP_t*& npp, const std::vector<std::pair<std::string, std::string>>& parameters)
{
    m_npps.push_back(std::make_unique<NPP_t>());
    npp = m_npps.back().get();
    std::vector<char*> names;
    std::vector<char*> values;
    for (const auto& [name, value] : parameters) {
        // The pointers point into the caller's strings, which live through the call; the
        // const_cast only satisfies NPP_New's char* arrays.
        names.push_back(const_cast<char*>(name.c_str()));
        values.push_back(const_cast<char*>(value.c_str()));
    }
    char type[] = "application/x-trevolan-tn530-plugin";
    return m_table.newp(type, npp, NP_EMBED, static_cast<int16_t>(names.size()), names.data(), values.data(),
                        nullptr);
}

NPError PluginHarness::setWindow(NPP npp, plat::WindowHandle window)
{
    NPWindow w {};
    w.window = reinterpret_cast<void*>(static_cast<uintptr_t>(window.value));
    w.width = 640;
    w.height = 480;
    w.type = NPWindowTypeWindow;
    // A null handle is passed as a null NPWindow rather than as a window with handle 0.
    return m_table.setwindow(npp, window ? &w : nullptr);
}

NPError PluginHarness::destroy(NPP npp)
{
    // Preset to a non-null marker so the check below proves destroy wrote nullptr into it.
    NPSavedData* saved = reinterpret_cast<NPSavedData*>(0x1);
    NPError result = m_table.destroy(npp, &saved);
    EXPECT_EQ(saved, nullptr);
    return result;
}

plat::WindowHandle PluginHarness::makePage()
{
    plat::CreateParams p;
    p.className = "TestBrowserPage";
    p.rect = {0, 0, 640, 480};
    p.style = plat::WS_VISIBLE | plat::WS_CLIPCHILDREN;
    // Each message number is recorded before default handling.
    p.proc = [this](plat::WindowHandle w, uint32_t m, plat::WParam wp, plat::LParam lp) {
        pageMessages.push_back(m);
        return plat::defWindowProc(w, m, wp, lp);
    };
    plat::WindowHandle page = plat::createWindow(p);
    m_pages.push_back(page);
    return page;
}

}  // namespace trvtest
