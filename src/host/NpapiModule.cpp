#include "host/NpapiModule.h"

#include "util/DetachedWork.h"
#include "util/RetiredFetchers.h"

#include "host/PluginEntries.h"

#include <cstddef>

namespace trv {

namespace {

// The part of the plug-in's table that every browser has room for: up to the URL notification.
constexpr size_t kFilledSize = offsetof(NPPluginFuncs, javaClass);

}  // namespace

NpapiModule& npapiModule()
{
    static NpapiModule s_module;
    return s_module;
}

NPError NpapiModule::getEntryPoints(NPPluginFuncs* table)
{
    if (!table)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // A browser states how much room its table has; one that says nothing is taken to have the whole table.
    size_t room = table->size == 0 ? sizeof(NPPluginFuncs) : table->size;
    if (room < kFilledSize)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    table->size = static_cast<uint16_t>(room < sizeof(NPPluginFuncs) ? kFilledSize : sizeof(NPPluginFuncs));
    table->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    table->newp = PluginEntries::newInstance;
    table->destroy = PluginEntries::destroy;
    table->setwindow = PluginEntries::setWindow;
    table->newstream = PluginEntries::newStream;
    table->destroystream = PluginEntries::destroyStream;
    table->asfile = PluginEntries::streamAsFile;
    table->writeready = PluginEntries::writeReady;
    table->write = PluginEntries::write;
    table->print = PluginEntries::print;
    table->event = nullptr;
    if (table->size == sizeof(NPPluginFuncs)) {
        table->javaClass = nullptr;
        table->getvalue = nullptr;
        table->setvalue = nullptr;
    }
    m_pluginTable = table;
    updateUrlNotify();
    return NPERR_NO_ERROR;
}

NPError NpapiModule::initialize(NPNetscapeFuncs* browser)
{
    if (!browser)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if ((browser->version >> 8) != NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    m_browser = browser;
    updateUrlNotify();
    return NPERR_NO_ERROR;
}

void NpapiModule::shutdown()
{
    m_browser = nullptr;
    m_pluginTable = nullptr;
    // The browser may unload the module next: downloads still running would run on in unmapped code.
    RetiredFetchers::instance().shutdown(kFetcherWaitMs);
    waitForDetachedWork(kFetcherWaitMs);
}

const char* NpapiModule::mimeDescription()
{
    static const std::string s_description = [] {
        std::string text;
        for (const char* type : kMimeTypes)
            text += std::string(text.empty() ? "" : ";") + type + "::Trevolan Viewer";
        return text;
    }();
    return s_description.c_str();
}

int NpapiModule::browserMajorVersion() const { return m_browser ? m_browser->version >> 8 : 0; }

int NpapiModule::browserMinorVersion() const { return m_browser ? m_browser->version & 0xFF : 0; }

void NpapiModule::updateUrlNotify() const
{
    // The browser may call in before it has told its version (the table is filled first on some systems):
    // the entry is set once the version is known.
    if (m_pluginTable)
        m_pluginTable->urlnotify = browserMinorVersion() >= NPVERS_HAS_NOTIFICATION ? PluginEntries::urlNotify : nullptr;
}

NPError NpapiModule::getUrl(NPP instance, const std::string& url, const char* target) const
{
    if (!m_browser || !m_browser->geturl)
        return NPERR_GENERIC_ERROR;
    return m_browser->geturl(instance, url.c_str(), target);
}

void NpapiModule::status(NPP instance, const std::string& text) const
{
    if (m_browser && m_browser->status)
        m_browser->status(instance, text.c_str());
}

}  // namespace trv
