// The module's exported entry points: the NPAPI handshake and the host's diagnostic report.

#include "host/NpapiExports.h"

#include "host/HostReport.h"
#include "host/NpapiModule.h"
#include "host/PluginInstance.h"

#include <string>

#define TREVOLAN_EXPORT extern "C" __attribute__((visibility("default")))

TREVOLAN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    return trv::npapiModule().getEntryPoints(pluginFuncs);
}

TREVOLAN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs)
{
    return trv::npapiModule().initialize(browserFuncs);
}

TREVOLAN_EXPORT NPError NP_Shutdown(void)
{
    trv::npapiModule().shutdown();
    return NPERR_NO_ERROR;
}

TREVOLAN_EXPORT const char* NP_GetMIMEDescription(void) { return trv::NpapiModule::mimeDescription(); }

// The show's state as JSON (HostReport.h). The text belongs to the module and stays valid until the next call.
TREVOLAN_EXPORT const char* TrevolanHostReport(void)
{
    static std::string s_report;
    try {
        const trv::PluginInstance* show = trv::PluginInstance::showInstance();
        s_report = trv::hostReportJson(show ? show->controller() : nullptr);
    } catch (...) {
        s_report = "{}";
    }
    return s_report.c_str();
}
