#pragma once

#include "host/npapi/Npapi.h"

// The module's exports (NpapiExports.cpp). A host that loads the module finds them with dlsym; code linked with
// the face calls them directly.
extern "C" {
NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
NPError NP_Shutdown(void);
const char* NP_GetMIMEDescription(void);
const char* TrevolanHostReport(void);
typedef const char* (*TrevolanHostReportFunc)(void);
}
