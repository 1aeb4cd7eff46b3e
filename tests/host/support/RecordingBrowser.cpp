/*
 * Stands in for the browser side of the plugin interface. geturl and status append what they
 * receive to the process-wide recordingBrowser() log, storing null strings as "(null)", and
 * memalloc and memfree pass through to malloc and free. table() fills only these four entries, so
 * the rest of the table stays null.
 */
#include "host/support/RecordingBrowser.h"

#include <cstdlib>

namespace trvtest {

namespace {

NPError getUrl(NPP instance, const char* url, const char* target)
{
    recordingBrowser().navigations.push_back({instance, url ? url : "(null)", target ? target : "(null)"});
    return NPERR_NO_ERROR;
}

void status(NPP, const char* text) { recordingBrowser().statusTexts.push_back(text ? text : "(null)"); }

void* memAlloc(uint32_t size) { return std::malloc(size); }

void memFree(void* p) { std::free(p); }

}  // namespace

RecordingBrowser& recordingBrowser()
{
    static RecordingBrowser s_browser;
    return s_browser;
}

NPNetscapeFuncs RecordingBrowser::table(uint16_t version)
{
    NPNetscapeFuncs t {};
    t.size = sizeof t;
    t.version = version;
    t.geturl = getUrl;
    t.status = status;
    t.memalloc = memAlloc;
    t.memfree = memFree;
    return t;
}

}  // namespace trvtest
