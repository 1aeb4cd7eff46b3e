#pragma once

#include "ServerOptions.h"
#include "ShowAudio.h"

#include <memory>
#include <string>

namespace trvserver {

// One run of trevolan-server: the stream server and the producer on their addresses, the key and status
// files, operator commands from standard input and the control socket, until `end`, a signal or the time.
class ServerApp {
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;  // wrong arguments, or an --audio file without sound

    explicit ServerApp(ServerOptions options);
    int run();

private:
    ServerOptions m_options;
};

// The producer's sound as the options ask for it: none, a tone, or the sound of a file.
struct OpenedShowAudio {
    std::unique_ptr<ShowAudio> audio;  // none: no sound, or the file was refused
    std::string error;                 // why the file was refused
};
OpenedShowAudio openShowAudio(const ServerOptions& options);

// The entry record text a viewer needs for this show (empty when the deployment has no entry key).
std::string entryTextFor(const ServerOptions& options, std::string* error);

}  // namespace trvserver
