#pragma once

#include "ServerOptions.h"
#include "ShowMedia.h"

#include <memory>
#include <string>

namespace trvserver {

// One run of trevolan-server: the stream server and the producer on their addresses, the key and status
// files, operator commands from standard input and the control socket, until `end`, a signal or the time.
class ServerApp {
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;  // wrong arguments, or a file without the sound or video asked of it

    explicit ServerApp(ServerOptions options);
    int run();

private:
    ServerOptions m_options;
};

// The producer's sound and video as the options ask for them: a tone (beeping along with the test pattern) or
// the sound of a file; the test pattern; or both from a media file.
struct OpenedShowMedia {
    ShowMedia media;    // what could be opened
    std::string error;  // why a file was refused; the show does not start then
};
OpenedShowMedia openShowMedia(const ServerOptions& options);

// The entry record text a viewer needs for this show (empty when the deployment has no entry key); its show
// flags are the options' with `mediaFlags` (ShowMedia::showFlags) added.
std::string entryTextFor(const ServerOptions& options, uint32_t mediaFlags, std::string* error);

}  // namespace trvserver
