#pragma once

#include "host/npapi/Npapi.h"

namespace trv {

// The functions of the plug-in's table: what the browser calls for each embedded object.
struct PluginEntries {
    static NPError newInstance(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                               NPSavedData* saved);
    static NPError destroy(NPP instance, NPSavedData** save);
    static NPError setWindow(NPP instance, NPWindow* window);
    // The plug-in asks for no streams; one the browser sends anyway (an embed's src) is taken and dropped.
    static NPError newStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
    static NPError destroyStream(NPP instance, NPStream* stream, NPReason reason);
    static void streamAsFile(NPP instance, NPStream* stream, const char* fname);
    static int32_t writeReady(NPP instance, NPStream* stream);
    static int32_t write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
    // Prints nothing: a full-page print is left to the browser.
    static void print(NPP instance, NPPrint* platformPrint);
    static void urlNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
};

}  // namespace trv
