#pragma once

#include "host/npapi/Npapi.h"

#include <string>

namespace trv {

// The module's side of the NPAPI handshake: the browser's function table (kept from NP_Initialize to
// NP_Shutdown) and the plug-in's own table that the browser asked to have filled. The browser calls in on
// its window thread, and so does every use of the tables.
class NpapiModule {
public:
    static constexpr const char* kMimeTypes[] = {"application/x-trevolan-tn530-plugin",
                                                 "application/x-trevolan-tn521-plugin"};

    // What NP_Shutdown gives the pictures' downloads that still run to end.
    static constexpr uint32_t kFetcherWaitMs = 300;

    NPError getEntryPoints(NPPluginFuncs* table);
    NPError initialize(NPNetscapeFuncs* browser);
    // Forgets the tables and ends the retired URL fetchers (RetiredFetchers).
    void shutdown();
    // "type:suffixes:description" for each type, separated by ';'.
    static const char* mimeDescription();

    bool hasBrowser() const { return m_browser != nullptr; }
    int browserMajorVersion() const;
    int browserMinorVersion() const;

    // The browser's services; each does nothing (or fails) while no browser table is known.
    NPError getUrl(NPP instance, const std::string& url, const char* target) const;
    void status(NPP instance, const std::string& text) const;

private:
    // Whether the browser knows NPP_URLNotify.
    void updateUrlNotify() const;

    NPNetscapeFuncs* m_browser = nullptr;
    NPPluginFuncs* m_pluginTable = nullptr;
};

// The one of the loaded module.
NpapiModule& npapiModule();

}  // namespace trv
