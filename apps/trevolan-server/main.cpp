/*
 * Parses the arguments after the program name into server options. A parse error prints a hint and
 * exits with the usage code, and --help prints the usage text; otherwise the server's run result
 * is the exit status.
 */
#include "ServerApp.h"
#include "ServerOptions.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    trvserver::ParsedServerOptions parsed = trvserver::parseServerOptions(args);
    if (!parsed.options) {
        std::cerr << "trevolan-server: " << parsed.error << "\n(trevolan-server --help lists the options)\n";
        return trvserver::ServerApp::kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << trvserver::kServerUsage;
        return 0;
    }
    return trvserver::ServerApp(*parsed.options).run();
}
