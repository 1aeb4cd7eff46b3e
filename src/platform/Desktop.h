#pragma once

#include <memory>
#include <string>
#include <vector>

// The user's desktop as the viewer uses it: open a page or a file with whatever the desktop opens it with,
// start a program, and find the processes that have a file loaded. Headless runs and tests keep the recording
// desktop, which opens nothing; the host installs the system one when it runs on a real desktop.
//
// Contract: every call may come from any thread and returns without waiting for what it started.
namespace plat {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens a URL or a local file with the desktop's handler. True when the request was handed on (for
    // the system desktop: the opener was spawned), not when something is shown on screen.
    virtual bool openWithDesktop(const std::string& urlOrPath) = 0;
    // Starts `path` with `args` (argv[1..]). True once the process exists; it is not waited for.
    virtual bool startProgram(const std::string& path, const std::vector<std::string>& args) = 0;
    // The ids of the running processes that have the file mapped (the calling process among them), in
    // ascending order. Paths are compared once resolved; processes we may not read are skipped. Both
    // desktops read the real /proc: there is nothing to fake about looking.
    virtual std::vector<int> processesMapping(const std::string& path);
};

// The installed desktop; the recording one unless another was installed.
Desktop& desktop();
// Installs `d` (nullptr: back to the recording one). A replaced desktop stays alive, so a caller that
// still holds a reference to it is safe.
void setDesktop(std::unique_ptr<Desktop> d);

}  // namespace plat
