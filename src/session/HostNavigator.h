#pragma once

#include "platform/Types.h"

#include <string>

namespace trv {

// How the viewer opens pages in the browser that hosts it; each plug-in face has its own, registered in
// ShowState while it hosts a show.
class HostNavigator {
public:
    virtual ~HostNavigator() = default;

    // Where a page opens: the plug-in's own frame, the whole browser window, or a new window. Other values
    // count as Self.
    enum Target : int { Self = 0, Top = 1, NewWindow = 2 };
    // What the URL is: as given, a host to put "http://" in front of, or a local file.
    enum Kind : int { AsGiven = 0, AddHttp = 1, LocalFile = 2 };

    // Makes the window take keyboard input (the ActiveX face only).
    virtual void activateForInput(plat::WindowHandle window) = 0;
    // Window thread. Other threads post WM_APP+21 to the main view instead.
    virtual void openUrl(const std::string& url, int target, int kind) = 0;
    virtual void setStatusText(const std::string& text) = 0;
};

// The frame name a target index stands for in the NPAPI face: "", "_TOP" or "_BLANK".
const char* npapiTargetName(int target);

}  // namespace trv
