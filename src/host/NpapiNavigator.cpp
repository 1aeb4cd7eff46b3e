#include "host/NpapiNavigator.h"

#include "host/NpapiModule.h"
#include "host/PluginWindow.h"
#include "platform/Desktop.h"

namespace trv {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

NpapiNavigator::NpapiNavigator(NPP instance, PluginWindow& window)
    : m_instance(instance)
    , m_window(window)
{
}

void NpapiNavigator::activateForInput(plat::WindowHandle)
{
    // The browser gives the plug-in's window the keyboard itself.
}

void NpapiNavigator::openUrl(const std::string& url, int target, int kind)
{
    if (url.empty())
        return;
    switch (kind) {
    case AddHttp:
        m_window.postNavigate("http://" + url, target);
        return;
    case LocalFile:
        plat::desktop().openWithDesktop("file://localhost/" + url);
        return;
    default:
        // The browser would refuse a local file from a page of the web; the desktop opens it.
        if (startsWith(url, "file://"))
            plat::desktop().openWithDesktop(url);
        else
            m_window.postNavigate(url, target);
        return;
    }
}

void NpapiNavigator::setStatusText(const std::string& text) { npapiModule().status(m_instance, text); }

void NpapiNavigator::navigate(NPP instance, const std::string& url, int target)
{
    npapiModule().getUrl(instance, url, npapiTargetName(target));
}

}  // namespace trv
