#pragma once

#include "platform/Desktop.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The real desktop: opens with xdg-open (gio open where xdg-open is missing) and starts programs with
// posix_spawn, always with an argument vector, never through a shell. Started processes are reaped as they
// end (see spawnDetached in the .cpp).
class SystemDesktop final : public Desktop {
public:
    // `opener`: the program and leading arguments that open a target, which is appended as one more
    // argument; searched on PATH when it holds no '/'. Empty: xdg-open, else gio open, looked up at each call.
    explicit SystemDesktop(std::vector<std::string> opener = {});

    // False without spawning anything for a target that isOpenable refuses, or when no opener could start.
    bool openWithDesktop(const std::string& urlOrPath) override;
    // False when the spawn fails (missing file, not executable).
    bool startProgram(const std::string& path, const std::vector<std::string>& args) override;

    // What may be handed to the desktop's opener: an http:, https: or file: URL, or a local path that
    // exists. Anything else is refused: other schemes (javascript:, data:, ftp:, ...) that the handler
    // would run or fetch, text that the opener would read as an option ('-' first), control characters.
    static bool isOpenable(std::string_view urlOrPath);

    // Programs started (here or by the opener) whose end has not been collected yet; process-wide.
    static size_t unreapedChildren();
    // Waits until every started program has ended and been collected; false after `guardMs` real time, a
    // guard against a hang.
    static bool awaitChildrenReaped(uint32_t guardMs);

private:
    std::vector<std::string> m_opener;
};

}  // namespace plat
