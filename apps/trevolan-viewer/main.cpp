// trevolan-viewer: plays a browser for the Trevolan Viewer plug-in (see kHostUsage).

#include "BrowserHost.h"
#include "HostOptions.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // argv[0], the program's own name, is skipped, so only the options reach parseHostOptions.
    std::vector<std::string> args(argv + 1, argv + argc);
    trvhost::ParsedOptions parsed = trvhost::parseHostOptions(args);
    // Without options the parse failed: its error is printed and the process ends with the usage
    // code before any host exists.
    if (!parsed.options) {
        std::cerr << "trevolan-viewer: " << parsed.error << "\n(trevolan-viewer --help tells the options)" << std::endl;
        return trvhost::BrowserHost::kExitUsage;
    }
    // Help is answered before a host is built, with a success code.
    if (parsed.options->help) {
        std::cout << trvhost::kHostUsage;
        return trvhost::BrowserHost::kExitOk;
    }
    // The parsed options are moved into the host, and run's result becomes the process exit code.
    trvhost::BrowserHost host(std::move(*parsed.options));
    return host.run();
}
