#pragma once

#include "host/NpapiExports.h"
#include "host/support/FakeViewerController.h"
#include "host/support/RecordingBrowser.h"
#include "platform/Window.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trvtest {

// The module initialised against the recording browser, as a browser does before the first object, and the
// calls a browser makes for each object. Window thread (the test's).
class PluginHarness {
public:
    PluginHarness();
    ~PluginHarness();

    NPPluginFuncs& table() { return m_table; }

    // NPP_New with the given tag parameters for a fresh NPP (kept alive by the harness).
    NPError create(NPP_t*& npp, const std::vector<std::pair<std::string, std::string>>& parameters);
    NPError setWindow(NPP npp, plat::WindowHandle window);
    NPError destroy(NPP npp);

    // A top-level window standing for the browser's page area; every message it gets is counted in
    // `pageMessages` by number.
    plat::WindowHandle makePage();
    std::vector<uint32_t> pageMessages;

private:
    NPNetscapeFuncs m_browser;
    NPPluginFuncs m_table {};
    std::vector<std::unique_ptr<NPP_t>> m_npps;
    std::vector<plat::WindowHandle> m_pages;
};

}  // namespace trvtest
