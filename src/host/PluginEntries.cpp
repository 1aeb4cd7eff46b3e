#include "host/PluginEntries.h"

#include "host/NpapiModule.h"
#include "host/PluginInstance.h"


namespace trv {

namespace {

PluginInstance* instanceOf(NPP instance) { return instance ? static_cast<PluginInstance*>(instance->pdata) : nullptr; }

// As much as a browser will ever offer in one write.
constexpr int32_t kAnyAmount = 0x0FFFFFFF;

}  // namespace

NPError PluginEntries::newInstance(NPMIMEType, NPP instance, uint16_t, int16_t argc, char* argn[], char* argv[],
                                   NPSavedData*)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    instance->pdata = nullptr;
    PluginInstance* created = nullptr;
    try {
        created = new PluginInstance(instance, PluginParameters(argc, argn, argv));
    } catch (...) {
        // Nothing may cross into the browser; an object that could not be made simply fails to load.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    if (!created->hasController()) {
        // Another object (in this page, or another browser of this user) runs the show.
        npapiModule().getUrl(instance, PluginInstance::refusalPageUrl(), "_self");
        delete created;
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    instance->pdata = created;
    return NPERR_NO_ERROR;
}

NPError PluginEntries::destroy(NPP instance, NPSavedData** save)
{
    if (save)
        *save = nullptr;
    PluginInstance* plugin = instanceOf(instance);
    if (!plugin)
        return NPERR_INVALID_INSTANCE_ERROR;
    instance->pdata = nullptr;
    delete plugin;
    return NPERR_NO_ERROR;
}

NPError PluginEntries::setWindow(NPP instance, NPWindow* window)
{
    PluginInstance* plugin = instanceOf(instance);
    if (!plugin)
        return NPERR_INVALID_INSTANCE_ERROR;
    return plugin->setWindow(window);
}

NPError PluginEntries::newStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t* stype)
{
    if (!instanceOf(instance))
        return NPERR_INVALID_INSTANCE_ERROR;
    if (stype)
        *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

NPError PluginEntries::destroyStream(NPP instance, NPStream*, NPReason)
{
    return instanceOf(instance) ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

void PluginEntries::streamAsFile(NPP, NPStream*, const char*) {}

int32_t PluginEntries::writeReady(NPP instance, NPStream*) { return instanceOf(instance) ? kAnyAmount : 0; }

int32_t PluginEntries::write(NPP instance, NPStream*, int32_t, int32_t len, void*)
{
    // A negative answer makes the browser end the stream.
    return instanceOf(instance) ? len : -1;
}

void PluginEntries::print(NPP, NPPrint* platformPrint)
{
    if (platformPrint && platformPrint->mode == NP_FULL)
        platformPrint->print.fullPrint.pluginPrinted = 0;
}

void PluginEntries::urlNotify(NPP, const char*, NPReason, void*) {}

}  // namespace trv
