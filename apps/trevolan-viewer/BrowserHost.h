#pragma once

#include "HostOptions.h"
#include "host/npapi/Npapi.h"
#include "platform/Window.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trvhost {

class StopSignal;

// The browser's part: loads the plug-in module, embeds one object in a page window, runs the message loop,
// and closes the page as a browser does (NPP_Destroy, NP_Shutdown). Window thread (the main thread).
class BrowserHost {
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;
    // The desktop window's status line, below the object's area.
    static constexpr int kStatusLineHeight = 22;

    explicit BrowserHost(HostOptions options);
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // The whole run; the process's exit code.
    int run();

    struct Navigation {
        std::string url;
        std::string target;
    };

private:
    bool loadModule();
    bool initializeModule();
    // The parameters of page `page` (none given: of --key and --sid); false when the page cannot be used.
    bool embedParameters(size_t page);
    void chooseBackend();
    void choosePageSize();
    void createPage();
    void retitle();
    void layOutPage();
    void paintPage(plat::WindowHandle window);
    void embed();
    // Until the time since `startMs` is up, a stop signal, or the page is closed; returns why it ended.
    std::string runLoop(StopSignal& stop, uint64_t startMs);
    void snapshot();
    // NPP_Destroy of the object and the end of its page window, as when the browser leaves the page.
    void closePage();
    // NP_Shutdown.
    void close();
    bool writeReport(const std::string& moduleReport, const std::string& endedBy) const;

    // The browser's functions the plug-in calls.
    static NPError getUrl(NPP instance, const char* url, const char* target);
    static NPError getUrlNotify(NPP instance, const char* url, const char* target, void* notifyData);
    static void status(NPP instance, const char* message);
    static const char* userAgent(NPP instance);
    static void* memAlloc(uint32_t size);
    static void memFree(void* pointer);
    static BrowserHost* hostOf(NPP instance);
    void recordNavigation(const char* url, const char* target);

    plat::LResult pageProc(plat::WindowHandle window, uint32_t message, plat::WParam wParam, plat::LParam lParam);

    HostOptions m_options;
    void* m_module = nullptr;
    NP_ShutdownFunc m_shutdown = nullptr;
    const char* (*m_report)() = nullptr;
    std::vector<std::string> m_mimeTypes;
    std::string m_mimeType;
    std::vector<std::pair<std::string, std::string>> m_parameters;
    std::string m_pageTitle;  // the page's <title>, if it has one
    HostOptions::Size m_pageSize;
    bool m_desktop = false;  // a desktop window, not a page in memory
    plat::WindowHandle m_area;  // on the desktop: the object's area above the status line
    std::string m_status;       // the status line's text
    NPNetscapeFuncs m_browser {};
    NPPluginFuncs m_plugin {};
    bool m_initialized = false;
    NPP_t m_npp {};
    NPError m_newResult = NPERR_GENERIC_ERROR;
    bool m_instanceLive = false;
    NPWindow m_window {};
    plat::WindowHandle m_page;
    bool m_closeRequested = false;
    std::vector<Navigation> m_navigations;
    std::vector<std::string> m_statusTexts;
    struct Snapshot {
        std::string file;
        uint64_t clockMs = 0;  // the process's monotonic clock, as the module's figures give it
    };
    std::vector<Snapshot> m_snapshots;
    std::vector<std::string> m_calls;  // the plug-in's entry points in the order this browser called them
};

}  // namespace trvhost
